#pragma once
// How the window reads the settings record into its controls and the controls back into
// the record: translation of stored values, number parsing, clamping and rounding.

#include <string>
#include <string_view>

#include "app/modes.h"
#include "app/settings.h"

namespace vandrel {

// The text as a real number (blanks around it allowed) limited to lo..hi, unrounded;
// `def` itself, unclamped, when the text is no finite number.
double _num(std::string_view text, double def, double lo, double hi);

// To one decimal place, from the exact binary value; exact ties go to the even tenth.
double round_tenth(double value);

// The texts and states of the window's controls, as the operator left them.
struct ControlValues {
    std::string callsign, wpm, fwpm, tone, volume, letter_gap;
    RxMode rx_mode = RxMode::Both;
    KeyInput key_input = KeyInput::Vail;
    KeyerChoice keyer = KeyerChoice::Straight;
    bool paddles_swapped = false;
    LinkKind link = LinkKind::Offline;
    std::string link_addr, channel;
    bool debug = false;
    bool timing_bar = true;
};

// Writes every known key from the controls, clamped and rounded.
void apply_controls(Settings& cfg, const ControlValues& controls);

// What each control shows at start.
ControlValues shown_values(const Settings& cfg);

// A stored value read as a real number (a number, or text holding one), else `fallback`.
double stored_number(const Settings& cfg, const char* key, double fallback);

// The stored speed and letter gap held to the ranges a change is held to, for the decoder.
double stored_wpm(const Settings& cfg);
double stored_letter_gap(const Settings& cfg);

}  // namespace vandrel
