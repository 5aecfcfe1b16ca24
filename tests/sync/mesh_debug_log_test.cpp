#include "sync/mesh_debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The switch and the path are fixed for the process at first use, so this binary sets both
// before anything asks.
TEST(MeshDebugLog, JoinsPartsAndAppendsStampedLinesUnderHalvick) {
    const auto dir = std::filesystem::temp_directory_path() / "vandrel_dlog_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("APPDATA", dir.c_str(), 1);
    setenv("MESH_DEBUG", "1", 1);

    ASSERT_TRUE(mesh_sync::mesh_debug_enabled());
    EXPECT_EQ(mesh_sync::_dlog_path(), (dir / "Halvick" / "mesh_debug.log").string());

    mesh_sync::_dlog("[NET] send failed:", std::runtime_error("boom"), 42, true);

    std::ifstream file(mesh_sync::_dlog_path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string line = text.str();
    // "YYYY-MM-DD HH:MM:SS  " then the joined parts.
    ASSERT_GE(line.size(), 21u);
    EXPECT_EQ(line.substr(19, 2), "  ");
    EXPECT_EQ(line.substr(21), "[NET] send failed: boom 42 True\n");
    std::filesystem::remove_all(dir);
}
