#pragma once
// Event payloads: an ordered record of typed values, printable the way the logs show them.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "text/quote.h"

namespace meshcore {

using Bytes = std::vector<std::uint8_t>;

class Value;
using List = std::vector<Value>;

// Keys keep the order in which they were first set.
class Record {
public:
    using Item = std::pair<std::string, Value>;

    // Replaces the value of an existing key in place, else appends the key.
    void set(std::string key, Value value);
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under key when it holds a T, else nullptr.
    template <class T>
    const T* get(std::string_view key) const;

    std::vector<Item>::const_iterator begin() const;
    std::vector<Item>::const_iterator end() const;
    std::size_t size() const;
    bool empty() const;
    bool operator==(const Record& other) const;

private:
    std::vector<Item> _items;
};

class Value {
public:
    using Data =
        std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Bytes, List, Record>;

    Value() : _data(nullptr) {}
    Value(std::nullptr_t) : _data(nullptr) {}
    Value(bool b) : _data(b) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) Value(I i) : _data(static_cast<std::int64_t>(i)) {}
    Value(double d) : _data(d) {}
    Value(std::string s) : _data(std::move(s)) {}
    Value(std::string_view s) : _data(std::string(s)) {}
    Value(const char* s) : _data(std::string(s)) {}
    Value(Bytes b) : _data(std::move(b)) {}
    Value(List l) : _data(std::move(l)) {}
    Value(Record r) : _data(std::move(r)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(_data);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&_data);
    }
    const Data& data() const { return _data; }
    bool operator==(const Value& other) const { return _data == other._data; }

private:
    Data _data;
};

// Defined here, where Value is complete.
inline std::vector<Record::Item>::const_iterator Record::begin() const { return _items.begin(); }
inline std::vector<Record::Item>::const_iterator Record::end() const { return _items.end(); }
inline std::size_t Record::size() const { return _items.size(); }
inline bool Record::empty() const { return _items.empty(); }

template <class T>
const T* Record::get(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->get<T>() : nullptr;
}

// The printable dump used in logs: 'text', b'bytes', 7.25, True, None, [a, b], {'key': value}.
std::string repr(const Value& value);
using text_base::quote;

}  // namespace meshcore
