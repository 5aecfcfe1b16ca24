#include "meshcore/value.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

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

std::string repr_real(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, ec == std::errc() ? end : buf);
    if (out == "inf") return "inf";
    if (out == "-inf") return "-inf";
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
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
    std::string out = "'";
    for (char c : text) append_escaped(out, static_cast<unsigned char>(c), '\'');
    return out + "'";
}

std::string repr(const Value& value) { return std::visit(Printer{}, value.data()); }

}  // namespace meshcore
