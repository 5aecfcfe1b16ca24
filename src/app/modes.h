#pragma once
// The window's choices as values. Each text below is both what the choice box shows and
// what config.json stores; nothing else compares these texts.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vandrel {

// Bluetooth came last: an older version reading it from config.json falls back to Offline.
enum class LinkKind { Offline, WiFi, Usb, Bluetooth };
enum class RxMode { RevealOnClick, RevealAfterRx, Text, Both };
enum class KeyInput { Vail, Spacebar, Mouse };
enum class KeyerChoice { Straight, IambicA, IambicB, Ultimatic, SingleLever, Bug };

// In choice-box order, indexed by the enum's value.
inline constexpr std::array<std::string_view, 4> LINK_TEXTS = {
    "Offline (loopback)", "MeshCore WiFi", "MeshCore USB", "MeshCore Bluetooth"};
inline constexpr std::array<std::string_view, 4> RX_MODE_TEXTS = {
    "CW-Reveal on click", "CW-Reveal after RX", "Text", "Both"};
inline constexpr std::array<std::string_view, 3> KEY_INPUT_TEXTS = {"Vail (Left Ctrl)", "Spacebar",
                                                                    "Mouse"};
inline constexpr std::array<std::string_view, 6> KEYER_TEXTS = {
    "Straight key", "Iambic A", "Iambic B", "Ultimatic", "Single lever", "Bug"};

template <class Mode>
constexpr const auto& mode_texts() {
    if constexpr (std::is_same_v<Mode, LinkKind>) {
        return LINK_TEXTS;
    } else if constexpr (std::is_same_v<Mode, RxMode>) {
        return RX_MODE_TEXTS;
    } else if constexpr (std::is_same_v<Mode, KeyInput>) {
        return KEY_INPUT_TEXTS;
    } else {
        static_assert(std::is_same_v<Mode, KeyerChoice>);
        return KEYER_TEXTS;
    }
}

template <class Mode>
constexpr std::string_view mode_text(Mode mode) {
    return mode_texts<Mode>()[static_cast<std::size_t>(mode)];
}

// The choice a text names; nothing for an unknown text.
template <class Mode>
constexpr std::optional<Mode> mode_from_text(std::string_view text) {
    const auto& texts = mode_texts<Mode>();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<Mode>(i);
    }
    return std::nullopt;
}

}  // namespace vandrel
