// UTF-8 file names and the per-user folder: on Windows these go through the wide
// APIs; the same expectations hold on Linux.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "files/durable_file.h"
#include "files/shared_file.h"
#include "files/user_folder.h"
#include "files/utf8_path.h"
#include "scratch_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace file_base {
namespace {

// Latin with accents, Greek, CJK and an emoji (outside the BMP: a surrogate pair in UTF-16).
const std::string NAMES[] = {"Zürich-Ø.state", "Σταθμός.log", "北京站.csv",
                             "tent-\xF0\x9F\x8F\x81.log"};

TEST(Utf8Names, FilesMadeByNameAreListedByTheSameName) {
    ScratchDir dir;
    for (const std::string& name : NAMES) {
        replace_file_durably(dir.path() / utf8_path(name), name);
        SharedFile::open_append(dir.path() / utf8_path(name + ".bus")).append(name);
    }
    std::set<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        listed.insert(utf8_name(entry.path().filename()));
    }
    for (const std::string& name : NAMES) {
        EXPECT_TRUE(listed.contains(name)) << name;
        EXPECT_TRUE(listed.contains(name + ".bus")) << name;
        EXPECT_EQ(read_file(dir.path() / utf8_path(name)), name);
    }
    EXPECT_EQ(listed.size(), 2 * std::size(NAMES));
}

TEST(Utf8Names, RoundTripThroughPaths) {
    for (const std::string& name : NAMES) EXPECT_EQ(utf8_name(utf8_path(name)), name);
    EXPECT_EQ(utf8_name(utf8_path("")), "");
}

void set_appdata(const std::string& value) {
#if defined(_WIN32)
    SetEnvironmentVariableW(L"APPDATA", utf8_path(value).c_str());
    _wputenv_s(L"APPDATA", utf8_path(value).c_str());
#else
    setenv("APPDATA", value.c_str(), 1);
#endif
}

TEST(UserFolder, FollowsAppdataEvenWithANonAsciiUserName) {
    ScratchDir dir;
    const std::string folder = utf8_name(dir.path() / utf8_path("Jörg Łukasz"));
    std::filesystem::create_directory(utf8_path(folder));
    set_appdata(folder);
    const auto found = user_folder();
    ASSERT_TRUE(found);
    EXPECT_EQ(utf8_name(*found), folder);
}

}  // namespace
}  // namespace file_base
