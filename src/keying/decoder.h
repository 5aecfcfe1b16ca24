#pragma once
// Turns key-down and key-up moments into elements, letters, word spaces and the erase signal,
// following the operator's own speed. The dit/dah boundary sits midway between running
// averages of the operator's dits and dahs; letter and word gaps are counted in those dits.
// Reads no clock: every time is seconds on the caller's monotonic clock. One thread only;
// callbacks run before the operation returns.

#include <functional>
#include <optional>
#include <string>

namespace cw {

class Decoder {
  public:
    static constexpr double MIN_DIT = 0.025;  // bounds of the dit average, seconds
    static constexpr double MAX_DIT = 0.5;
    static constexpr double BOUNCE = 0.012;       // shorter key-downs are contact bounce
    static constexpr double ALPHA = 0.3;          // weight of the newest element in the averages
    static constexpr std::size_t ERROR_DITS = 6;  // this many dits and nothing else: erase

    using TextFn = std::function<void(const std::string& s)>;
    using ElementFn = std::function<void(const std::string& e, double ms, double thresh)>;
    using LetterFn = std::function<void(const std::string& pattern, const std::string& ch)>;
    using EraseFn = std::function<void()>;

    explicit Decoder(double wpm = 15, double letter_factor = 2.5, double word_factor = 6.0,
                     TextFn on_text = {}, TextFn on_debug = {}, ElementFn on_element = {},
                     LetterFn on_letter = {}, EraseFn on_erase = {});

    // Restarts the speed estimate at wpm (at least 1), with the threshold at two dits.
    void set_wpm(double wpm);
    // Forgets the letter being keyed; the speed estimate and key times stay.
    void clear();
    void key_down(double t);
    void key_up(double t);
    // The key came up at t, but the element is thrown away.
    void cancel(double t);
    // Closes a letter and then a word whose gap has run out by t.
    void tick(double t);

    double wpm() const { return 1.2 / dit; }
    double threshold() const { return (dit + dah) / 2; }

    double dit = 0;  // running averages, seconds
    double dah = 0;
    double letter_factor;  // a gap longer than this many dits ends a letter
    double word_factor;    // ... and this many a word
    std::string elems;     // pattern of the letter being keyed
    std::optional<double> down_at;
    std::optional<double> last_up;
    bool space_due = false;  // a letter was decoded, so a word space may follow

    TextFn on_text;        // a letter, prosign, "[pattern]" or " "
    TextFn on_debug;       // one diagnostic line
    ElementFn on_element;  // "." or "-", key-down ms, threshold ms
    LetterFn on_letter;    // pattern and its text, "<HH>" for the erase signal
    EraseFn on_erase;

  private:
    void _emit(const std::string& s);
    // printf-style; formats only when on_debug is set.
    [[gnu::format(printf, 2, 3)]] void _dbg(const char* fmt, ...);
};

}  // namespace cw
