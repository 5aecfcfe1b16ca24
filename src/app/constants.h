/*
 * Shared constants for the window: its title, the chunk size and gap, button padding, link health
 * timing, the word-gap ratio of the decoder, the Vail hint and the log size limit.
 */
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

// The word gap factor is always the letter gap times this ratio.
inline constexpr double WORD_RATIO = 2.4;

inline constexpr std::string_view VAIL_HINT = "Vail: key anywhere while this window is active";
inline constexpr std::uintmax_t LOG_MAX = 1048576;

}  // namespace vandrel
