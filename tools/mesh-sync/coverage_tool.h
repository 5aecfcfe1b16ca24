#pragma once
// "--coverage": prints the coverage report of a routing-log capture.

#include "command_line.h"

namespace mesh_sync::tool {

// 0 with the report on standard output; 1 when the log cannot be read.
int coverage_command(const Command& command);

}  // namespace mesh_sync::tool
