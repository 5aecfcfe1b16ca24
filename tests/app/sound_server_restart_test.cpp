// The real window on the real PortAudio stream into a private PulseAudio server, which is
// ended and started again on the same socket while the window runs, as a desktop's sound
// server restart does. While it is gone the window says NO SOUND, and messages whose text
// waits for their audio are still revealed: the one cut off and one received meanwhile. Once
// the server is back the mark goes, and the operator's next message, looped back offline, is
// heard: recorded from the sink's monitor and read back as Morse.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "alsa_sinks.h"
#include "app_fixture.h"
#include "clean_take.h"
#include "signal_analysis.h"

namespace {

class SoundServerRestart : public AppTest {
protected:
    void TearDown() override {
        AppTest::TearDown();
        _pulse.reset();
    }

    std::unique_ptr<audio_test::PrivatePulse> _pulse;
};

TEST_F(SoundServerRestart, TheWindowSaysNoSoundWhileTheServerIsGoneAndIsHeardOnceItIsBack) {
    _pulse = std::make_unique<audio_test::PrivatePulse>(scratch.path());
    ASSERT_EQ(_pulse->error(), "") << "the private PulseAudio server could not start";
    audio_test::use_alsa_config(_pulse->alsa_config());
    root = std::make_unique<QWidget>();
    auto player = std::make_unique<cw::Player>();
    ASSERT_EQ(player->sidetone_backend(), "fast (PortAudio)");
    write_file(scratch / "own" / "config.json",
               R"({"wpm": 20, "fwpm": 20, "tone": 700, "rx_mode": "CW-Reveal after RX"})");
    app = std::make_unique<vandrel::App>(*root, std::move(player));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    auto* no_sound = root->findChild<QLabel*>("no_sound");
    ASSERT_NE(no_sound, nullptr);
    EXPECT_FALSE(no_sound->isVisible());

    app->on_message("W1AW", "TTTTTTTT");  // 3 s of audio
    QTest::qWait(500);
    _pulse->stop_server();
    EXPECT_TRUE(QTest::qWaitFor([&] { return no_sound->isVisible(); }, 1000))
        << "the lost sound is shown at once";
    EXPECT_EQ(no_sound->text(), "NO SOUND: sound output lost (see vandrel.log)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->msgs[0].revealed; }, 1000))
        << "the message cut off is revealed";
    app->on_message("W1AW", "EE");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->msgs[1].revealed; }, 3000))
        << "a message received while there is no sound is revealed after its length";
    QTest::qWait(2000);  // the reopening fails once more meanwhile
    EXPECT_TRUE(no_sound->isVisible());

    _pulse->start_server();
    ASSERT_EQ(_pulse->error(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !no_sound->isVisible(); }, 10000))
        << "the mark goes once the stream is back";

    audio_test::clean_take(
        [&]() -> std::string {
            _pulse->start_capture();
            QTest::qWait(300);
            app->ent->setText("paris");
            QTest::mouseClick(app->btn_send, Qt::LeftButton);
            QTest::qWait(5000);  // 0.4 s before the loopback, 2.9 s of PARIS at 20 WPM
            const std::string heard = audio_test::read_morse(_pulse->stop_capture());
            return heard == "PARIS" ? "" : "heard \"" + heard + "\"";
        },
        3);
}

}  // namespace
