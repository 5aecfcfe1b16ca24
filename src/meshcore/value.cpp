/*
 * Stores records as key-value pairs in insertion order and prints any Value the way Python's repr
 * would. Printer is the visitor that repr applies to the variant. Lists and records recurse
 * through repr, and reals go through repr_real.
 */
#include "meshcore/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/quote.h"

namespace meshcore {

// The search by key is linear. An existing key keeps its place and takes the new value; a new key
// goes at the end.
void Record::set(std::string key, Value value) {
    auto it = std::find_if(_items.begin(), _items.end(),
                           [&](const Item& item) { return item.first == key; });
    if (it != _items.end()) {
        it->second = std::move(value);
    } else {
        _items.emplace_back(std::move(key), std::move(value));
    }
}

const Value* Record::find(std::string_view key) const {
    for (const auto& [name, value] : _items) {
        if (name == key) return &value;
    }
    return nullptr;
}

// The pairs are compared in order, so the same contents set in a different order compare unequal.
bool Record::operator==(const Record& other) const { return _items == other._items; }

namespace {

// Shortest round-trip digits; positional from 1e-4 up to 1e16, with ".0" on whole values,
// else "1.5e-05" / "1e+16" as Python writes them, so every value reads back as a real.
std::string repr_real(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific format with no precision gives the shortest digits that read back to d, e.g.
    // "1.2345e+03" for 1234.5.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, ec == std::errc() ? end : buf);
    std::string out;
    if (sci.starts_with('-')) {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_at = sci.find('e');
    std::string digits(sci.substr(0, e_at));
    std::erase(digits, '.');
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is parsed with the
    // number.
    std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    const auto count = static_cast<int>(digits.size());
    // Outside the positional range, the value keeps the e form with a signed exponent of at least
    // two digits, so 1e-05 prints as "1e-05".
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + tail;
    }
    // Zeros are padded after the point: 1.5e-04 gives "0.00015".
    if (exponent < 0)
        return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // Whole values get zeros up to the units place and then ".0": 1e+02 gives "100.0".
    if (count <= exponent + 1) {
        return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') +
               ".0";
    }
    // Otherwise the point goes after exponent+1 digits: digits 12345 with exponent 3 give
    // "1234.5".
    return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
}

struct Printer {
    std::string operator()(std::nullptr_t) const { return "None"; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return repr_real(d); }
    std::string operator()(const std::string& s) const { return quote(s); }
    std::string operator()(const Bytes& b) const { return text_base::quote_bytes(b); }
    std::string operator()(const List& list) const {
        std::string out = "[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out += ", ";
            out += repr(list[i]);
        }
        return out + "]";
    }
    std::string operator()(const Record& record) const {
        std::string out = "{";
        bool first = true;
        // Keys print in the record's insertion order, each as quote(key), a colon and repr(value).
        for (const auto& [key, value] : record) {
            if (!first) out += ", ";
            first = false;
            out += quote(key) + ": " + repr(value);
        }
        return out + "}";
    }
};

}  // namespace

std::string repr(const Value& value) { return std::visit(Printer{}, value.data()); }

}  // namespace meshcore
