#pragma once
// The two receivers under comparison behind one face, and the loop that keys them: the same
// key moments, and a poll every 20 ms while the key rests, as the window's pump does.

#include <cstdint>
#include <memory>
#include <vector>

#include "fist.h"
#include "keying/decoder.h"
#include "score.h"

namespace cw_bench {

class Receiver {
public:
    virtual ~Receiver() = default;
    virtual void key_down(std::int64_t us) = 0;
    virtual void key_up(std::int64_t us) = 0;
    virtual void tick(std::int64_t us) = 0;

    Printed printed;
    int erase_signals = 0;
};

class DecoderReceiver : public Receiver {
public:
    explicit DecoderReceiver(double wpm);
    void key_down(std::int64_t us) override { _dec.key_down(us * 1e-6); }
    void key_up(std::int64_t us) override { _dec.key_up(us * 1e-6); }
    void tick(std::int64_t us) override { _dec.tick(us * 1e-6); }

private:
    cw::Decoder _dec;
};

// libcw's adaptive receiver (one per process: libcw keeps it in global state). Its patterns
// are looked up in DECODE, so both receivers share one table and differ only in timing.
class LibcwReceiver : public Receiver {
public:
    explicit LibcwReceiver(int wpm);
    void key_down(std::int64_t us) override;
    void key_up(std::int64_t us) override;
    void tick(std::int64_t us) override;

private:
    bool _letter_printed = false;  // printed, waiting to see whether a word space follows
};

void key(Receiver& receiver, const std::vector<KeyEvent>& events);

}  // namespace cw_bench
