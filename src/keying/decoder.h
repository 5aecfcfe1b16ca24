#pragma once
// Turns key-down and key-up moments into elements, letters, word spaces and the erase signal,
// following the operator's own speed. The dit/dah boundary sits at the geometric mean of
// running averages of the operator's dits and dahs. Letter and word gaps are counted in a
// slower average of the dit and of the gaps inside letters, so one rushed dit does not move
// them. When the last few key-downs and gaps fall into two groups that the boundary does not
// separate, the operator has changed speed: both averages restart from the two groups and the
// letter being keyed is read again at the new speed.
// Reads no clock: every time is seconds on the caller's monotonic clock. One thread only;
// callbacks run before the operation returns.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cw {

struct TwoClusters;

class Decoder {
public:
    static constexpr double MIN_DIT = 0.025;  // bounds of the dit averages, seconds
    static constexpr double MAX_DIT = 0.5;
    static constexpr double BOUNCE = 0.012;       // shorter key-downs are contact bounce
    static constexpr double ALPHA = 0.3;          // weight of the newest element in the averages
    static constexpr double GAP_ALPHA = 0.1;      // ... in the slower dit that times the gaps
    static constexpr std::size_t ERROR_DITS = 6;  // this many dits and nothing else: erase
    // The gap limits are this share of the factors: the default 2.5 and 6.0 dits end a letter
    // after 2 and a word after 4.8, midway between the gaps they tell apart.
    static constexpr double GAP_SCALE = 0.8;
    static constexpr std::size_t RECENT = 10;  // key-downs and gaps looked at for a speed change
    // A speed change shows as two groups whose means differ at least STEP_RATIO times and that
    // hold at least STEP_SEPARATION of the variance between them; a rough fist's stray short
    // elements do not.
    static constexpr double STEP_RATIO = 2.4;
    static constexpr double STEP_SEPARATION = 0.9;

    using TextFn = std::function<void(const std::string& s)>;
    using ElementFn = std::function<void(const std::string& e, double ms, double thresh)>;
    using LetterFn = std::function<void(const std::string& pattern, const std::string& ch)>;
    using EraseFn = std::function<void()>;

    explicit Decoder(double wpm = 15, double letter_factor = 2.5, double word_factor = 6.0,
                     TextFn on_text = {}, TextFn on_debug = {}, ElementFn on_element = {},
                     LetterFn on_letter = {}, EraseFn on_erase = {});

    // Restarts the speed estimate at wpm (at least 1), with the threshold at sqrt(3) dits.
    void set_wpm(double wpm);
    // Forgets the letter being keyed; the speed estimate and key times stay.
    void clear();
    void key_down(double t);
    void key_up(double t);
    // The key came up at t, but the element is thrown away.
    void cancel(double t);
    // An element a paddle keyer made, from its key-down to its key-up: its kind is known, and
    // the speed estimate stays where set_wpm put it, so gaps are judged at the keyer's speed.
    void keyed(char element, double down, double up);
    // Closes a letter and then a word whose gap has run out by t.
    void tick(double t);

    double wpm() const { return 1.2 / dit; }
    double threshold() const;
    double letter_limit() const { return GAP_SCALE * letter_factor * gap_dit; }
    double word_limit() const { return GAP_SCALE * word_factor * gap_dit; }

    double dit = 0;  // running averages, seconds
    double dah = 0;
    double gap_dit = 0;    // slower average of dits and gaps inside letters
    double letter_factor;  // with GAP_SCALE, how many gap_dits end a letter
    double word_factor;    // ... and a word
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
    struct Mark {
        double gap_before;  // from the previous release; 0 for a letter's first element
        double length;
    };
    struct Interval {
        double length;
        bool mark;  // a key-down; otherwise a gap inside a letter
    };

    void _add(const Mark& mark);
    void _follow_speed_change();
    void _restart_speed(const TwoClusters& groups);
    void _reread_letter();
    bool _follow_speed_up();
    void _learn(char element, double d);
    void _end_letter();
    void _end_word();
    void _emit(const std::string& s);
    // printf-style; formats only when on_debug is set.
    [[gnu::format(printf, 2, 3)]] void _dbg(const char* fmt, ...);

    std::vector<Mark> _letter;     // the key-downs of elems, for reading it again
    std::deque<Interval> _recent;  // newest last
};

}  // namespace cw
