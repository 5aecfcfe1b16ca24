// tokenize takes any bytes: every word it returns is non-empty and every pattern is a
// non-empty string of dits and dahs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cw/morse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const cw::Word& word : cw::tokenize(text)) {
        if (word.empty()) std::abort();
        for (const cw::Pattern& pattern : word) {
            if (pattern.empty() || pattern.find_first_not_of(".-") != cw::Pattern::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
