#pragma once
// JSON writer for described types: keys in declaration order, every key written (absent values
// as null), union tags first, enumerations by wire name, non-finite numbers as null.
//
//   std::string text = zarvo::wire::to_json(settings);                  // compact
//   std::string file = zarvo::wire::to_json(settings, {.pretty = true});  // two-space indented

#include "wire/descriptor.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::wire {

struct WriteOptions {
    // Two-space indentation, one value per line.
    bool pretty = false;
    // Invalid UTF-8 in a string fails the write (WriteError naming the field) instead of being
    // replaced by U+FFFD; for answers whose contract says they fail on such text.
    bool fail_on_invalid_utf8 = false;
};

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The token-level writer under to_json; usable directly for hand-built JSON.
class JsonWriter {
public:
    explicit JsonWriter(WriteOptions options = {});

    void null();
    void boolean(bool v);
    void integer(std::int64_t v);
    void integer(std::uint64_t v);
    void number(double v);
    void string(std::string_view v);
    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();
    // A free-form value; object keys are written in sorted order so the output is stable.
    void json(const JsonValue& v);

    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline_indent(std::size_t depth);
    void close(char bracket);

    WriteOptions options_;
    std::string out_;
    std::string field_;
    struct Level {
        bool object;
        bool empty;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// Appends the JSON string literal for `text` (quotes included); runs that need no escape are
// copied whole. Returns false, appending nothing, when `text` is not valid UTF-8 and
// `replace_invalid` is false.
bool append_json_string(std::string& out, std::string_view text, bool replace_invalid);

// Shortest round-trip form of a finite double, with ".0" added to whole numbers ("5.0").
std::string format_double(double v);

template <class T>
void write_value(JsonWriter& w, const T& v);

template <class T, class... F>
void write_fields(JsonWriter& w, const RecordDesc<T, F...>& desc, const T& obj) {
    for_each_field(desc, [&](const auto& f) {
        w.key(f.name);
        write_value(w, obj.*(f.member));
    });
}

template <class T>
void write_value(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (WireInteger<T>) {
        if constexpr (std::is_signed_v<T>) {
            w.integer(static_cast<std::int64_t>(v));
        } else {
            w.integer(static_cast<std::uint64_t>(v));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        w.number(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(v);
    } else if constexpr (is_optional<T>::value) {
        if (v) {
            write_value(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (is_vector<T>::value) {
        w.begin_array();
        for (const auto& item : v) write_value(w, item);
        w.end_array();
    } else if constexpr (is_text_map<T>::value) {
        w.begin_object();
        for (const auto& [key, item] : v) {
            w.key(key);
            write_value(w, item);
        }
        w.end_object();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        w.json(v);
    } else if constexpr (WireRecord<T>) {
        w.begin_object();
        write_fields(w, Wire<T>::describe(), v);
        w.end_object();
    } else if constexpr (WireAdjacent<T>) {
        w.begin_object();
        write_fields(w, Wire<T>::describe().as_record, v);
        w.end_object();
    } else if constexpr (WireEnum<T>) {
        w.string(enum_wire_name(v));
    } else if constexpr (WireUnion<T>) {
        constexpr auto desc = Wire<T>::describe();
        std::visit(
            [&](const auto& alt) {
                using R = std::remove_cvref_t<decltype(alt)>;
                w.begin_object();
                w.key(desc.tag);
                w.string(std::get<Alternative<R>>(desc.alternatives).wire);
                write_fields(w, Wire<R>::describe(), alt);
                w.end_object();
            },
            v);
    } else {
        static_assert(sizeof(T) == 0, "type has no wire form: describe it with Wire<T>");
    }
}

template <class T>
std::string to_json(const T& value, WriteOptions options = {}) {
    JsonWriter w(options);
    write_value(w, value);
    return w.take();
}

}  // namespace zarvo::wire
