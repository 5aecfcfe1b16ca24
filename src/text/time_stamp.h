#pragma once
// The local time as "YYYY-MM-DD HH:MM:SS", the stamp of every log line.

#include <ctime>
#include <string>

namespace text_base {

std::string local_stamp(std::time_t when);
std::string local_stamp();  // now

}  // namespace text_base
