// Windows: no libcurl, so the relay and MeshChat transports are not part of the Windows build;
// starting one says so instead of failing on every request.
#include "transports/http_client.h"

namespace mesh_sync {

std::string http_fetch(const HttpRequest&) {
    throw HttpError("the relay and MeshChat transports are not part of the Windows build");
}

}  // namespace mesh_sync
