/*
 * Makes a new uniquely named folder under the system temporary directory: on Windows by trying
 * random names until create_directory makes one, elsewhere with mkdtemp.
 */
#include "audio/temp_folder.h"

#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <stdlib.h>
#endif

namespace cw {

std::filesystem::path make_private_temp_folder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
#ifdef _WIN32
    // Folders under the user's %TEMP% inherit that user's access rights.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / (prefix + std::to_string(random()));
        // create_directory returns false when the name already exists, so a clash moves on to the
        // next random name.
        if (fs::create_directory(dir)) return dir;
    }
    throw fs::filesystem_error("cannot make a temporary folder", base,
                               std::make_error_code(std::errc::file_exists));
#else
    // mkdtemp rewrites the six X's in place and creates the folder with owner-only permissions.
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot make a temporary folder", base,
                                   std::error_code(errno, std::generic_category()));
    }
    return pattern;
#endif
}

}  // namespace cw
