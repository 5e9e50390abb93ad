#pragma once
// Wire descriptions: one per record, enumeration and tagged union, written beside the C++ type.
// The writer, the strict reader and the TypeScript emitter all walk the same description, so the
// JSON form, the reading rules and the frontend's bindings can never drift apart.
//
// A record (keys in declaration order; documentation lines joined with '\n', each with its
// leading blank as the bindings generator receives it):
//
//   struct LspCommandOverride { std::string command; std::vector<std::string> args; };
//   template <> struct zarvo::wire::Wire<LspCommandOverride> {
//     static constexpr auto describe() {
//       return record<LspCommandOverride>("LspCommandOverride", " A user's server command.",
//           field("command", &LspCommandOverride::command),
//           defaulted("args", &LspCommandOverride::args, " Arguments, in order."));
//     }
//   };
//
// field() is required, or nullable when the member is std::optional (missing or null reads as
// none). defaulted() may be missing (the member keeps the struct's own initial value) but an
// explicit null for it is an error. `.optional()` marks a nullable field as an optional member of
// the bindings (`name?: T | null`); defaulted fields always are.
//
// An enumeration travels as its wire name:
//
//   enum class InterruptMode { signal, message };
//   template <> struct zarvo::wire::Wire<InterruptMode> {
//     static constexpr auto describe() {
//       return enumeration<InterruptMode>("InterruptMode", "",
//           value(InterruptMode::signal, "signal"), value(InterruptMode::message, "message"));
//     }
//   };
//
// A tagged union is a std::variant of records, the tag written first, then the record's fields.
// Each alternative's record has its own Wire<> (its name is not used on the wire):
//
//   using SearchEvent = std::variant<SearchMatch, SearchDone>;
//   template <> struct zarvo::wire::Wire<SearchEvent> {
//     static constexpr auto describe() {
//       return tagged_union<SearchEvent>("SearchEvent", "kind", " One streamed event.",
//           alternative<SearchMatch>("match"), alternative<SearchDone>("done"));
//     }
//   };
//
// An error record {"kind", "details"} of an enumeration of kinds each carrying a message:
//
//   enum class LspErrorKind { not_found, io };   // with its Wire<> enumeration: "NotFound", "Io"
//   struct LspError { LspErrorKind kind; std::string details; };
//   template <> struct zarvo::wire::Wire<LspError> {
//     static constexpr auto describe() {
//       return adjacently_tagged<LspError>("LspError", "", "kind", &LspError::kind, "details", &LspError::details);
//     }
//   };
//
// Field types: bool, 8 to 64-bit integers, double, std::string, std::vector, std::map with text
// keys, OrderedMap, std::optional, JsonValue and any described type.

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zarvo::wire {

// A free-form JSON value for untyped payloads (message content, MIME bundles, comm data).
using JsonValue = boost::json::value;

// A text-keyed map written in its own insertion order; a repeated key replaces the earlier value
// in place, as a later key of the same name does when such a map is read.
template <class T>
class OrderedMap {
public:
    using value_type = std::pair<std::string, T>;

    T& insert_or_assign(std::string key, T value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return entry.second;
            }
        }
        return entries_.emplace_back(std::move(key), std::move(value)).second;
    }
    const T* find(std::string_view key) const {
        for (const auto& entry : entries_) {
            if (entry.first == key) return &entry.second;
        }
        return nullptr;
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<value_type> entries_;
};

// Specialise beside a type with `static constexpr auto describe()` returning record(),
// enumeration() or tagged_union().
template <class T>
struct Wire;

enum class Presence { required, nullable, defaulted };

template <class T, class M>
struct FieldDesc {
    std::string_view name;
    M T::*member;
    Presence presence;
    std::string_view doc;
    bool optional_member = false;

    // Marks the field as an optional member in the bindings (a sender may leave it out).
    constexpr FieldDesc optional() const {
        FieldDesc copy = *this;
        copy.optional_member = true;
        return copy;
    }
    constexpr bool bindings_optional() const { return optional_member || presence == Presence::defaulted; }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::*member, std::string_view doc = {}) {
    return {name, member, is_optional<M>::value ? Presence::nullable : Presence::required, doc};
}

template <class T, class M>
constexpr FieldDesc<T, M> defaulted(std::string_view name, M T::*member, std::string_view doc = {}) {
    static_assert(!is_optional<M>::value, "a defaulted field is not nullable; use field() for std::optional");
    return {name, member, Presence::defaulted, doc};
}

template <class T, class... Fields>
struct RecordDesc {
    std::string_view name;
    std::string_view doc;
    std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr RecordDesc<T, Fields...> record(std::string_view name, std::string_view doc, Fields... fields) {
    return {name, doc, {fields...}};
}

template <class E>
struct EnumValue {
    E value;
    std::string_view wire;
    std::string_view doc;
};

template <class E>
constexpr EnumValue<E> value(E v, std::string_view wire, std::string_view doc = {}) {
    return {v, wire, doc};
}

template <class E, std::size_t N>
struct EnumDesc {
    std::string_view name;
    std::string_view doc;
    std::array<EnumValue<E>, N> values;
};

template <class E, class... Values>
constexpr EnumDesc<E, sizeof...(Values)> enumeration(std::string_view name, std::string_view doc, Values... values) {
    return {name, doc, {values...}};
}

template <class R>
struct Alternative {
    using record_type = R;
    std::string_view wire;
    std::string_view doc;
};

template <class R>
constexpr Alternative<R> alternative(std::string_view wire, std::string_view doc = {}) {
    return {wire, doc};
}

template <class U, class... Rs>
struct UnionDesc {
    std::string_view name;
    std::string_view tag;
    std::string_view doc;
    std::tuple<Alternative<Rs>...> alternatives;
};

template <class U, class... Rs>
constexpr UnionDesc<U, Rs...> tagged_union(std::string_view name, std::string_view tag, std::string_view doc,
                                           Alternative<Rs>... alternatives) {
    static_assert(std::is_same_v<U, std::variant<Rs...>>,
                  "alternatives must list the variant's types in the variant's order");
    return {name, tag, doc, {alternatives...}};
}

// An error record {"kind": <variant>, "details": <text>}: an enumeration whose variants each carry
// one text, tagged adjacently. On the wire and for the reader it is a two-field record; only the
// bindings differ (a union of one object type per variant). The kind enumeration is described
// with enumeration() as usual; its own name does not appear in the bindings.
template <class T, class E>
struct AdjacentDesc {
    std::string_view name;
    std::string_view doc;
    RecordDesc<T, FieldDesc<T, E>, FieldDesc<T, std::string>> as_record;
};

template <class T, class E>
constexpr AdjacentDesc<T, E> adjacently_tagged(std::string_view name, std::string_view doc, std::string_view tag,
                                               E T::*kind, std::string_view content, std::string T::*details) {
    return {name, doc, record<T>(name, doc, field(tag, kind), field(content, details))};
}

// ---- classification used by the writer, reader and emitter ----

template <class D>
struct desc_kind {
    static constexpr int value = 0;
};
template <class T, class... F>
struct desc_kind<RecordDesc<T, F...>> {
    static constexpr int value = 1;
};
template <class E, std::size_t N>
struct desc_kind<EnumDesc<E, N>> {
    static constexpr int value = 2;
};
template <class U, class... Rs>
struct desc_kind<UnionDesc<U, Rs...>> {
    static constexpr int value = 3;
};

template <class T, class E>
struct desc_kind<AdjacentDesc<T, E>> {
    static constexpr int value = 4;
};

template <class T>
concept Described = requires {
    Wire<T>::describe();
};

template <class T>
constexpr int kind_of() {
    if constexpr (Described<T>) {
        return desc_kind<std::remove_cvref_t<decltype(Wire<T>::describe())>>::value;
    } else {
        return 0;
    }
}

template <class T>
concept WireRecord = (kind_of<T>() == 1);
template <class T>
concept WireEnum = (kind_of<T>() == 2);
template <class T>
concept WireUnion = (kind_of<T>() == 3);
template <class T>
concept WireAdjacent = (kind_of<T>() == 4);

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class T, class C, class A>
struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_text_map<OrderedMap<T>> : std::true_type {};

template <class T>
concept WireInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

// The name of an integer width in the reader's messages ("u32", "i64").
template <WireInteger T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
    }
}

// Calls f(field_desc) for every field of a record description, in declaration order.
template <class T, class... F, class Fn>
constexpr void for_each_field(const RecordDesc<T, F...>& desc, Fn&& fn) {
    std::apply([&](const auto&... f) { (fn(f), ...); }, desc.fields);
}

template <class E>
constexpr std::string_view enum_wire_name(E v) {
    for (const auto& entry : Wire<E>::describe().values) {
        if (entry.value == v) return entry.wire;
    }
    return {};
}

}  // namespace zarvo::wire
