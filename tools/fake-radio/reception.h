#pragma once

#include "meshcore/value.h"

namespace fake_radio {

// One copy of a packet as a radio's receiver hears it.
struct Reception {
    meshcore::Bytes packet;
    double snr = 0;
    int rssi = 0;
};

}  // namespace fake_radio
