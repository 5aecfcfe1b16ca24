#pragma once
// Diagnostic lines: one line on standard output, which the windowed build logs.

#include <string_view>

namespace vandrel {

void diag(std::string_view line);

}  // namespace vandrel
