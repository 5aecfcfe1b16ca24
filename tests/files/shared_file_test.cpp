/*
 * Tests SharedFile through several handles on one path. Appends from separate handles and threads
 * must land whole at the end, and reads by offset return bytes only up to the end. A file moved in
 * over the path must report a different identity. A missing file is an empty result when opening
 * to read, but an exception when appending in a missing folder.
 */
#include "files/shared_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace file_base {
namespace {

// The buffer is sized from size(), taken as 0 when unknown, and trimmed to the count read_at
// actually returned.
std::string read_all(const SharedFile& file) {
    std::string text(static_cast<std::size_t>(file.size().value_or(0)), '\0');
    text.resize(file.read_at(text.data(), text.size(), 0));
    return text;
}

TEST(SharedFile, AppendsLandAtTheEndAndReadBackByOffset) {
    ScratchDir dir;
    const auto path = dir / "bus.log";
    EXPECT_FALSE(SharedFile::open_read(path));  // missing: nothing, no error
    auto writer = SharedFile::open_append(path);
    auto other = SharedFile::open_append(path);
    writer.append("one\n");
    other.append("two\n");
    writer.append("three\n");
    const auto reader = SharedFile::open_read(path);
    ASSERT_TRUE(reader);
    // The three appends are 4, 4 and 6 bytes: 14 in all.
    EXPECT_EQ(reader->size(), 14u);
    EXPECT_EQ(read_all(*reader), "one\ntwo\nthree\n");
    char part[16] = {};
    // Offset 4 skips "one\n", so only 10 bytes are left of the 16 asked for.
    EXPECT_EQ(reader->read_at(part, sizeof part, 4), 10u);  // fewer only at the end
    EXPECT_EQ(std::string(part, 10), "two\nthree\n");
    // An offset past the end reads nothing and does not fail.
    EXPECT_EQ(reader->read_at(part, sizeof part, 100), 0u);
}

TEST(SharedFile, LinesOfSeveralWritersNeverInterleave) {
    ScratchDir dir;
    const auto path = dir / "bus.log";
    const std::string a_line = std::string(300, 'a') + "\n";
    const std::string b_line = std::string(300, 'b') + "\n";
    std::vector<std::thread> writers;
    for (const std::string* line : {&a_line, &b_line}) {
        writers.emplace_back([&path, line] {
            auto file = SharedFile::open_append(path);
            for (int i = 0; i < 200; ++i) file.append(*line);
        });
    }
    for (auto& writer : writers) writer.join();
    const std::string text = read_all(*SharedFile::open_read(path));
    // 2 writers × 200 lines of 301 bytes. Each 301-byte slot must hold one whole line.
    ASSERT_EQ(text.size(), 400 * a_line.size());
    for (std::size_t at = 0; at < text.size(); at += a_line.size()) {
        const std::string line = text.substr(at, a_line.size());
        ASSERT_TRUE(line == a_line || line == b_line) << "torn line at " << at;
    }
}

TEST(SharedFile, AReplacedFileHasAnotherIdentity) {
    ScratchDir dir;
    const auto path = dir / "bus.log";
    SharedFile::open_append(path).append("old\n");
    const auto before = SharedFile::open_read(path)->identity();
    ASSERT_TRUE(before);
    EXPECT_EQ(SharedFile::open_read(path)->identity(), before);  // same file, same identity
    // Another file made, then moved over the first one, as an editor saving it would.
    SharedFile::open_append(dir / "new.log").append("new\n");
    std::filesystem::rename(dir / "new.log", path);
    // The path now names a different file, so its identity differs even though the path is the
    // same.
    EXPECT_NE(SharedFile::open_read(path)->identity(), before);
}

TEST(SharedFile, AFolderThatCannotHoldItIsAnError) {
    ScratchDir dir;
    EXPECT_THROW(SharedFile::open_append(dir / "missing" / "bus.log"), std::system_error);
}

}  // namespace
}  // namespace file_base
