// App folder choice, settings file form, loading, migration and saving.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_folder.h"
#include "app/settings.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using vandrel::Settings;

namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvVar {
public:
    // The previous value is read before it is changed; a null `value` unsets the variable instead
    // of setting it.
    EnvVar(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) {
            _old = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. A variable that had no value is unset again rather than left empty.
    ~EnvVar() { _old ? setenv(_name, _old->c_str(), 1) : unsetenv(_name); }

private:
    const char* _name;
    std::optional<std::string> _old;
};

// A folder that cannot be created, even by root: its parent is a plain file.
fs::path unwritable_folder(const ScratchDir& scratch) {
    // A folder cannot be created under a regular file whatever the user's privileges, so this path
    // stays unwritable even for root.
    write_file(scratch / "plain_file", "x");
    return scratch / "plain_file" / "app";
}

// This is the exact text expected for the defaults: two-space indent, the known keys in a fixed
// order, and no newline after the closing brace.
const char* const DEFAULT_TEXT =
    "{\n"
    "  \"callsign\": \"\",\n"
    "  \"wpm\": 15,\n"
    "  \"fwpm\": 15,\n"
    "  \"tone\": 600,\n"
    "  \"volume\": 60,\n"
    "  \"rx_mode\": \"Both\",\n"
    "  \"key_input\": \"Vail (Left Ctrl)\",\n"
    "  \"keyer\": \"Straight key\",\n"
    "  \"paddles_swapped\": false,\n"
    "  \"letter_gap\": 2.5,\n"
    "  \"debug\": false,\n"
    "  \"timing_bar\": true,\n"
    "  \"link\": \"Offline (loopback)\",\n"
    "  \"link_addr\": \"\",\n"
    "  \"channel\": \"Public\"\n"
    "}";

}  // namespace

// A writable own folder is used as is, with nothing recorded in `fallback_from`, and the probe
// file used to test writing is removed again.
TEST(AppFolder, OwnFolderWritableIsUsedWithoutProbeLeftBehind) {
    ScratchDir scratch;
    const auto folder = vandrel::_find_app_dir(scratch.path());
    EXPECT_EQ(folder.dir, scratch.path());
    EXPECT_FALSE(folder.fallback_from);
    EXPECT_FALSE(fs::exists(scratch / ".vandrel_write_test"));
}

TEST(AppFolder, UnwritableOwnFolderFallsBackToAppdataVandrel) {
    ScratchDir scratch;
    EnvVar appdata("APPDATA", (scratch / "roaming").c_str());
    const fs::path own = unwritable_folder(scratch);
    const auto folder = vandrel::_find_app_dir(own);
    EXPECT_EQ(folder.dir, scratch / "roaming" / "Vandrel");
    EXPECT_TRUE(fs::is_directory(folder.dir));
    EXPECT_EQ(folder.fallback_from, own);
}

// A null value and an empty value are both treated as if APPDATA were unset, which gives
// HOME/Vandrel for the legacy folder and for the fallback.
TEST(AppFolder, EmptyOrUnsetAppdataMeansHomeVandrel) {
    ScratchDir scratch;
    EnvVar home("HOME", scratch.path().c_str());
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        EnvVar appdata("APPDATA", value);
        EXPECT_EQ(vandrel::legacy_dir(), scratch / "Vandrel");
        EXPECT_EQ(vandrel::_find_app_dir(unwritable_folder(scratch)).dir, scratch / "Vandrel");
    }
}

// APPDATA names a plain file, so no Vandrel folder can be made under it, and the fallback is HOME
// itself rather than HOME/Vandrel.
TEST(AppFolder, UnwritableLegacyFolderFallsBackToHome) {
    ScratchDir scratch;
    EnvVar home("HOME", scratch.path().c_str());
    write_file(scratch / "blocked", "x");
    EnvVar appdata("APPDATA", (scratch / "blocked").c_str());
    const auto folder = vandrel::_find_app_dir(unwritable_folder(scratch));
    EXPECT_EQ(folder.dir, scratch.path());
    EXPECT_TRUE(folder.fallback_from);
}

// Own folders ending in usr/bin or opt/vandrel count as installed: the per-user folder is used
// without a warning, and the own folder is left untouched and empty. A folder named
// portable/Vandrel does not count as installed.
TEST(AppFolder, InstalledProgramUsesThePerUserFolderWithoutWarningOrProbe) {
    ScratchDir scratch;
    EnvVar appdata("APPDATA", (scratch / "roaming").c_str());
    for (const fs::path& own : {scratch / "root" / "usr" / "bin", scratch / "opt" / "vandrel"}) {
        fs::create_directories(own);  // writable, yet not a portable folder
        const auto folder = vandrel::_find_app_dir(own);
        EXPECT_EQ(folder.dir, scratch / "roaming" / "Vandrel") << own;
        EXPECT_FALSE(folder.fallback_from) << own;
        EXPECT_FALSE(fs::exists(own / ".vandrel_write_test")) << own;
        EXPECT_TRUE(fs::is_empty(own)) << own;
    }
    EXPECT_FALSE(vandrel::is_installed_dir(scratch / "portable" / "Vandrel"));
}

TEST(SettingsFile, DefaultsAreWrittenInTheFixedForm) {
    EXPECT_EQ(vandrel::config_text(vandrel::DEFAULTS), DEFAULT_TEXT);
}

TEST(SettingsFile, NonAsciiIsEscapedAndWholeGapKeepsItsPoint) {
    Settings cfg = vandrel::DEFAULTS;
    cfg["callsign"] = "\xC3\x85SA";  // ÅSA
    cfg["letter_gap"] = 3.0;
    const std::string text = vandrel::config_text(cfg);
    EXPECT_NE(text.find("\"callsign\": \"\\u00c5SA\""), std::string::npos);
    EXPECT_NE(text.find("\"letter_gap\": 3.0,"), std::string::npos);
    for (unsigned char c : text) {
        EXPECT_LT(c, 0x80);
    }
}

TEST(SettingsFile, SavedNonAsciiCallsignReadsBackAsTheSameLetters) {
    ScratchDir scratch;
    Settings cfg = vandrel::DEFAULTS;
    cfg["callsign"] = "\xC3\x85SA \xF0\x9F\x93\xBB";  // ÅSA and a symbol outside the BMP
    ASSERT_EQ(vandrel::write_config(scratch / "config.json", cfg), "");
    // Saving and loading must give back the same callsign bytes, both for the two-byte letter and
    // for the four-byte symbol.
    EXPECT_EQ(vandrel::load_config_from(scratch / "config.json", scratch / "none"), cfg);
}

TEST(SettingsFile, UnknownKeysAreKeptAfterTheKnownOnes) {
    ScratchDir scratch;
    // The unknown keys come after the known ones and keep their order from the file: "zeta" before
    // "alpha".
    write_file(scratch / "config.json", R"({"zeta": 1, "wpm": 20, "alpha": [1, "x"]})");
    const Settings cfg = vandrel::load_config_from(scratch / "config.json", scratch / "none");
    Settings expected = vandrel::DEFAULTS;
    expected["wpm"] = 20;
    expected["zeta"] = 1;
    expected["alpha"] = {1, "x"};
    EXPECT_EQ(cfg, expected);
    ASSERT_EQ(vandrel::write_config(scratch / "config.json", cfg), "");
    const std::string text = read_file(scratch / "config.json");
    std::string want = DEFAULT_TEXT;
    // 9 is the length of "wpm": 15 including its quotes.
    want.replace(want.find("\"wpm\": 15"), 9, "\"wpm\": 20");
    // The closing "\n}" is replaced by a comma and the two unknown keys; the array's items are
    // nested with four spaces.
    want.replace(want.rfind("\n}"), 2,
                 ",\n  \"zeta\": 1,\n  \"alpha\": [\n    1,\n    \"x\"\n  ]\n}");
    EXPECT_EQ(text, want);
}

TEST(SettingsFile, MissingOrBrokenFilesGiveTheDefaults) {
    ScratchDir scratch;
    EXPECT_EQ(vandrel::load_config_from(scratch / "config.json", scratch / "none"),
              vandrel::DEFAULTS);
    // The broken texts are an unclosed object, an array, a bare string, an empty file and two
    // stray bytes before the braces.
    for (const char* text : {"{\"wpm\": 20", "[1, 2]", "\"text\"", "", "\xff\xfe{}"}) {
        write_file(scratch / "config.json", text);
        EXPECT_EQ(vandrel::load_config_from(scratch / "config.json", scratch / "none"),
                  vandrel::DEFAULTS)
            << text;
    }
}

// The legacy file is read only while the own file is missing; once a save has made the own file,
// later loads read tone 800 from it, and the legacy file is never written.
TEST(SettingsFile, LegacyFileIsReadOnceAndLeftAsItWas) {
    ScratchDir scratch;
    fs::create_directories(scratch / "legacy");
    const std::string legacy_text = R"({"callsign": "SM5XYZ", "tone": 700})";
    write_file(scratch / "legacy" / "config.json", legacy_text);
    const fs::path own = scratch / "config.json";

    testing::internal::CaptureStdout();
    Settings cfg = vandrel::load_config_from(own, scratch / "legacy");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[CONFIG] migrating settings from " +
                       (scratch / "legacy" / "config.json").string() + "\n");
    EXPECT_EQ(cfg["callsign"], "SM5XYZ");
    EXPECT_EQ(cfg["tone"], 700);

    ASSERT_EQ(vandrel::write_config(own, cfg), "");
    EXPECT_EQ(read_file(scratch / "legacy" / "config.json"), legacy_text);
    cfg["tone"] = 800;
    ASSERT_EQ(vandrel::write_config(own, cfg), "");
    EXPECT_EQ(vandrel::load_config_from(own, scratch / "legacy")["tone"], 800);
}

// When the legacy folder is the folder in use, a missing file gives the defaults and prints no
// migration line.
TEST(SettingsFile, LegacyFolderInUseIsNotMigratedFromItself) {
    ScratchDir scratch;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vandrel::load_config_from(scratch / "config.json", scratch.path()),
              vandrel::DEFAULTS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SettingsFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    ScratchDir scratch;
    // The old text is longer than the new one, so an exact match shows that no tail of the old
    // text is left. A single directory entry afterwards shows that no temporary file remains.
    write_file(scratch / "config.json", std::string(5000, ' ') + "{}");
    ASSERT_EQ(vandrel::write_config(scratch / "config.json", vandrel::DEFAULTS), "");
    EXPECT_EQ(read_file(scratch / "config.json"), DEFAULT_TEXT);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(SettingsFile, FailedSaveIsOneDiagnosticLine) {
    ScratchDir scratch;
    vandrel::set_app_folder({unwritable_folder(scratch), std::nullopt});
    testing::internal::CaptureStdout();
    vandrel::save_config(vandrel::DEFAULTS);
    const std::string out = testing::internal::GetCapturedStdout();
    // Comparing `rfind` from position 0 with 0 checks that the output starts with this prefix.
    EXPECT_EQ(out.rfind("[CONFIG] save failed: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// HOME and APPDATA both lie under a plain file, so no folder can be saved to and the warning must
// not claim the settings are kept anywhere. The inner EnvVars then override them, and they are
// destroyed in reverse order, which restores the variables correctly.
TEST(AppFolder, NoWritableFolderAtAllSaysSettingsWillNotBeSaved) {
    ScratchDir scratch;
    const fs::path nowhere = unwritable_folder(scratch);
    EnvVar home("HOME", nowhere.c_str());
    EnvVar appdata("APPDATA", nowhere.c_str());
    const auto folder = vandrel::_find_app_dir(nowhere);
    EXPECT_FALSE(folder.can_save);
    const std::string warning = vandrel::fallback_warning(folder);
    EXPECT_NE(warning.find("will not be saved"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("are being kept in"), std::string::npos) << warning;

    EnvVar writable_home("HOME", scratch.path().c_str());
    EnvVar writable_appdata("APPDATA", nullptr);
    const auto fallback = vandrel::_find_app_dir(nowhere);
    EXPECT_TRUE(fallback.can_save);
    EXPECT_NE(vandrel::fallback_warning(fallback).find("are being kept in"), std::string::npos);
}

TEST(SettingsFile, AnUnreadableFileIsKeptBesideItWithALogLine) {
    // Each text gets its own scratch folder, so a .bad copy left by one text cannot affect the
    // next.
    for (const char* text : {"{\"wpm\": 20", "[1, 2]", "\"text\"", "", "\xff\xfe{}"}) {
        ScratchDir scratch;
        write_file(scratch / "config.json", text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(vandrel::load_config_from(scratch / "config.json", scratch / "none"),
                  vandrel::DEFAULTS)
            << text;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "[CONFIG] " + (scratch / "config.json").string() +
                           " is unreadable; kept as config.json.bad, using the defaults\n");
        EXPECT_EQ(read_file(scratch / "config.json.bad"), text);
    }
}

// Known keys holding null, an array or an object fall back to their defaults, while unknown "zeta"
// keeps its null. Such a file still loads, so no .bad copy is made.
TEST(SettingsFile, KnownKeysOfTheWrongKindCountAsMissing) {
    ScratchDir scratch;
    write_file(scratch / "config.json",
               R"({"callsign": null, "wpm": [20], "channel": {"name": "x"}, "tone": 700,
                   "zeta": null})");
    const Settings cfg = vandrel::load_config_from(scratch / "config.json", scratch / "none");
    Settings expected = vandrel::DEFAULTS;
    expected["tone"] = 700;
    expected["zeta"] = nullptr;  // unknown keys are kept as they are
    EXPECT_EQ(cfg, expected);
    EXPECT_FALSE(fs::exists(scratch / "config.json.bad"));
}
