#pragma once
// The page's files, built into the program from src/station_web/page.

#include <string_view>

namespace checkin {

struct PageFile {
    std::string_view body;
    std::string_view type;  // Content-Type
};

// nullptr for a path that names no file ("/index.html", "/station.js", ...).
const PageFile* page_file(std::string_view path);

}  // namespace checkin
