#pragma once
// A gateway at the finish: every line heard on the mesh goes to the relay and every line from
// the relay onto the mesh, each once, until Ctrl-C.

#include "command_line.h"
#include "interrupt_wait.h"

namespace mesh_sync::tool {

// 0 after Ctrl-C; 1 when either side cannot start.
int run_gateway(const Command& command, InterruptWait& interrupt);

}  // namespace mesh_sync::tool
