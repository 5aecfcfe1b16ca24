#include "files/durable_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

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

TEST(ReplaceFileDurably, AReaderThatLetsGoSoonDoesNotStopTheReplacement) {
    ScratchDir dir;
    const auto path = dir / "station.state";
    replace_file_durably(path, "old\n");
    // Windows refuses to replace a file another program has open (a virus scanner does that).
    auto reader = std::make_unique<std::ifstream>(path, std::ios::binary);
    ASSERT_TRUE(*reader);
    std::thread letting_go([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.reset();
    });
    replace_file_durably(path, "new\n");
    letting_go.join();
    EXPECT_EQ(read_file(path), "new\n");
}

}  // namespace
}  // namespace file_base
