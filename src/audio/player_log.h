#pragma once

#include <string>

namespace cw {

// One diagnostic line to standard output, written whole even when threads race.
void player_log(const std::string& line);

}  // namespace cw
