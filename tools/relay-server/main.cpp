// relay-server: the relay that CellTransport stations post to and poll.
#include <cstdio>

#include "relay_server.h"

int main(int argc, char** argv) {
    const auto parsed = relay::parse_options(argc, argv);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        if (!problem->empty()) std::fprintf(stderr, "relay-server: %s\n", problem->c_str());
        std::fputs(relay::USAGE, problem->empty() ? stdout : stderr);
        return problem->empty() ? 0 : 2;
    }
    return relay::run_server(std::get<relay::ServerOptions>(parsed));
}
