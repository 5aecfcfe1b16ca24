// No audio device at all, as on a machine without a sound card: the player falls back to
// the silent backend and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "alsa_sinks.h"
#include "audio/player.h"

namespace {

using namespace std::chrono_literals;

TEST(NoDevice, PlayerFallsBackSilentlyPlayingAndLogsWhy) {
    const auto dir = audio_test::scratch_folder();
    audio_test::use_alsa_config(audio_test::missing_device_config(dir));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cw::Player player;
    const std::string complaints = testing::internal::GetCapturedStderr();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(complaints, "") << "ALSA's and JACK's probing messages stay out of the log";
    EXPECT_EQ(log,
              "[PLAYER] PortAudio sidetone unavailable: Invalid device (no default output "
              "device)\n");
    EXPECT_EQ(player.sidetone_backend(), "none");

    player.sidetone_prepare(700, 0.5);
    player.sidetone_on(700, 0.5);
    player.sidetone_off();
    std::promise<void> done;
    const auto start = std::chrono::steady_clock::now();
    player.play("E", 40, {}, 600, 0.6, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);  // the message's length
    EXPECT_TRUE(std::filesystem::exists(player.tmp() / "msg0.wav"));
    player.close();
    std::filesystem::remove_all(dir);
}

}  // namespace
