#pragma once
// This machine's name, for telling two gateways of one event apart.

#include <string>

namespace file_base {

// Empty when the system does not say.
std::string host_name();

}  // namespace file_base
