// Windows: the simulator window needs Qt, which the Windows build does not have.
#include <iostream>

#include "sim_mode.h"

namespace mesh_sync::tool {

int _sim(const std::filesystem::path&, int, char**) {
    std::cerr << "mesh-sync: the simulator window is not part of the Windows build; run two "
                 "stations on one --bus file instead\n";
    return 2;
}

}  // namespace mesh_sync::tool
