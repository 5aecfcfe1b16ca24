#include "files/durable_file.h"

#include <gtest/gtest.h>

#include <system_error>

#include "scratch_dir.h"

namespace file_base {
namespace {

TEST(ReplaceFileDurably, CreatesReplacesAndLeavesNoTemporary) {
    ScratchDir dir;
    const auto path = dir / "station.state";
    replace_file_durably(path, "first\n");
    EXPECT_EQ(read_file(path), "first\n");
    replace_file_durably(path, std::string(100000, 'x'));
    EXPECT_EQ(read_file(path), std::string(100000, 'x'));
    replace_file_durably(path, "");
    EXPECT_EQ(read_file(path), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "station.state.tmp"));
}

TEST(ReplaceFileDurably, AFailureLeavesTheOldFileWhole) {
    ScratchDir dir;
    const auto path = dir / "station.state";
    replace_file_durably(path, "old\n");
    // The temporary's name is taken by a folder: the new text cannot be written.
    std::filesystem::create_directory(dir / "station.state.tmp");
    EXPECT_THROW(replace_file_durably(path, "new\n"), std::system_error);
    EXPECT_EQ(read_file(path), "old\n");
    // A folder that does not exist names the file in the error.
    try {
        replace_file_durably(dir / "missing" / "x.state", "text");
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("x.state.tmp"), std::string::npos) << error.what();
    }
}

TEST(ReplaceFileDurably, AReaderHoldingTheOldFileDoesNotStopTheReplacement) {
    ScratchDir dir;
    const auto path = dir / "station.state";
    replace_file_durably(path, "old\n");
    std::ifstream reader(path, std::ios::binary);  // Windows refuses some replacements then
    ASSERT_TRUE(reader);
    replace_file_durably(path, "new\n");
    EXPECT_EQ(read_file(path), "new\n");
}

}  // namespace
}  // namespace file_base
