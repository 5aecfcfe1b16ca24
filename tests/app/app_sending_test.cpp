// Sending the message box: splitting into chunks, normalisation, the "sent" lines, loopback
// delivery in every receive mode, radio pieces on their schedule, BREAK, STOP AUDIO and the
// refusal while not connected.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include "app/chunks.h"
#include "app/free_spin_box.h"
#include "app_fixture.h"
#include "radio/cw_mesh_transport.h"

using vandrel::split_chunks;

namespace {

using Chunks = std::vector<std::string>;

}  // namespace

TEST(SplitChunks, SplitsAtWordsAndCutsOnlyOverLongWords) {
    struct Case {
        std::string text;
        std::size_t limit;
        Chunks chunks;
    };
    const std::string a130(130, 'A');
    // Chunks break between words, and a word is cut only when it alone exceeds the limit. With
    // limit 5, "ABCDEFGHIJKL MN" gives ABCDE, FGHIJ, then "KL MN", which fits in 5. Runs of
    // whitespace collapse to one space and are trimmed, and blank input gives no chunks.
    const Case cases[] = {
        {"ABCDEFGHIJKL MN", 5, {"ABCDE", "FGHIJ", "KL MN"}},
        {"AB CDEFGHIJKLM", 5, {"AB", "CDEFG", "HIJKL", "M"}},
        {"AB CD EF", 5, {"AB CD", "EF"}},
        {"  \t\n ", 5, {}},
        {"", 5, {}},
        {"\tCQ \n  DE\r\nSM5ABC  ", 130, {"CQ DE SM5ABC"}},
        {a130, 130, {a130}},
        {a130 + "B", 130, {a130, "B"}},
        // characters, not bytes: "Å" and "Ö" take two bytes each and are never cut apart
        {"ÅÅÅÅÅÅÅ ÖÖ", 5, {"ÅÅÅÅÅ", "ÅÅ ÖÖ"}},
        {"ÅÄÖ ÅÄ", 6, {"ÅÄÖ ÅÄ"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_chunks(c.text, c.limit), c.chunks) << c.text << " / " << c.limit;
    }
    // 200 X characters are cut at 130, leaving 70 X characters plus " Y", 72 characters, which fit
    // in one chunk.
    EXPECT_EQ(split_chunks(std::string(200, 'X') + " Y"),
              (Chunks{std::string(130, 'X'), std::string(70, 'X') + " Y"}))
        << "the default limit is 130";
}

class SendingTest : public AppTest {
protected:
    vandrel::App& start_in(const char* rx_mode) {
        // The callsign is stored in lower case; own lines show it in upper case.
        auto& a = start(std::string(R"({"rx_mode": ")") + rx_mode + R"(", "callsign": "sm5abc"})");
        return a;
    }

    QStringList lines_with(const QString& part) { return pane_lines().filter(part); }

    // Sending means the shared button reads BREAK while at least one piece is still outstanding.
    bool sending() { return app->btn_clear->text() == "BREAK" && app->tx_outstanding > 0; }
    bool idle() {
        // Idle also needs tx_after to be empty, so no scheduled radio piece remains.
        return app->btn_clear->text() == "CLEAR" && app->tx_outstanding == 0 &&
               app->tx_after.empty();
    }

    static std::string words(int n, const char* word) {
        std::string text;
        // n copies of a word of length L joined by single spaces give n*L + n - 1 characters.
        for (int i = 0; i < n; ++i) text += std::string(i ? " " : "") + word;
        return text;
    }
};

TEST_F(SendingTest, ABoxOfBlanksSendsNothing) {
    auto& a = start_in("Text");
    const int lines = pane_lines().size();
    a.ent->setText("   \t ");
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    EXPECT_EQ(pane_lines().size(), lines);
    // Nothing is sent and the box keeps its blanks.
    EXPECT_EQ(a.ent->text(), "   \t ");
    EXPECT_TRUE(idle());
}

TEST_F(SendingTest, TheTextIsNormalisedAndLoopedBackAfter400ms) {
    auto& a = start_in("Text");
    a.ent->setText("  cq   cq\tde  ");
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(a.ent, Qt::Key_Return);
    // A successful send empties the message box.
    EXPECT_EQ(a.ent->text(), "");
    ASSERT_EQ(lines_with("sent  ").size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d  sent  SM5ABC: CQ CQ DE$)")
                    .match(lines_with("sent  ")[0])
                    .hasMatch());
    EXPECT_TRUE(sending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines_with("(loopback)").isEmpty(); }, 5000));
    // 395 ms rather than 400 leaves room for timer granularity on the 400 ms loopback delay.
    EXPECT_GE(clock.elapsed(), 395);
    EXPECT_EQ(lines_with("(loopback)")[0].mid(8), "  SM5ABC: CQ CQ DE   (loopback)");
    EXPECT_TRUE(idle()) << "Text mode finishes a looped-back piece at once";
    EXPECT_TRUE(jobs().empty());
}

TEST_F(SendingTest, LoopbackDeliversEveryChunkTogetherAndInOrder) {
    auto& a = start_in("Text");
    // 30 times ALPHA with spaces is 179 characters, plus one space, plus 20 times BRAVO at 119
    // characters, gives 299, which splits into three chunks at the 130 limit.
    const std::string message = words(30, "ALPHA") + " " + words(20, "BRAVO");  // 299 characters
    const Chunks chunks = split_chunks(message);
    ASSERT_EQ(chunks.size(), 3u);
    a.ent->setText(QString::fromStdString(message));
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    EXPECT_EQ(lines_with("sent  ").size(), 3) << "all chunks are written at the press";
    EXPECT_EQ(a.tx_outstanding, 3);
    // 250 ms is still short of the 400 ms delay, so no chunk can have looped back yet.
    QTest::qWait(250);
    EXPECT_TRUE(lines_with("(loopback)").isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines_with("(loopback)").size() == 3; }, 5000));
    ASSERT_EQ(a.msgs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a.msgs[i].text, chunks[i]);
    EXPECT_TRUE(idle());
}

TEST_F(SendingTest, ALoopedBackPieceFinishesWhenItHasPlayedInEveryPlayingMode) {
    for (const char* mode : {"Both", "CW-Reveal on click", "CW-Reveal after RX"}) {
        SCOPED_TRACE(mode);
        // Each pass starts a fresh window in the given mode, and the end of the loop body tears it
        // down again.
        auto& a = start_in(mode);
        a.v_wpm->setText("40");  // short playback
        a.ent->setText("cq cq");
        QTest::mouseClick(a.btn_send, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.msgs.size() == 1; }, 5000));
        EXPECT_EQ(a.msgs[0].text, "CQ CQ");
        EXPECT_TRUE(sending()) << "a piece finishes when its playback has ended";
        // The piece counts as outstanding until its playback ends, so BREAK stays on the button
        // until then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 20000));
        ASSERT_EQ(jobs().size(), 1u);
        EXPECT_EQ(jobs()[0].text, "CQ CQ");
        EXPECT_EQ(jobs()[0].tag, "tx");
        // The window and its root are destroyed and the recorded jobs are cleared under their
        // lock, so the next mode's checks count from zero.
        app.reset();
        root.reset();
        std::lock_guard lock(played->mutex);
        played->jobs.clear();
    }
}

TEST_F(SendingTest, BreakDuringLoopbackCutsOwnPiecesAndLeavesAReceivedMessagePlaying) {
    auto& a = start_in("Both");
    // 60 times PARIS is 359 characters, which splits into three chunks that take a long time to
    // play.
    a.ent->setText(QString::fromStdString(words(60, "PARIS")));  // three chunks, long playback
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    ASSERT_TRUE(wait_for_jobs(1));
    a.on_message("DL1XYZ", "RX TEXT");
    // While sending, btn_clear reads BREAK, so this press cancels the send.
    QTest::mouseClick(a.btn_clear, Qt::LeftButton);
    EXPECT_TRUE(idle());
    EXPECT_EQ(pane_lines().last().mid(8), "  BREAK - send cancelled");
    ASSERT_TRUE(wait_for_jobs(2));
    // BREAK drops only the pieces this window sent; the received message still goes on to play.
    EXPECT_EQ(jobs()[1].text, "RX TEXT") << "the received message still plays";
    QTest::qWait(300);
    EXPECT_EQ(jobs().size(), 2u) << "the remaining looped-back pieces do not play";
    EXPECT_EQ(lines_with("DL1XYZ: RX TEXT").size(), 1);
    // The button reads CLEAR again, so a second press writes no further BREAK line.
    QTest::mouseClick(a.btn_clear, Qt::LeftButton);
    EXPECT_EQ(pane_lines().filter("BREAK").size(), 1) << "the button is CLEAR again";
}

TEST_F(SendingTest, StopAudioEndsTheSendState) {
    auto& a = start_in("Both");
    a.ent->setText("STOP ME");
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    ASSERT_TRUE(wait_for_jobs(1));
    EXPECT_TRUE(sending());
    QTest::mouseClick(a.btn_stop, Qt::LeftButton);
    EXPECT_TRUE(idle());
    QTest::qWait(300);
    EXPECT_TRUE(idle());
}

TEST_F(SendingTest, NotSentWhileARadioLinkIsChosenButNotUp) {
    auto& a = start_in("Text");
    a.v_link->setCurrentText("MeshCore WiFi");
    a.ent->setText("cq test");
    QTest::keyClick(a.ent, Qt::Key_Return);
    // The refusal keeps the text in the box so it can be sent after connecting.
    EXPECT_EQ(pane_lines().last().mid(8), "  NOT SENT - not connected.  Press CONNECT first.");
    EXPECT_EQ(a.ent->text(), "cq test");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(lines_with("sent  ").isEmpty());
}

TEST_F(SendingTest, WithoutACallSignOwnLinesCarryMe) {
    auto& a = start_in("Text");
    // A callsign of blanks counts as none, and own lines then use ME.
    a.v_call->setText("  ");
    a.ent->setText("hi");
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    EXPECT_TRUE(lines_with("sent  ")[0].endsWith("sent  ME: HI"));
}

// The link here is a real CWMeshTransport that was never started: its send takes the chunk
// and drops it, so only the window's own schedule is seen (the radio side has its own tests).
TEST_F(SendingTest, RadioPiecesGoEvery1500msAndBreakStopsTheRest) {
    auto& a = start_in("Text");
    a.v_link->setCurrentText("MeshCore WiFi");
    // This replaces the link with a transport that was never started, so its send only takes the
    // chunk.
    a.link = std::make_shared<vandrel::CWMeshTransport>();
    a.ent->setText(QString::fromStdString(words(60, "PARIS")));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    EXPECT_EQ(lines_with("sending  SM5ABC: ").size(), 3) << "written at the press";
    // All three pieces are put on the schedule at the moment of the press.
    EXPECT_EQ(a.tx_after.size(), 3u);
    // tx_outstanding falls by one at each hand-over to the link; chunk 0 goes at once and chunk 1
    // follows at 1500 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tx_outstanding == 2; }, 1000))
        << "chunk 0 goes at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tx_outstanding == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 1495);
    EXPECT_TRUE(sending());
    QTest::mouseClick(a.btn_clear, Qt::LeftButton);  // BREAK before 3000 ms
    // The third piece is due at 3000 ms, so BREAK has to arrive before then for one piece to be
    // cancelled.
    EXPECT_LT(clock.elapsed(), 3000) << "the machine was too slow for this check";
    EXPECT_TRUE(idle());
    EXPECT_EQ(pane_lines().last().mid(8), "  BREAK - send cancelled");
    // The piece whose time had not come is cancelled; the two handed over wait for the radio.
    EXPECT_EQ(lines_with("sending  SM5ABC: ").size(), 2);
    ASSERT_EQ(lines_with("cancelled  SM5ABC: ").size(), 1);
    // The cancelled line comes just before the BREAK line, which is the last line in the pane.
    EXPECT_EQ(lines_with("cancelled  SM5ABC: ")[0], pane_lines()[pane_lines().size() - 2]);

    a.ent->setText(QString::fromStdString(words(30, "ALPHA") + " " + words(20, "BRAVO")));
    clock.restart();
    QTest::mouseClick(a.btn_send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    // The third hand-over is at 3000 ms, and the send state ends right after it.
    EXPECT_GE(clock.elapsed(), 2995) << "back to CLEAR right after the third hand-over";
    // The link is dropped before the test ends.
    a.link.reset();
}
