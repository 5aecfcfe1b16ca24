#pragma once
// A key worked from inside the audio callback, so that what it keys lasts an exact number of
// samples whatever the other threads are doing (a paddle keyer). The stream asks it, block by
// block, whether the key is down at each sample.

#include <cstdint>
#include <span>

namespace cw {

class BlockKeying {
public:
    virtual ~BlockKeying() = default;
    // Audio thread, once per block before its samples are made: down[k] for the sample at
    // tick first + k, ticks counting samples since the stream began. No lock, no allocation.
    virtual void key_block(std::int64_t first, std::span<bool> down) noexcept = 0;
};

}  // namespace cw
