#include "sync/bib_table.h"

#include <iterator>

namespace mesh_sync {

namespace {

// The white space of Unicode (what Python's str.isspace accepts), so that a station written
// in another language counts the same bibs as blank.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the well-formed character at `pos`; a malformed byte decodes as U+FFFD, one byte long.
char32_t decode(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return c;
}

}  // namespace

std::string_view BibRow::get(std::string_view column) const {
    const auto it = columns.find(column);
    return it == columns.end() ? std::string_view{} : std::string_view{it->second};
}

void BibRow::set(std::string_view column, std::string_view value) {
    if (const auto it = columns.find(column); it != columns.end()) {
        it->second.assign(value);
    } else {
        columns.emplace(column, value);
    }
}

bool is_blank(std::string_view value) {
    for (std::size_t pos = 0; pos < value.size();) {
        if (!is_space(decode(value, pos))) return false;
    }
    return true;
}

BibTable::BibTable(const BibTable& other) : _entries(other._entries) { _reindex(); }

BibTable& BibTable::operator=(const BibTable& other) {
    if (this != &other) {
        BibTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void BibTable::_reindex() {
    _index.clear();
    for (auto it = _entries.begin(); it != _entries.end(); ++it) _index.emplace(it->first, it);
}

BibRow* BibTable::find(std::string_view bib) {
    const auto it = _index.find(bib);
    return it == _index.end() ? nullptr : &it->second->second;
}

const BibRow* BibTable::find(std::string_view bib) const {
    const auto it = _index.find(bib);
    return it == _index.end() ? nullptr : &it->second->second;
}

BibRow& BibTable::operator[](std::string_view bib) {
    if (BibRow* row = find(bib)) return *row;
    _entries.emplace_back(std::string(bib), BibRow{});
    const auto it = std::prev(_entries.end());
    _index.emplace(it->first, it);
    return it->second;
}

bool BibTable::erase(std::string_view bib) {
    const auto it = _index.find(bib);
    if (it == _index.end()) return false;
    const auto entry = it->second;
    _index.erase(it);
    _entries.erase(entry);
    return true;
}

}  // namespace mesh_sync
