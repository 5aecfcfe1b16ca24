#pragma once
// The relay-server program: the HTTP(S) front of RelayApi and the request log.

#include "server_options.h"

namespace relay {

// Serves until SIGINT or SIGTERM. The first line on standard output is "listening on
// HOST:PORT" with the real port; then one line per request. Gives the exit status.
int run_server(const ServerOptions& options);

}  // namespace relay
