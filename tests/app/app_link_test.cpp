// The Link row against real fake radios: connecting over TCP and a socat serial pty, the
// status texts and colours, sending and receiving across a simulated mesh, link loss and
// the alert, the health check, and renaming the radio.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <set>

#include "app/radio_chunks.h"
#include "app_fixture.h"
#include "pty_pair.h"
#include "radio/cw_mesh_transport.h"
#include "radio_fixture.h"

using radio_testing::TestRadio;
using vandrel::App;

namespace {

using namespace std::chrono_literals;
using Heard = std::pair<std::string, std::string>;

// Drives the window against fake radios over TCP and a pty pair, checking the Link row's status
// texts, colours and buttons through connect, failure, loss, reconnection and rename. colour()
// reads a palette role as a hex name so colours compare as strings. LinkTest starts the window
// with a chosen link and no address so nothing connects by itself, records every dialog and
// answers with answer_yes. connect_to and wait_status poll the status label's prefix. TwoStations
// puts two fake radios on one mesh where each packet also arrives via a repeater, so tests can
// check that repeats are dropped.
QString colour(QWidget* w, QPalette::ColorRole role = QPalette::WindowText) {
    return w->palette().color(role).name();
}

class LinkTest : public AppTest {
protected:
    // The window with a radio link chosen and no address, so that nothing starts by itself.
    App& start_radio_window(const std::string& link = "MeshCore WiFi",
                            const std::string& channel = "Public",
                            const std::string& callsign = "") {
        // The settings JSON is built by plain concatenation, so link, channel and callsign must
        // not contain quotes or backslashes.
        App& a = start(R"({"link": ")" + link + R"(", "channel": ")" + channel +
                       R"(", "callsign": ")" + callsign + R"(", "rx_mode": "Both"})");
        // Every dialog is recorded instead of shown, and the answer is answer_yes as it stands at
        // that moment, so a test can flip it between clicks.
        a.show_dialog = [this](App::Dialog kind, const QString& text) {
            dialogs.push_back({kind, text});
            return answer_yes;
        };
        return a;
    }

    static QString tcp_address(const TestRadio& radio) {
        // Loopback host plus the fake radio's TCP port, in the host:port form the address field
        // takes.
        return QString("127.0.0.1:%1").arg(radio.radio->tcp_port());
    }

    bool connect_to(App& a, const QString& address) {
        a.ent_addr->setText(address);
        QTest::mouseClick(a.btn_conn, Qt::LeftButton);
        // Returns false if no CONNECTED status appears within 30 s, so callers wrap it in
        // ASSERT_TRUE.
        return wait_status("CONNECTED");
    }

    bool wait_status(const QString& prefix, int ms = 30000) {
        // Reads the fixture's own app, which is the window that start() returned to the test.
        return QTest::qWaitFor([&] { return app->lbl_link->text().startsWith(prefix); }, ms);
    }

    void choose(App& a, const QString& link) {
        a.v_link->setCurrentText(link);
        // Setting the text does not emit activated, which QComboBox sends only on user
        // interaction, so it is emitted by hand with the new index.
        emit a.v_link->activated(a.v_link->currentIndex());
    }

    std::size_t jobs_with(const std::string& tag) {
        std::size_t n = 0;
        // Counts played jobs with this tag; each comparison adds 1 or 0.
        for (const auto& job : jobs()) n += job.tag == tag;
        return n;
    }

    struct Shown {
        App::Dialog kind;
        QString text;
    };
    // Every dialog in the order shown; tests mostly read back().
    std::vector<Shown> dialogs;
    bool answer_yes = true;
};

TEST_F(LinkTest, LinkChoiceSetsFieldsAndStatusAndRefusesUnusableAddresses) {
    App& a = start();
    EXPECT_EQ(a.lbl_link->text(), "OFFLINE - loopback (no radio)");
    EXPECT_EQ(colour(a.lbl_link), "#b06000");
    EXPECT_FALSE(a.ent_addr->isEnabled());
    EXPECT_FALSE(a.btn_conn->isEnabled());

    choose(a, "MeshCore WiFi");
    EXPECT_EQ(a.lbl_link->text(), "Not connected");
    EXPECT_EQ(colour(a.lbl_link), "#888888");
    EXPECT_TRUE(a.ent_addr->isEnabled());
    EXPECT_TRUE(a.ent_chan->isEnabled());
    EXPECT_TRUE(a.btn_conn->isEnabled());
    // The chosen link is saved at once, before any connect.
    EXPECT_EQ(saved()["link"], "MeshCore WiFi");

    struct Case {
        QString address;
        QString status;
    };
    // A blank address and one with nothing before the colon are both refused before an attempt
    // starts, so connecting stays false and no alert sounds.
    for (const Case& c :
         {Case{"   ", "Enter the radio's IP (WiFi) or COM port (USB)"},
          Case{":5000", "Enter the radio's IP before the colon, e.g. 192.168.1.20:5000"}}) {
        a.ent_addr->setText(c.address);
        QTest::mouseClick(a.btn_conn, Qt::LeftButton);
        EXPECT_EQ(a.lbl_link->text(), c.status);
        EXPECT_EQ(colour(a.lbl_link), "#c03030");
        EXPECT_FALSE(a.connecting);
        EXPECT_FALSE(a.alert_on);
    }
}

TEST_F(LinkTest, ConnectShowsEachStatusAndDisconnectEndsTheLinkQuietly) {
    struct Case {
        std::string radio_name, channel, connected;
        QString colour;
    };
    // Channel 'public' is shown as 'Public' on the radio; 'CW' is not on the radio, so Public is
    // used with an orange warning; a blank radio name is shown as ?.
    const std::vector<Case> cases = {
        {"K1ABC", "public", "CONNECTED as K1ABC on 'Public'  (others see you as K1ABC)", "#2a7a3a"},
        {"K1ABC", "CW",
         "CONNECTED as K1ABC - WARNING: Channel 'CW' is not on this radio - using 'Public' "
         "instead.  "
         "Radio has: Public",
         "#c06000"},
        {" ", "Public", "CONNECTED as ? on 'Public'  (others see you as ?)", "#2a7a3a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connected);
        fake_radio::Options options;
        options.radio.name = c.radio_name;
        TestRadio radio(options);
        App& a = start_radio_window("MeshCore WiFi", c.channel);
        a.ent_addr->setText(tcp_address(radio));
        QTest::mouseClick(a.btn_conn, Qt::LeftButton);
        // Straight after the click the attempt is in progress, and CONNECT stays disabled until it
        // ends.
        EXPECT_EQ(a.lbl_link->text(), "Connecting to " + tcp_address(radio) + " ...");
        EXPECT_EQ(colour(a.lbl_link), "#b08000");
        EXPECT_FALSE(a.btn_conn->isEnabled());
        ASSERT_TRUE(wait_status("CONNECTED"));
        EXPECT_EQ(a.lbl_link->text().toStdString(), c.connected);
        EXPECT_EQ(colour(a.lbl_link), c.colour);
        EXPECT_EQ(a.btn_conn->text(), "DISCONNECT");
        EXPECT_TRUE(a.btn_conn->isEnabled());
        EXPECT_TRUE(a.btn_name->isEnabled());

        QTest::mouseClick(a.btn_conn, Qt::LeftButton);
        EXPECT_EQ(a.lbl_link->text(), "Not connected");
        EXPECT_EQ(a.btn_conn->text(), "CONNECT");
        EXPECT_FALSE(a.btn_name->isEnabled());
        EXPECT_EQ(a.link, nullptr);
        // Gives any late report from the closed link time to arrive; the status must still read
        // Not connected, with no alert.
        QTest::qWait(300);
        EXPECT_FALSE(a.alert_on);
        EXPECT_EQ(a.lbl_link->text(), "Not connected");
        // Each case gets a fresh window, destroyed before the case's radio goes out of scope at
        // the end of the iteration.
        app.reset();
        root.reset();
    }
}

TEST_F(LinkTest, ConnectsOverASerialPortAsAUsbLink) {
    // The fake radio serves one end of the pty pair and the window connects to the other as its
    // port.
    test_support::PtyPair ptys;
    const std::string app_end = ptys.app_end();
    fake_radio::Options options;
    options.serial_path = ptys.radio_end();
    TestRadio radio(options);
    App& a = start_radio_window("MeshCore USB");
    ASSERT_TRUE(connect_to(a, QString::fromStdString(app_end)));
    EXPECT_EQ(a.lbl_link->text(), "CONNECTED as K1ABC on 'Public'  (others see you as K1ABC)");
    EXPECT_EQ(a.link->port, app_end);
    // A successful connect saves the address it used.
    EXPECT_EQ(saved()["link_addr"], app_end);
}

// Two radios on one simulated mesh, where every packet also arrives again via a repeater.
class TwoStations : public LinkTest {
protected:
    // The repeater route brings a second copy of each packet 200 ms after the direct one.
    std::shared_ptr<fake_radio::Mesh> mesh = radio_testing::mesh_with(
        {radio_testing::direct_route(), radio_testing::repeater_route(0x42, 200ms)});

    // Each radio joins the shared mesh, so what one sends the other hears.
    std::unique_ptr<TestRadio> radio_named(const std::string& name) {
        fake_radio::Options options;
        options.radio.name = name;
        options.mesh = mesh;
        return std::make_unique<TestRadio>(options);
    }
};

TEST_F(TwoStations, TypedMessageGoesOutInChunksAndTheOtherStationsMessageIsShownAndPlayed) {
    auto ours = radio_named("K1ABC");
    auto theirs = radio_named("W9XYZ");
    // The other station is a bare transport on the second radio, not a window; heard collects each
    // sender and text it receives.
    radio_testing::Collector<Heard> heard;
    vandrel::CWMeshTransport other(theirs->transport_options("Public"),
                                   [&](const std::string& sender, const std::string& text) {
                                       heard.add({sender, text});
                                   });
    other.start();

    App& a = start_radio_window();
    ASSERT_TRUE(connect_to(a, tcp_address(*ours)));
    // With the name K1ABC the chunk limit is 130 bytes, so this 139-byte line is split at the
    // space after the 125 letters.
    const std::string first(125, 'A');
    a.ent->setText(QString::fromStdString(first + " second chunk"));
    const auto pressed = std::chrono::steady_clock::now();
    QTest::keyClick(a.ent, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, 20000));
    const auto arrived = std::chrono::steady_clock::now();
    // One more second lets any repeater copies arrive before the count is checked.
    QTest::qWait(1000);
    const auto got = heard.values();
    ASSERT_EQ(got.size(), 2u) << "the repeater's copies are dropped";
    EXPECT_EQ(got[0], Heard("K1ABC", first));
    // The second chunk arrives upper-cased though it was typed in lower case.
    EXPECT_EQ(got[1], Heard("K1ABC", "SECOND CHUNK"));
    // 1400 ms leaves some slack below the 1.5 s wait.
    EXPECT_GE(arrived - pressed, 1400ms) << "the second chunk waits 1.5 s";
    EXPECT_EQ(a.btn_clear->text(), "CLEAR");

    other.send("QRZ? DE W9XYZ");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane_lines().filter("W9XYZ: QRZ? DE W9XYZ").size() == 1; }, 15000));
    // The received line is also queued to be played, tagged rx.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs_with("rx") >= 1; }, 10000));
    QTest::qWait(1000);
    EXPECT_EQ(pane_lines().filter("W9XYZ:").size(), 1) << "the repeated copy is dropped";
    EXPECT_EQ(pane_lines().filter("K1ABC: " + QString::fromStdString(first)).size(), 1)
        << "only our own sent line: the echo through the repeater is dropped";
    // The last job played is the other station's text, without its sender.
    EXPECT_EQ(jobs().back().text, "QRZ? DE W9XYZ");
    other.stop();
}

TEST_F(TwoStations, LongNameAndWideCharactersStillArriveWholeInChunks) {
    const std::string name = "OH2-EXPEDITION-BASE-CAMP-NORTH";  // 30 bytes
    auto ours = radio_named(name);
    auto theirs = radio_named("W9XYZ");
    radio_testing::Collector<std::string> heard;
    vandrel::CWMeshTransport other(
        theirs->transport_options("Public"),
        [&](const std::string&, const std::string& text) { heard.add(text); });
    other.start();

    App& a = start_radio_window();
    ASSERT_TRUE(connect_to(a, tcp_address(*ours)));
    // 129 characters, 181 bytes: one chunk by MAX_CHUNK, far too long for the radio. The
    // words differ, so that no two chunks are equal (the receiver drops repeats).
    QString text;
    // 26 words ÅÄ10 to ÅÄ35 joined by single spaces: 4 characters but 6 bytes each, since Å and Ä
    // take two bytes each in UTF-8, giving 129 characters and 181 bytes.
    for (int i = 10; i < 36; ++i) text += (i > 10 ? " " : "") + QString("ÅÄ%1").arg(i);
    a.ent->setText(text);
    QTest::keyClick(a.ent, Qt::Key_Return);
    // With this 30-byte name the limit for the text comes out below 130.
    const std::size_t limit = vandrel::radio_chunk_limit(text.toStdString(), name);
    EXPECT_LT(limit, 130u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::string joined;
            // Joining the received chunks with single spaces must rebuild the exact text, so a
            // lost, cut or repeated chunk fails the wait.
            for (const auto& part : heard.values()) joined += (joined.empty() ? "" : " ") + part;
            return joined == text.toStdString();
        },
        20000))
        << heard.size() << " chunks arrived";
    other.stop();
}

TEST(RadioChunkLimit, KeepsNamePrefixAndChunkWithin155Bytes) {
    struct Case {
        std::string text, name;
        std::size_t limit;
    };
    const std::string ascii(300, 'X');
    // The prefix costs the name's length plus 2 bytes (5 + 2 = 7, 31 + 2 = 33), and an empty name
    // is budgeted as 31 bytes, giving the same 122.
    const std::vector<Case> cases = {
        {ascii, "K1ABC", 130},               // 7 + 130 bytes fit
        {ascii, std::string(31, 'N'), 122},  // 33 + 122 = 155
        {ascii, "", 122},                    // unknown name: the longest assumed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vandrel::radio_chunk_limit(c.text, c.name), c.limit) << c.name;
    }
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xC3\x85";           // Å
    // The returned limit counts characters: after the 7-byte prefix, 148 bytes hold 74 two-byte
    // characters.
    EXPECT_EQ(vandrel::radio_chunk_limit(wide, "K1ABC"), 74u);  // 7 + 2 * 74 = 155
}

TEST_F(LinkTest, DroppedLinkIsLostAtOnceWithAlertAndNetLineUntilConnect) {
    TestRadio radio;
    App& a = start_radio_window();
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    // The fake radio closes its side; the loss must be seen without waiting for a health check.
    radio.radio->close_link();
    ASSERT_TRUE(wait_status("CONNECTION LOST", 10000));
    EXPECT_EQ(a.lbl_link->text(),
              "CONNECTION LOST (the radio closed the connection) - press CONNECT");
    EXPECT_EQ(a.link, nullptr);
    EXPECT_TRUE(a.alert_on);
    EXPECT_EQ(a.btn_conn->text(), "CONNECT");
    EXPECT_FALSE(a.btn_name->isEnabled());
    // The loss is also written once into the message pane.
    EXPECT_EQ(pane_lines().filter("CONNECTION LOST - the radio closed the connection").size(), 1);

    // The alert is played once as a job with fixed text, pitch, speed and volume.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs_with("alert") == 1; }, 5000));
    for (const auto& job : jobs()) {
        if (job.tag == "alert") {
            EXPECT_EQ(job.text, "EEE");
            EXPECT_EQ(job.freq, 880);
            EXPECT_EQ(job.wpm, 20);
            EXPECT_DOUBLE_EQ(job.volume, 0.6);
        }
    }
    // The label blinks: red with white text, then its own background with red text.
    std::set<QString> looks;
    (void)QTest::qWaitFor(
        [&] {
            looks.insert(colour(a.lbl_link, QPalette::Window) + colour(a.lbl_link));
            return looks.size() >= 2;
        },
        3000);
    EXPECT_TRUE(looks.count("#c03030#ffffff"));
    EXPECT_TRUE(looks.count(a.lbl_link_bg.name() + "#c03030"));

    // Connecting again ends the alert, restores the label's own background and the green text, and
    // writes LINK BACK with the new status.
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    EXPECT_FALSE(a.alert_on);
    EXPECT_EQ(colour(a.lbl_link, QPalette::Window), a.lbl_link_bg.name());
    EXPECT_EQ(colour(a.lbl_link), "#2a7a3a");
    // The pane line's first eight characters are skipped before the comparison.
    EXPECT_EQ(pane_lines().last().mid(8), "  LINK BACK - " + a.lbl_link->text());
}

TEST_F(LinkTest, AnUnacknowledgedPieceIsNotConfirmedAndOneClickSendsItAgain) {
    TestRadio radio;
    // The callsign is given in lower case; the lines show it upper-cased.
    App& a = start_radio_window("MeshCore WiFi", "Public", "k1abc");
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    auto faults = radio.radio->faults();
    faults.mute = true;  // the radio reads the text and never answers
    radio.radio->set_faults(faults);
    a.ent->setText("CQ CQ");
    QTest::keyClick(a.ent, Qt::Key_Return);
    EXPECT_EQ(pane_lines().filter("sending  K1ABC: CQ CQ").size(), 1);
    const QString marked =
        "not confirmed  K1ABC: CQ CQ  (no answer from the radio) - click to resend";
    // With no answer the piece's line becomes a not-confirmed line with a resend link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_lines().filter(marked).size() == 1; }, 15000))
        << pane_lines().join("\n").toStdString();
    const auto range = a.txt->tag_range("resend1");
    ASSERT_TRUE(range);
    // The line's first character carries both tags, unconfirmed and then resend1.
    EXPECT_EQ(a.txt->tags_at(range->first), (QStringList{"unconfirmed", "resend1"}));

    // One click sends it again, and the new piece is confirmed.
    faults.mute = false;
    radio.radio->set_faults(faults);
    QTextCursor cursor(a.txt->document());
    // Three characters into the tagged range, so the click lands inside the link rather than on
    // its edge.
    cursor.setPosition(range->first + 3);
    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, a.txt->cursorRect(cursor).center());
    // The radio has now seen two channel sends: the original and the resend.
    ASSERT_TRUE(radio.wait_channel_sends(2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pane_lines().filter(QRegularExpression("^\\S+  sent  K1ABC: CQ CQ$")).size() ==
                   1;
        },
        5000))
        << pane_lines().join("\n").toStdString();
    // The old line now points to the resent copy below.
    EXPECT_EQ(pane_lines().filter("not confirmed  K1ABC: CQ CQ  - sent again below").size(), 1);
    // Clicking the same spot again must send nothing more.
    QTest::mouseClick(a.txt->viewport(), Qt::LeftButton, {}, a.txt->cursorRect(cursor).center());
    QTest::qWait(1500);
    EXPECT_EQ(radio.channel_sends().size(), 2u) << "a second click sends nothing";
    // Exactly two lines carry the text: the marked original and the confirmed copy.
    EXPECT_EQ(pane_lines().filter("K1ABC: CQ CQ").size(), 2);
}

// Each piece's line tells what became of it when the link goes in the middle of a message.
TEST_F(LinkTest, PiecesOfAMessageCutShortByTheLinkSayWhatBecameOfThem) {
    struct Case {
        const char* name;
        std::function<void(App&, TestRadio&)> cut;
    };
    // Two ways for the link to go, a DISCONNECT click and the radio closing; each must leave the
    // same three outcomes.
    const std::vector<Case> cases = {
        {"DISCONNECT", [](App& a, TestRadio&) { QTest::mouseClick(a.btn_conn, Qt::LeftButton); }},
        {"lost radio", [](App&, TestRadio& radio) { radio.radio->close_link(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRadio radio;
        App& a = start_radio_window("MeshCore WiFi", "Public", "k1abc");
        ASSERT_TRUE(connect_to(a, tcp_address(radio)));
        // Three 120-letter words make three pieces, since two words plus a space (241 bytes)
        // exceed the 130-byte limit.
        a.ent->setText(QString(120, 'A') + " " + QString(120, 'B') + " " + QString(120, 'C'));
        QTest::keyClick(a.ent, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return pane_lines().filter(QRegularExpression("  sent  K1ABC: A+$")).size() == 1;
            },
            5000))
            << pane_lines().join("\n").toStdString();
        // The second piece goes to a radio that never answers it; the link goes before it does.
        auto faults = radio.radio->faults();
        faults.mute = true;
        radio.radio->set_faults(faults);
        // Waits until one piece is awaiting the radio's answer, then a little longer before
        // cutting the link.
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.tx_outstanding == 1; }, 3000));
        QTest::qWait(200);
        c.cut(a, radio);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.btn_clear->text() == "CLEAR"; }, 5000));
        const QStringList lines = pane_lines();
        EXPECT_EQ(lines.filter(QRegularExpression("  sent  K1ABC: A+$")).size(), 1);
        // First piece confirmed, second sent but unanswered, third never sent, and no line is left
        // at sending.
        EXPECT_EQ(lines
                      .filter(QRegularExpression("  not confirmed  K1ABC: B+  \\(the link went "
                                                 "before the radio confirmed it\\) - click to "
                                                 "resend$"))
                      .size(),
                  1)
            << lines.join("\n").toStdString();
        EXPECT_EQ(lines
                      .filter(QRegularExpression(
                          "  NOT SENT  K1ABC: C+  \\(not connected\\) - click to resend$"))
                      .size(),
                  1)
            << lines.join("\n").toStdString();
        EXPECT_EQ(lines.filter("  sending  ").size(), 0);
        app.reset();
        root.reset();
    }
}

TEST_F(LinkTest, AMessageHeardWhileTheLinkWasDownIsShownAndPlayedOnceAfterConnect) {
    TestRadio radio;
    App& a = start_radio_window();
    radio.say("W9XYZ", "Public", "QRL? DE W9XYZ");  // no window connected: the radio queues it
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane_lines().filter("W9XYZ: QRL? DE W9XYZ").size() == 1; }, 15000));
    // The queued message is also played.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs_with("rx") >= 1; }, 10000));
    // Heard live as well: the receive log and the queue bring it once together.
    radio.say("W9XYZ", "Public", "QRZ?");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane_lines().filter("W9XYZ: QRZ?").size() == 1; }, 15000));
    // Played one after the other: the second waits for the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs_with("rx") >= 2; }, 30000));
    // Waits so a second copy from either source would have shown up.
    QTest::qWait(1500);
    EXPECT_EQ(pane_lines().filter("W9XYZ: QRL? DE W9XYZ").size(), 1);
    EXPECT_EQ(pane_lines().filter("W9XYZ: QRZ?").size(), 1);
    // Each message is played once, though it could come both from the radio's queue and from the
    // receive log.
    EXPECT_EQ(jobs_with("rx"), 2u);
}

TEST_F(LinkTest, AMessageShownBeforeAReconnectIsNotShownAgainFromTheRadiosQueue) {
    TestRadio radio;
    App& a = start_radio_window();
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    // The radio's queue is empty before the test message is heard.
    ASSERT_TRUE(radio.wait_drained());
    auto faults = radio.radio->faults();
    faults.mute = true;  // the receive log still comes, the queue is no longer emptied
    radio.radio->set_faults(faults);
    radio.say("W9XYZ", "Public", "ONE");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane_lines().filter("W9XYZ: ONE").size() == 1; }, 15000));
    // The link goes while ONE is still in the radio's queue, so after reconnecting the queue hands
    // it over again and it must be recognised as already shown.
    radio.radio->close_link();
    ASSERT_TRUE(wait_status("CONNECTION LOST", 10000));
    faults.mute = false;
    radio.radio->set_faults(faults);
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    ASSERT_TRUE(radio.wait_drained());
    QTest::qWait(1000);
    EXPECT_EQ(pane_lines().filter("W9XYZ: ONE").size(), 1) << pane_lines().join("\n").toStdString();
    EXPECT_EQ(jobs_with("rx"), 1u);
}

TEST_F(LinkTest, BluetoothChoiceWithoutAnAdapterSaysSoWithinASecond) {
    App& a = start_radio_window("MeshCore Bluetooth");
    EXPECT_EQ(a.v_link->currentText(), "MeshCore Bluetooth");
    EXPECT_TRUE(a.ent_addr->isEnabled());
    a.ent_addr->setText("");  // empty: the first radio found
    const auto began = std::chrono::steady_clock::now();
    QTest::mouseClick(a.btn_conn, Qt::LeftButton);
    EXPECT_EQ(a.lbl_link->text(), "Connecting to the first Bluetooth radio found ...");
    ASSERT_TRUE(wait_status("Connect failed: ", 5000));
    // The failure must come within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(a.lbl_link->text(),
              "Connect failed: No Bluetooth adapter found: connect the radio "
              "over USB or WiFi instead");
    EXPECT_EQ(a.btn_conn->text(), "CONNECT");
}

TEST_F(LinkTest, SilentRadioIsLostAfterTwoMissedChecksAndOneMissIsForgiven) {
    TestRadio radio;
    App& a = start_radio_window();
    // Health checks every 500 ms so the test runs quickly.
    a.health_ms = 500;
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));

    auto faults = radio.radio->faults();
    // One dropped reply gives one failed check, and the next answered check resets the count to
    // zero.
    faults.drop_replies = 1;
    radio.radio->set_faults(faults);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.health_fails == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.health_fails == 0; }, 20000));
    EXPECT_NE(a.link, nullptr);

    // From now on the radio never answers, so the missed checks add up until the link is lost.
    faults.mute = true;
    radio.radio->set_faults(faults);
    ASSERT_TRUE(wait_status("CONNECTION LOST", 40000));
    EXPECT_EQ(a.lbl_link->text(), "CONNECTION LOST (radio stopped answering) - press CONNECT");
    EXPECT_EQ(pane_lines().filter("CONNECTION LOST - radio stopped answering").size(), 1);
    EXPECT_TRUE(a.alert_on);
}

TEST_F(LinkTest, ReportsOfALinkLetGoChangeNothing) {
    TestRadio radio;
    App& a = start_radio_window();
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    QTest::mouseClick(a.btn_conn, Qt::LeftButton);
    // A loss report posted after DISCONNECT must change nothing, because its link is already gone.
    a.ui_q->post(vandrel::ui::Lost{"radio disconnected (late)"});
    QTest::qWait(200);
    EXPECT_EQ(a.lbl_link->text(), "Not connected");
    EXPECT_FALSE(a.alert_on);

    // A new link is not lost by a report while it is itself still up.
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    // A report posted while a fresh link is up must not end that link or raise the alert.
    a.ui_q->post(vandrel::ui::Lost{"radio disconnected (from the old link)"});
    QTest::qWait(200);
    EXPECT_NE(a.link, nullptr);
    EXPECT_FALSE(a.alert_on);
}

TEST_F(LinkTest, ReconnectWithinOnePeriodKeepsOneHealthCheckChain) {
    TestRadio radio;
    App& a = start_radio_window();
    a.health_ms = 1000;
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    // Half a period in, the link is dropped and made again, so a check from the first link would
    // still be pending.
    QTest::qWait(500);
    QTest::mouseClick(a.btn_conn, Qt::LeftButton);
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));
    // Counts the radio's trace lines matching this pattern, before and after the wait.
    const std::size_t before = radio.trace_count("] <- 14");
    QTest::qWait(4200);
    const std::size_t pings = radio.trace_count("] <- 14") - before;
    EXPECT_GE(pings, 3u);
    // At one check per 1000 ms the 4.2 s wait allows about four.
    EXPECT_LE(pings, 5u) << "two chains would ping about 8 times";
}

TEST_F(LinkTest, ChoosingOfflineWhileConnectingDropsTheResultAndStopsItsTransport) {
    TestRadio radio;
    auto faults = radio.radio->faults();
    // Each reply is delayed by 400 ms, keeping the attempt open long enough for offline to be
    // chosen during it.
    faults.reply_delay = 400ms;
    radio.radio->set_faults(faults);
    App& a = start_radio_window();
    a.ent_addr->setText(tcp_address(radio));
    QTest::mouseClick(a.btn_conn, Qt::LeftButton);
    EXPECT_TRUE(a.connecting);
    // Offline is chosen once the attempt has reached the radio; its slow replies keep it going.
    ASSERT_TRUE(radio.wait_trace("] <- 01", 1, 20s)) << "the attempt went on";
    choose(a, "Offline (loopback)");
    EXPECT_FALSE(a.connecting);
    EXPECT_EQ(a.lbl_link->text(), "OFFLINE - loopback (no radio)");
    // Long enough for the slow attempt to finish; its result must not set a link or change the
    // status.
    QTest::qWait(6000);
    EXPECT_EQ(a.link, nullptr);
    EXPECT_EQ(a.lbl_link->text(), "OFFLINE - loopback (no radio)");
}

TEST_F(LinkTest, FailedAutomaticAttemptAlertsAndFailedManualOneDoesNot) {
    // A port nobody listens on: the open is refused.
    App& a = start(R"({"link": "MeshCore WiFi", "link_addr": "127.0.0.1:1"})");
    // A saved link and address start an automatic attempt at startup.
    EXPECT_TRUE(a.auto_connecting);
    // Said at once, not after every retry.
    ASSERT_TRUE(wait_status("Connect failed: ", 3000));
    EXPECT_EQ(a.lbl_link->text(),
              "Connect failed: nothing answers at 127.0.0.1:1 (connection refused)");
    // lbl_link_fg holds the label's text colour, red for a failure.
    EXPECT_EQ(a.lbl_link_fg.name(), "#c03030");
    // A failed automatic attempt raises the alert.
    EXPECT_TRUE(a.alert_on);
    EXPECT_FALSE(a.auto_connecting);
    EXPECT_EQ(a.btn_conn->text(), "CONNECT");

    // A manual CONNECT ends the alert at once, and its own failure, given up to 40 s to appear,
    // raises none.
    QTest::mouseClick(a.btn_conn, Qt::LeftButton);
    EXPECT_FALSE(a.alert_on) << "CONNECT ends the alert";
    ASSERT_TRUE(wait_status("Connect failed: ", 40000));
    EXPECT_FALSE(a.alert_on);
}

TEST_F(LinkTest, RenameAsksThenRenamesOrExplainsWhyNot) {
    TestRadio radio;
    App& a = start_radio_window("MeshCore WiFi", "Public", "k1abc");
    ASSERT_TRUE(connect_to(a, tcp_address(radio)));

    // The callsign already matches the radio's name, so there is only an info dialog and no
    // rename.
    QTest::mouseClick(a.btn_name, Qt::LeftButton);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, App::Dialog::info);
    EXPECT_EQ(dialogs[0].text, "The radio is already named K1ABC.");

    // A blank callsign is explained and nothing is asked.
    a.v_call->setText("  ");
    QTest::mouseClick(a.btn_name, Qt::LeftButton);
    EXPECT_EQ(dialogs.back().text, "Type a call sign in the Call sign field first.");

    a.v_call->setText("n0call");
    // The question is declined, so nothing is sent and the button stays enabled.
    answer_yes = false;
    QTest::mouseClick(a.btn_name, Qt::LeftButton);
    EXPECT_EQ(dialogs.back().kind, App::Dialog::question);
    EXPECT_EQ(dialogs.back().text,
              "Rename radio \"K1ABC\" to \"N0CALL\"?\n\nOther stations will see you as N0CALL.  "
              "The radio keeps this name until it is changed again.");
    EXPECT_TRUE(a.btn_name->isEnabled()) << "No leaves the radio alone";

    auto faults = radio.radio->faults();
    // With refuse_rename set the radio rejects the rename; the button is disabled while the
    // attempt runs and enabled again after the error dialog.
    faults.refuse_rename = 6;
    radio.radio->set_faults(faults);
    answer_yes = true;
    QTest::mouseClick(a.btn_name, Qt::LeftButton);
    EXPECT_FALSE(a.btn_name->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.back().kind == App::Dialog::error; }, 20000));
    EXPECT_TRUE(
        dialogs.back().text.startsWith("Could not rename the radio:\nradio refused the rename"));
    EXPECT_TRUE(a.btn_name->isEnabled());
    EXPECT_EQ(radio.radio->node_name(), "K1ABC");

    // With the fault cleared the rename goes through, the status shows the new name and the
    // callsign is saved upper-cased.
    faults.refuse_rename.reset();
    radio.radio->set_faults(faults);
    QTest::mouseClick(a.btn_name, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane_lines().filter("Radio renamed to N0CALL").size() == 1; }, 20000));
    EXPECT_EQ(a.lbl_link->text(), "CONNECTED as N0CALL on 'Public'  (others see you as N0CALL)");
    EXPECT_EQ(radio.radio->node_name(), "N0CALL");
    EXPECT_EQ(saved()["callsign"], "N0CALL");
}

}  // namespace
