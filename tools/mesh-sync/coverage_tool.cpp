#include "coverage_tool.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sync/coverage_report.h"

namespace mesh_sync::tool {

int _coverage(const Command& command) {
    std::ifstream file(command.log_path, std::ios::binary);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    if (!file || file.bad()) {
        std::cerr << "mesh-sync: cannot read the routing log " << command.log_path << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << build_coverage_report(text.str(), command.source.value_or(command.log_path),
                                       command.tents, command.station)
              << "\n";
    return 0;
}

}  // namespace mesh_sync::tool
