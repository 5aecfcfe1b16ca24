/*
 * Finds the name a gateway goes by: the --name given, else the first line of a file kept under the
 * state directory, else a new random name that is written to that file. The file name comes from
 * the gateway's mesh side, so each radio port and channel, bus file or UDP port keeps its own
 * identity. When the name cannot be kept, gateway_identity still returns a fresh name, with the
 * reason in the second field.
 */
#include "gateway_identity.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "command_line.h"
#include "files/host_name.h"
#include "text/strings.h"

namespace mesh_sync::tool {

namespace {

std::string host_name() {
    const std::string host = file_base::host_name();
    return host.empty() ? "host" : host;
}

std::filesystem::path state_home() {
    // XDG_STATE_HOME when it is set and not empty, else HOME/.local/state, else /tmp/.local/state.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" /
           "state";
}

// A file name from the mesh side: letters, digits, '.' and '-' kept, the rest '_'.
std::string file_safe(std::string text) {
    for (char& c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!keep) c = '_';
    }
    return text;
}

std::string mesh_side(const Command& command) {
    switch (command.link) {
        case Link::radio:
            return "radio-" + command.port + "-" + std::to_string(command.channel);
        case Link::bus:
            // An absolute path, so the same bus file reached through different relative paths
            // keeps one identity.
            return "bus-" + std::filesystem::absolute(command.bus_path).string();
        case Link::udp:
            return "udp-" + command.udp_port;
        default:
            return "mesh";
    }
}

std::string new_identity(const std::string& host, const std::function<unsigned()>& random) {
    char suffix[8];
    // The low 16 bits as four hex digits: 0x1234abcd gives "abcd". suffix holds those four digits
    // and the NUL.
    std::snprintf(suffix, sizeof suffix, "%04x", random() & 0xFFFFu);
    return "gateway-" + host + "-" + suffix;
}

}  // namespace

std::filesystem::path identity_file(const Command& command, const std::filesystem::path& home) {
    // A radio on COM5, channel 1, gives "gateway-radio-COM5-1.id"; '/' and ':' in a port or bus
    // path become '_'.
    return home / "mesh-sync" / ("gateway-" + file_safe(mesh_side(command)) + ".id");
}

std::string kept_identity(const std::filesystem::path& file, const std::string& host,
                          const std::function<unsigned()>& random) {
    // The trimmed first line of an existing file wins; a missing file or a blank line falls
    // through to a new name.
    if (std::ifstream in(file); in) {
        std::string name;
        std::getline(in, name);
        if (const auto kept = text_base::trim(name); !kept.empty()) return std::string(kept);
    }
    const std::string name = new_identity(host, random);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);  // "\n" on Windows too
    out << name << "\n";
    out.flush();
    // A failed write throws, and so can create_directories, so that gateway_identity can fall back
    // to a name that is not kept.
    if (!out) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot write " + file.string());
    }
    return name;
}

GatewayIdentity gateway_identity(const Command& command) {
    if (!command.name.empty()) return {command.name, {}};
    std::random_device device;
    const auto random = [&device] { return static_cast<unsigned>(device()); };
    const auto file = identity_file(command, state_home());
    try {
        return {kept_identity(file, host_name(), random), {}};
    } catch (const std::exception& error) {
        return {new_identity(host_name(), random),
                std::string("the gateway's name is not kept for the next start: ") + error.what()};
    }
}

}  // namespace mesh_sync::tool
