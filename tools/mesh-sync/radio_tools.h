#pragma once
// The two modes that drive a MeshCore radio on a serial port, over Bluetooth LE ("ble:NAME")
// or TCP ("tcp:HOST:PORT"). Both run until Ctrl-C, reconnecting a lost radio, then stop the
// radio and return 0; a failed first connect returns 1.

#include <filesystem>
#include <string>

namespace mesh_sync::tool {

// "--radio": a check-in ping every 5 s (or only listening), printing every sync line heard;
// with a routing-log path, capture runs from the connect until Ctrl-C.
int _radiotest(const std::string& port, int channel, bool listen_only,
               const std::string& route_log = {});

// "--bridge": copies lines between the radio and a bus file, so an app in bus-file mode on
// this machine reaches the radio without opening the serial port itself.
int _radiobridge(const std::string& port, int channel, const std::filesystem::path& bus_path);

}  // namespace mesh_sync::tool
