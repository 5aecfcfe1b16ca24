// Received and looped-back messages: the four receive modes, placeholders, reveal by click
// and after playback, replay with the settings of the moment, STOP AUDIO, scrolling.
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "app/free_spin_box.h"
#include "app_fixture.h"

using vandrel::AppTestAccess;

namespace {

// A hidden body is drawn as a run of this single character.
const QString BLOCK = QString(QChar(0x2592));

// The expected placeholder is n of these characters followed by the click hint.
QString blocks(int n) { return BLOCK.repeated(n) + "  (click to reveal)"; }

// This sets the combo text directly, and the tests show that the mode is read again for each new
// message.
void set_mode(vandrel::App& app, const char* mode) { app.v_rx->setCurrentText(mode); }

// A viewport point on the character at a document position.
QPoint point_on(vandrel::NetPane* pane, int position) {
    QTextCursor cursor(pane->document());
    cursor.setPosition(position);
    const QRect rect = pane->cursorRect(cursor);
    // The point sits 3 pixels to the right of the cursor's left edge so that it falls inside the
    // character at that position and not on the boundary with the character before it.
    return {rect.x() + 3, rect.center().y()};
}

QPoint point_on_body(vandrel::App& app, std::size_t n) {
    // Each message body carries a tag named body plus its index, and its range begins at the
    // body's first character.
    return point_on(app.txt, app.txt->tag_range(QStringLiteral("body%1").arg(n))->first);
}

QColor colour_at(vandrel::NetPane* pane, int position) {
    QTextCursor cursor(pane->document());
    // QTextCursor::charFormat reports the character just before the cursor, so stepping one past
    // the position reads the character at the position itself.
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

}  // namespace

TEST_F(AppTest, BothModeShowsTheTextAndPlaysIt) {
    auto& a = start();
    a.on_message("SM5ABC", "CQ CQ DE SM5ABC");
    // A line is made of an hh:mm:ss timestamp, two spaces, the sender, a colon and the text.
    EXPECT_TRUE(pane_lines().last().endsWith("  SM5ABC: CQ CQ DE SM5ABC"));
    EXPECT_TRUE(
        QRegularExpression(R"(^\d\d:\d\d:\d\d  SM5ABC: )").match(pane_lines().last()).hasMatch());
    // Both mode marks the message as revealed at once and also queues its playback with the tag
    // rx.
    EXPECT_TRUE(a.msgs[0].revealed);
    ASSERT_TRUE(wait_for_jobs(1));
    EXPECT_EQ(jobs()[0].text, "CQ CQ DE SM5ABC");
    EXPECT_EQ(jobs()[0].tag, "rx");
}

TEST_F(AppTest, TextModeShowsTheTextPlaysNothingAndFinishesAtOnce) {
    auto& a = start();
    set_mode(a, "Text");
    bool finished = false;
    a.on_message("ME", "TEST", true, "tx", [&] { finished = true; });
    EXPECT_TRUE(finished);
    // mid(8) drops the 8-character timestamp, and a looped-back line ends with three spaces and
    // the loopback marker.
    EXPECT_EQ(pane_lines().last().mid(8), "  ME: TEST   (loopback)");
    // The 300 ms wait gives the player time to pick up any job, so an empty list really means that
    // nothing was queued.
    QTest::qWait(300);
    EXPECT_TRUE(jobs().empty());
}

TEST_F(AppTest, RevealOnClickHidesTheBodyUntilItIsClicked) {
    auto& a = start();
    set_mode(a, "CW-Reveal on click");
    a.on_message("AA1", "HELLO WORLD");
    // "HELLO WORLD" has 11 characters, half of that rounded down is 5, so the placeholder is 5
    // blocks.
    EXPECT_TRUE(pane_lines().last().endsWith("AA1: " + blocks(5)));
    const int body_start = a.txt->tag_range("body0")->first;
    EXPECT_EQ(colour_at(a.txt, body_start), QColor("#555555"));
    QTextCursor at_body(a.txt->document());
    at_body.setPosition(body_start + 1);
    EXPECT_EQ(at_body.charFormat().background().color(), QColor("#e4e4e4"))
        << "the placeholder stands out on white";
    ASSERT_TRUE(wait_for_jobs(1));
    // In this mode playback ends while the body stays hidden, and only a click reveals it.
    QTest::qWait(800);  // well past the end of playback
    EXPECT_FALSE(a.msgs[0].revealed);

    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, point_on_body(a, 0));
    EXPECT_TRUE(a.msgs[0].revealed);
    EXPECT_TRUE(pane_lines().last().endsWith("AA1: HELLO WORLD"));
    EXPECT_NE(colour_at(a.txt, body_start), QColor("#555555"));
    // After the reveal the body tag covers the real text, 11 characters, and no longer the
    // placeholder.
    EXPECT_EQ(a.txt->tag_range("body0")->second - body_start, QString("HELLO WORLD").size());
    EXPECT_EQ(jobs().size(), 1u) << "a single click does not replay";
}

TEST_F(AppTest, RevealAfterRxShowsTheTextWhenPlaybackEnds) {
    auto& a = start();
    set_mode(a, "CW-Reveal after RX");
    a.v_wpm->setText("40");
    a.on_message("AA1", "EE");
    EXPECT_FALSE(a.msgs[0].revealed);
    // "EE" has 2 characters, half is 1, and the minimum of 3 applies.
    EXPECT_TRUE(pane_lines().last().endsWith(blocks(3)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.msgs[0].revealed; }, 10000));
    EXPECT_TRUE(pane_lines().last().endsWith("AA1: EE"));
}

TEST_F(AppTest, StopAudioKeepsARevealAfterRxMessageHiddenUntilClicked) {
    auto& a = start();
    set_mode(a, "CW-Reveal after RX");
    // At 5 WPM "PARIS PARIS" plays long enough for STOP to land during its playback while the
    // second message still waits in the queue.
    a.v_wpm->setText("5");
    a.on_message("AA1", "PARIS PARIS");
    a.on_message("BB2", "QUEUED BEHIND");
    ASSERT_TRUE(wait_for_jobs(1));
    QTest::mouseClick(a.btn_stop, Qt::LeftButton);
    QTest::qWait(500);
    EXPECT_FALSE(a.msgs[0].revealed);
    EXPECT_FALSE(a.msgs[1].revealed);
    // Only the message that was already playing reached the player, and STOP dropped the queued
    // one.
    EXPECT_EQ(jobs().size(), 1u) << "the queued message was dropped";
    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, point_on_body(a, 0));
    EXPECT_TRUE(a.msgs[0].revealed);
    // A click reveals only the body under the pointer; the dropped message stays hidden.
    EXPECT_FALSE(a.msgs[1].revealed);
}

TEST_F(AppTest, ChangingTheModeAffectsOnlyLaterMessages) {
    auto& a = start();
    a.on_message("AA1", "SHOWN");
    set_mode(a, "CW-Reveal on click");
    a.on_message("AA1", "HIDDEN");
    set_mode(a, "Both");
    EXPECT_TRUE(a.msgs[0].revealed);
    EXPECT_FALSE(a.msgs[1].revealed);
    EXPECT_TRUE(pane_lines()[0].endsWith("SHOWN"));
    // "HIDDEN" has 6 characters and gives 3 blocks.
    EXPECT_TRUE(pane_lines()[1].endsWith(blocks(3)));
}

TEST_F(AppTest, PlaceholderLengthFollowsHalfTheTextWithinThreeAndTwentyFour) {
    auto& a = start();
    set_mode(a, "CW-Reveal on click");
    // Length is counted in characters, halved and rounded down, then held within 3 and 24: 7 gives
    // 3, 47 gives 23, 300 gives 150 and then 24, and the ten two-byte letters give 5, not the 10
    // that a count of bytes would give.
    const std::vector<std::pair<std::string, int>> cases = {
        {"A", 3},
        {"ABCDEFG", 3},
        {"ABCDEFGH", 4},
        {"ABCDEFGHIJ", 5},
        {std::string(47, 'X'), 23},
        {std::string(48, 'X'), 24},
        {std::string(300, 'X'), 24},
        {"ÅÄÖÅÄÖÅÄÖÅ", 5},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        a.on_message("AA1", cases[i].first);
        // AppTestAccess::body returns the body text that is currently shown for message i.
        EXPECT_EQ(AppTestAccess::body(a, i), blocks(cases[i].second)) << cases[i].first;
    }
}

TEST_F(AppTest, DoubleClickRevealsAndReplaysWithTheSettingsOfTheMoment) {
    auto& a = start();
    set_mode(a, "CW-Reveal on click");
    a.v_wpm->setText("40");
    a.on_message("AA1", "E");
    ASSERT_TRUE(wait_for_jobs(1));
    // The first playback uses the starting tone of 600.
    EXPECT_EQ(jobs()[0].freq, 600);

    a.v_tone->setText("800");
    // Return commits the new tone, so the replay that follows must use 800 rather than the tone
    // the message first played with.
    QTest::keyClick(a.v_tone, Qt::Key_Return);
    // A double click arrives as a click followed by the double click.
    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, point_on_body(a, 0));
    // The single click reveals the body and the double click replays it; together they must not
    // select the word under the pointer.
    QTest::mouseDClick(a.txt->viewport(), Qt::LeftButton, {}, point_on_body(a, 0));
    EXPECT_TRUE(a.msgs[0].revealed);
    ASSERT_TRUE(wait_for_jobs(2));
    EXPECT_EQ(jobs()[1].text, "E");
    EXPECT_EQ(jobs()[1].freq, 800);
    EXPECT_EQ(jobs()[1].tag, "rx");
    EXPECT_FALSE(a.txt->textCursor().hasSelection()) << "a replay selects nothing";
}

TEST_F(AppTest, PlaybackTakesTheBoxesUnroundedAndFarnsworthOnlyBelowWpm) {
    auto& a = start();
    struct Case {
        const char *wpm, *fwpm, *tone, *volume;
        double want_wpm;
        std::optional<double> want_fwpm;
        double want_freq, want_volume;
    };
    // Farnsworth is passed only when it is lower than the WPM: 25 against 20 gives none, while 10
    // against 20 gives 10. Values are not rounded (12.5, 612.5). Unreadable volume text gives 0.6,
    // not the 0.55 of the row before. The last row shows the limits: 99 to 40 WPM, Farnsworth 1 to
    // 3, tone 5000 to 1200, volume 1 percent to 0.05.
    const std::vector<Case> cases = {
        {"20", "20", "600", "60", 20, std::nullopt, 600, 0.6},
        {"20", "25", "600", "60", 20, std::nullopt, 600, 0.6},
        {"20", "10", "700", "55", 20, 10, 700, 0.55},
        {"12.5", "", "612.5", "x", 12.5, std::nullopt, 612.5, 0.6},
        {"99", "1", "5000", "1", 40, 3, 1200, 0.05},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        a.v_wpm->setText(c.wpm);
        a.v_fwpm->setText(c.fwpm);
        a.v_tone->setText(c.tone);
        a.v_vol->setText(c.volume);
        // STOP before each message empties the queue, so every row's message plays at once with
        // the boxes just typed.
        QTest::mouseClick(a.btn_stop, Qt::LeftButton);
        a.on_message("AA1", "T");
        ASSERT_TRUE(wait_for_jobs(i + 1));
        const cw::Job job = jobs()[i];
        EXPECT_DOUBLE_EQ(job.wpm, c.want_wpm) << i;
        EXPECT_EQ(job.fwpm, c.want_fwpm) << i;
        EXPECT_DOUBLE_EQ(job.freq, c.want_freq) << i;
        EXPECT_DOUBLE_EQ(job.volume, c.want_volume) << i;
    }
}

TEST_F(AppTest, LoopedBackChunkFinishesOnTheWindowThreadAfterPlaying) {
    auto& a = start();
    a.v_wpm->setText("40");
    const auto window_thread = std::this_thread::get_id();
    std::optional<std::thread::id> finished_on;
    a.on_message("ME", "E", true, "tx", [&] { finished_on = std::this_thread::get_id(); });
    // In a playing mode the callback does not run during on_message, unlike Text mode; it runs
    // only once playback ends.
    EXPECT_FALSE(finished_on);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished_on.has_value(); }, 10000));
    // The completion runs on the thread that created the window, even though playback runs
    // elsewhere.
    EXPECT_EQ(*finished_on, window_thread);
    EXPECT_EQ(jobs()[0].tag, "tx");
    EXPECT_TRUE(pane_lines().last().endsWith("ME: E   (loopback)"));
}

TEST_F(AppTest, HandCursorOnlyOverMessageBodies) {
    auto& a = start();
    a.on_message("AA1", "HELLO");
    QTest::mouseMove(a.txt->viewport(), point_on_body(a, 0));
    EXPECT_EQ(a.txt->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Position 10 is just past the 8-character timestamp and its two spaces, which is where the
    // sender's name begins.
    QTest::mouseMove(a.txt->viewport(), point_on(a.txt, 10));  // on the sender's name
    EXPECT_EQ(a.txt->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(a.txt->viewport(),
                     QPoint(a.txt->viewport()->width() - 5, 5));  // past the line's end
    EXPECT_EQ(a.txt->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AppTest, NewLinesScrollToTheEndButARevealDoesNotMoveTheView) {
    auto& a = start();
    set_mode(a, "Text");
    // Sixty lines are enough to overflow the pane, so the scroll bar gets a nonzero maximum.
    for (int i = 0; i < 60; ++i) {
        a.on_message("AA1", "LINE " + std::to_string(i));
    }
    set_mode(a, "CW-Reveal on click");
    a.on_message("AA1", "HIDDEN AT THE END");
    QScrollBar* scroll = a.txt->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(0);
    // Message 60 is the hidden one, the 61st. The reveal is posted through the UI queue and
    // handled by the manual tick.
    a.ui_q->post(vandrel::ui::Reveal{60});
    AppTestAccess::tick(a);
    EXPECT_TRUE(a.msgs[60].revealed);
    // The reveal rewrites the line in place without scrolling, so a reader scrolled up stays where
    // they are.
    EXPECT_EQ(scroll->value(), 0);

    set_mode(a, "Text");
    a.on_message("AA1", "NEWEST");
    // A new line scrolls to the end again.
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(AppTest, TheNetTitleCountsMessagesWaitingToPlayAndTheLinePlayingIsMarked) {
    auto& a = start(R"({"rx_mode": "Both", "wpm": 40})");
    // playing(n) is true when the first character of body n carries the playing tag.
    auto playing = [&](std::size_t n) {
        const auto range = a.txt->tag_range(QStringLiteral("body%1").arg(n));
        return range && a.txt->tags_at(range->first).contains("playing");
    };
    for (const char* text : {"EEEEE", "TTTTT", "IIIII"}) a.on_message("W9XYZ", text);
    // With three messages, the first is playing and the other two are counted as waiting.
    EXPECT_EQ(a.net_box->title(), "Net  -  2 waiting to play");
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing(1); }, 10000));
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(a.net_box->title(), "Net  -  1 waiting to play");
    QTest::mouseClick(a.btn_stop, Qt::LeftButton);
    // STOP empties the queue, so the count disappears from the title along with the playing mark.
    EXPECT_EQ(a.net_box->title(), "Net");
    EXPECT_FALSE(playing(1));
    a.on_message("W9XYZ", "E");
    // Message numbering continues after STOP, so the fourth message is body3.
    EXPECT_TRUE(playing(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playing(3); }, 10000));
    EXPECT_EQ(a.net_box->title(), "Net");
}
