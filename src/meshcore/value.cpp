#include "meshcore/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace meshcore {

void Record::set(std::string key, Value value) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const Item& item) { return item.first == key; });
    if (it != items_.end()) {
        it->second = std::move(value);
    } else {
        items_.emplace_back(std::move(key), std::move(value));
    }
}

const Value* Record::find(std::string_view key) const {
    for (const auto& [name, value] : items_) {
        if (name == key) return &value;
    }
    return nullptr;
}

bool Record::operator==(const Record& other) const { return items_ == other.items_; }

namespace {

void append_escaped(std::string& out, unsigned char c, char quote_char) {
    switch (c) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c == static_cast<unsigned char>(quote_char)) {
        out += '\\';
        out += quote_char;
    } else if (c < 0x20 || c == 0x7f) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    } else {
        out += static_cast<char>(c);
    }
}

std::string repr_bytes(const Bytes& bytes) {
    std::string out = "b'";
    for (std::uint8_t b : bytes) {
        if (b >= 0x80) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        } else {
            append_escaped(out, b, '\'');
        }
    }
    return out + "'";
}

// Shortest round-trip digits; positional from 1e-4 up to 1e16, with ".0" on whole values,
// else "1.5e-05" / "1e+16" as Python writes them, so every value reads back as a real.
std::string repr_real(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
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
    std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    const auto count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + tail;
    }
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    if (count <= exponent + 1) {
        return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') + ".0";
    }
    return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
}

struct Printer {
    std::string operator()(std::nullptr_t) const { return "None"; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return repr_real(d); }
    std::string operator()(const std::string& s) const { return quote(s); }
    std::string operator()(const Bytes& b) const { return repr_bytes(b); }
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
        for (const auto& [key, value] : record) {
            if (!first) out += ", ";
            first = false;
            out += quote(key) + ": " + repr(value);
        }
        return out + "}";
    }
};

}  // namespace

std::string quote(std::string_view text) {
    // Double quotes spare the escape when only the apostrophe occurs.
    const bool apostrophe = text.find('\'') != std::string_view::npos;
    const char quote_char = apostrophe && text.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out(1, quote_char);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // C1 controls, U+0085 among them
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", next);
            out += buf;
            ++i;
        } else if (text.substr(i).starts_with("\u2028") || text.substr(i).starts_with("\u2029")) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";  // line and paragraph separators
            i += 2;
        } else {
            append_escaped(out, c, quote_char);
        }
    }
    return out + quote_char;
}

std::string repr(const Value& value) { return std::visit(Printer{}, value.data()); }

}  // namespace meshcore
