#pragma once
// Strict reader for described types, with serde_json's messages:
//   unknown keys are skipped; a missing nullable field reads as none; a defaulted field may be
//   missing (it keeps the struct's initial value) but null for it is an error; any other missing
//   field fails naming the first one in declaration order; a repeated field fails; enumerations
//   need a wire name exactly; a JSON array of the field values in declaration order stands for a
//   record (trailing defaulted fields may be left out); integers must fit their width exactly.
//
//   auto settings = zarvo::wire::from_json<LspSettings>(file_text);   // text form
//   auto request = zarvo::wire::from_value<LspAcquireRequest>(args.at("request"));  // value form
//
// Both throw ReadError. Text-form messages end with " at line L column C".

#include "wire/descriptor.hpp"
#include "wire/parse_tree.hpp"

#include <limits>
#include <string>
#include <string_view>

namespace zarvo::wire {

enum class ReadForm { text, value };

// Whether a form can see a key given twice in one object: an already-parsed value kept only the
// last one, so the value form reads it without complaint.
constexpr bool detects_duplicate_keys(ReadForm form) { return form == ReadForm::text; }

namespace read_detail {

[[noreturn]] void fail(std::string message, const Position& at);
[[noreturn]] void invalid_type(const Node& node, std::string_view expected);
[[noreturn]] void invalid_value(const Node& node, std::string_view expected);
[[noreturn]] void invalid_length(std::size_t length, std::string_view expected, const Position& at);
[[noreturn]] void missing_field(std::string_view name, const Position& at);
[[noreturn]] void duplicate_field(std::string_view name, const Position& at);
[[noreturn]] void unknown_variant(std::string_view name, const std::string_view* expected, std::size_t count,
                                  const Position& at);

// "struct X with N elements", the expectation of a short positional record.
std::string struct_with_elements(std::string_view name, std::size_t count);

}  // namespace read_detail

template <class T>
void read_node(const Node& node, T& out);

template <class T, class... F>
void read_record(const Node& node, const RecordDesc<T, F...>& desc, T& out, std::string_view tag = {}) {
    using namespace read_detail;
    constexpr std::size_t count = sizeof...(F);
    if (node.kind == Node::Kind::object) {
        std::array<bool, count> seen{};
        for (const Member& m : node.members) {
            if (!tag.empty() && m.key == tag) continue;
            std::size_t index = 0;
            bool matched = false;
            for_each_field(desc, [&](const auto& f) {
                if (matched) return;
                if (f.name == m.key) {
                    matched = true;
                    if (seen[index]) duplicate_field(f.name, m.key_end);
                    seen[index] = true;
                    // A defaulted field is not nullable: its null fails as the wrong type.
                    read_node(m.value, out.*(f.member));
                } else {
                    ++index;
                }
            });
        }
        std::size_t index = 0;
        for_each_field(desc, [&](const auto& f) {
            if (!seen[index] && f.presence == Presence::required) missing_field(f.name, node.end);
            ++index;
        });
    } else if (node.kind == Node::Kind::array) {
        std::size_t index = 0;
        for_each_field(desc, [&](const auto& f) {
            if (index < node.items.size()) {
                read_node(node.items[index], out.*(f.member));
            } else if (f.presence != Presence::defaulted) {
                invalid_length(node.items.size(), struct_with_elements(desc.name, count), node.end);
            }
            ++index;
        });
        if (node.items.size() > count) invalid_length(node.items.size(), "fewer elements in array", node.end);
    } else {
        invalid_type(node, "struct " + std::string(desc.name));
    }
}

template <class U, class... Rs>
void read_union(const Node& node, const UnionDesc<U, Rs...>& desc, U& out) {
    using namespace read_detail;
    if (node.kind != Node::Kind::object) invalid_type(node, "internally tagged enum " + std::string(desc.name));
    const Member* tag = nullptr;
    for (const Member& m : node.members) {
        if (m.key != desc.tag) continue;
        if (tag) duplicate_field(desc.tag, m.key_end);
        tag = &m;
    }
    if (!tag) missing_field(desc.tag, node.end);
    if (tag->value.kind != Node::Kind::string) invalid_type(tag->value, "variant identifier");
    bool found = false;
    std::apply(
        [&](const auto&... alt) {
            (
                [&] {
                    using R = typename std::remove_cvref_t<decltype(alt)>::record_type;
                    if (found || alt.wire != tag->value.string) return;
                    found = true;
                    R value{};
                    read_record(node, Wire<R>::describe(), value, desc.tag);
                    out = std::move(value);
                }(),
                ...);
        },
        desc.alternatives);
    if (!found) {
        std::array<std::string_view, sizeof...(Rs)> names;
        std::size_t i = 0;
        std::apply([&](const auto&... alt) { ((names[i++] = alt.wire), ...); }, desc.alternatives);
        unknown_variant(tag->value.string, names.data(), names.size(), tag->value.end);
    }
}

template <class T>
void read_node(const Node& node, T& out) {
    using namespace read_detail;
    using K = Node::Kind;
    if constexpr (std::is_same_v<T, bool>) {
        if (node.kind != K::boolean) invalid_type(node, "a boolean");
        out = node.boolean;
    } else if constexpr (WireInteger<T>) {
        constexpr std::string_view name = integer_name<T>();
        if (node.kind == K::int64) {
            if constexpr (std::is_signed_v<T>) {
                if (node.int64 < std::numeric_limits<T>::min() || node.int64 > std::numeric_limits<T>::max()) {
                    invalid_value(node, name);
                }
            } else {
                if (node.int64 < 0 || static_cast<std::uint64_t>(node.int64) > std::numeric_limits<T>::max()) {
                    invalid_value(node, name);
                }
            }
            out = static_cast<T>(node.int64);
        } else if (node.kind == K::uint64) {
            if (node.uint64 > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) invalid_value(node, name);
            out = static_cast<T>(node.uint64);
        } else {
            invalid_type(node, name);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (node.kind == K::float64) {
            out = static_cast<T>(node.float64);
        } else if (node.kind == K::int64) {
            out = static_cast<T>(node.int64);
        } else if (node.kind == K::uint64) {
            out = static_cast<T>(node.uint64);
        } else {
            invalid_type(node, "f64");
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (node.kind != K::string) invalid_type(node, "a string");
        out = node.string;
    } else if constexpr (is_optional<T>::value) {
        if (node.kind == K::null) {
            out.reset();
        } else {
            read_node(node, out.emplace());
        }
    } else if constexpr (is_vector<T>::value) {
        if (node.kind != K::array) invalid_type(node, "a sequence");
        out.clear();
        out.reserve(node.items.size());
        for (const Node& item : node.items) read_node(item, out.emplace_back());
    } else if constexpr (is_text_map<T>::value) {
        if (node.kind != K::object) invalid_type(node, "a map");
        out = T{};
        for (const Member& m : node.members) {
            typename T::value_type::second_type item{};
            read_node(m.value, item);
            // A key given twice: the later value replaces the earlier one.
            out.insert_or_assign(m.key, std::move(item));
        }
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        out = node_to_value(node);
    } else if constexpr (WireRecord<T>) {
        read_record(node, Wire<T>::describe(), out);
    } else if constexpr (WireAdjacent<T>) {
        read_record(node, Wire<T>::describe().as_record, out);
    } else if constexpr (WireEnum<T>) {
        constexpr auto desc = Wire<T>::describe();
        if (node.kind != K::string) invalid_type(node, "enum " + std::string(desc.name));
        for (const auto& entry : desc.values) {
            if (entry.wire == node.string) {
                out = entry.value;
                return;
            }
        }
        std::array<std::string_view, desc.values.size()> names;
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = desc.values[i].wire;
        unknown_variant(node.string, names.data(), names.size(), node.end);
    } else if constexpr (WireUnion<T>) {
        read_union(node, Wire<T>::describe(), out);
    } else {
        static_assert(sizeof(T) == 0, "type has no wire form: describe it with Wire<T>");
    }
}

// Fails on the first key, in text order, that `object` or any object within it names twice
// ("duplicate key `k`"), for text that must name each key once: reading takes the last value of a
// repeated map key and skips unknown members whatever they hold.
void refuse_repeated_keys(const Node& object);

// Reads JSON text, refusing repeated keys of a record; errors name line and column.
template <class T>
T from_json(std::string_view text) {
    const Node root = parse_text(text);
    T out{};
    read_node(root, out);
    return out;
}

// Reads an already-parsed value (a command argument) by the same rules; see detects_duplicate_keys.
template <class T>
T from_value(const boost::json::value& value) {
    const Node root = node_from_value(value);
    T out{};
    read_node(root, out);
    return out;
}

}  // namespace zarvo::wire
