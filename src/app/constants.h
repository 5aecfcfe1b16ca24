#pragma once
// Program-wide constants of the window and its settings.

#include <array>
#include <cstdint>
#include <string_view>

namespace vandrel {

inline constexpr std::string_view APP_TITLE = "Vandrel";
inline constexpr std::string_view VERSION = "0.15 - phase 2 (MeshCore link)";

inline constexpr int MAX_CHUNK = 130;
inline constexpr int CHUNK_GAP_MS = 1500;
inline constexpr int BTN_IPADY = 12;
inline constexpr int HEALTH_MS = 30000;
inline constexpr int HEALTH_FAILS = 2;

inline constexpr std::string_view LINK_OFF = "Offline (loopback)";
inline constexpr std::string_view LINK_WIFI = "MeshCore WiFi";
inline constexpr std::string_view LINK_USB = "MeshCore USB";
inline constexpr std::array<std::string_view, 3> LINKS = {LINK_OFF, LINK_WIFI, LINK_USB};

inline constexpr std::string_view RX_CLICK = "CW-Reveal on click";
inline constexpr std::string_view RX_AFTER = "CW-Reveal after RX";
inline constexpr std::string_view RX_TEXT = "Text";
inline constexpr std::string_view RX_BOTH = "Both";
inline constexpr std::array<std::string_view, 4> RX_MODES = {RX_CLICK, RX_AFTER, RX_TEXT, RX_BOTH};

struct Renamed {
    std::string_view from;
    std::string_view to;
};
// Earlier names of two receive modes, translated when settings are read.
inline constexpr std::array<Renamed, 2> RX_RENAMED = {{{"CW", RX_CLICK}, {"CW then reveal", RX_AFTER}}};

inline constexpr std::string_view KEY_VAIL = "Vail (Left Ctrl)";
inline constexpr std::string_view KEY_SPACE = "Spacebar";
inline constexpr std::string_view KEY_MOUSE = "Mouse";
inline constexpr std::array<std::string_view, 3> KEY_INPUTS = {KEY_VAIL, KEY_SPACE, KEY_MOUSE};

inline constexpr double WORD_RATIO = 2.4;
inline constexpr std::uintmax_t LOG_MAX = 1048576;

}  // namespace vandrel
