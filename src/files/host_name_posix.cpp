/*
 * Reads the machine's name with gethostname.
 */
#include <unistd.h>

#include "files/host_name.h"

namespace file_base {

std::string host_name() {
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the result stays terminated even if the
    // name is cut short.
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

}  // namespace file_base
