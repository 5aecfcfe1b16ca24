#pragma once
// The sidetone's pitch grid and its one-stretch sine table.

#include <vector>

namespace cw {

// The nearest multiple of 5 Hz (halfway goes to the even neighbour), at least 100 Hz.
double snap_pitch(double freq);

// One sidetone stretch: int(0.2 * rate) sine values of a pitch on the 5 Hz grid. 0.2 s holds
// a whole number of cycles at any such pitch, so the table repeats without a seam.
struct ToneTable {
    double freq;
    std::vector<double> values;
};

ToneTable make_tone_table(double pitch, int rate);

}  // namespace cw
