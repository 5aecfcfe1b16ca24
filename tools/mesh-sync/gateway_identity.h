#pragma once
// The name a gateway posts under. The relay never hands a poster its own lines, so two
// gateways of one event under one name (two on one machine, or two Raspberry Pis left with the
// default host name) would never pass each other's lines. The default is the host name and a
// random suffix, made once and kept in a small file per mesh side, so that the name stays the
// same over restarts and differs between gateways without the organiser's help.

#include <filesystem>
#include <functional>
#include <string>

namespace mesh_sync::tool {

struct Command;

// The gateway's name: --name when given, else the kept one (made and kept on first use). A
// folder that cannot keep it gives a fresh name for this run, said as `note`.
struct GatewayIdentity {
    std::string name;
    std::string note;  // "" when all went well
};
GatewayIdentity gateway_identity(const Command& command);

// The file that keeps the name of the gateway on this mesh side, under `state_home`
// (XDG_STATE_HOME, else ~/.local/state): mesh-sync/gateway-<mesh side>.id.
std::filesystem::path identity_file(const Command& command,
                                    const std::filesystem::path& state_home);

// The name in `file`, or a new one ("gateway-" host "-" four hex digits from `random`) written
// there first. Throws std::system_error when the file can be neither read nor written.
std::string kept_identity(const std::filesystem::path& file, const std::string& host,
                          const std::function<unsigned()>& random);

}  // namespace mesh_sync::tool
