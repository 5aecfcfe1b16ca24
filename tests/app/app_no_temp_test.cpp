// Without a temporary folder the window still opens, silent, and says so.
#include <QLabel>
#include <atomic>
#include <cstdlib>

#include "app_fixture.h"

// TMPDIR must point at a missing folder before start() builds the player, and it is restored right
// after start() so that later tests see the environment as it was; when TMPDIR was absent it is
// unset again rather than left as an empty string.
TEST_F(AppTest, WithoutATemporaryFolderTheWindowOpensSilentAndSaysSo) {
    const char* before = std::getenv("TMPDIR");
    const std::string saved_tmpdir = before != nullptr ? before : "";
    setenv("TMPDIR", "/nonexistent", 1);
    auto& a = start();
    before != nullptr ? setenv("TMPDIR", saved_tmpdir.c_str(), 1) : unsetenv("TMPDIR");

    EXPECT_TRUE(root->isVisible());
    // With no usable temporary folder the player reports an empty tmp() and the backend name
    // "none".
    EXPECT_TRUE(a.player->tmp().empty());
    EXPECT_EQ(a.player->sidetone_backend(), "none");
    auto* no_sound = root->findChild<QLabel*>("no_sound");
    ASSERT_NE(no_sound, nullptr) << "the missing sound is shown in the window";
    EXPECT_TRUE(no_sound->isVisible());
    EXPECT_EQ(no_sound->text(), "NO SOUND: no temporary folder (see vandrel.log)");

    // Messages still take their time and finish; on_done runs on the player's thread.
    std::atomic<bool> finished = false;
    a.player->play("E", 20, std::nullopt, 600, 0.5, [&] { finished = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
    // An empty job list shows that the silent player never handed the message to the recording
    // backend that the fixture watches.
    EXPECT_TRUE(jobs().empty()) << "the silent player, not the usual backend";
}

TEST_F(AppTest, WithATemporaryFolderNoSoundWarningIsShown) {
    start();
    // With the usual TMPDIR the player does get a folder, so the warning label exists but stays
    // hidden.
    EXPECT_FALSE(app->player->tmp().empty());
    auto* no_sound = root->findChild<QLabel*>("no_sound");
    ASSERT_NE(no_sound, nullptr);
    EXPECT_FALSE(no_sound->isVisible());
}
