#pragma once
// TypeScript declarations from wire descriptions, for the frontend's generated bindings.
//
//   TypeScriptEmitter ts;
//   ts.type_of<KernelInfo>();        // "KernelInfo", entering it and the types it refers to
//   std::string text = ts.declarations();
//
// Records become `export type X = { ... }` with their documentation as `/** */` comments,
// enumerations unions of string literals, tagged unions unions of object types whose first member
// is the tag, maps `Partial<{ [key in string]: T }>`, JsonValue the JSON type of that name.
// Nullable fields are `T | null`; defaulted fields and fields marked optional() are optional members.

#include "wire/descriptor.hpp"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace zarvo::wire {

class TypeScriptEmitter {
public:
    // Enters T and every named type it reaches; returns T's type expression.
    template <class T>
    std::string type_of();

    // `export type` declarations of every entered named type, sorted by name.
    std::string declarations() const;

    // One member of an object type, as the emitter lays it out.
    struct MemberText {
        std::string name;
        std::string type;
        std::string doc;
        bool optional = false;
    };

private:
    // False when the name is already entered (for this type); throws when another type took it.
    bool enter(std::string_view name, std::type_index type);
    void define(std::string_view name, std::string text);
    void enter_json_value();

    template <class T, class... F>
    std::vector<MemberText> members_of(const RecordDesc<T, F...>& desc);

    std::map<std::string, std::string, std::less<>> declarations_;
    std::map<std::string, std::type_index, std::less<>> owners_;
};

// `/** ... */` for documentation lines joined with '\n', indented; empty text gives nothing.
std::string ts_doc_comment(std::string_view doc, std::string_view indent);
// `{ member; ... }` laid out one member per line at `indent`.
std::string ts_object(const std::vector<TypeScriptEmitter::MemberText>& members, std::string_view indent);
std::string ts_string_literal(std::string_view text);
std::string ts_record_declaration(std::string_view name, std::string_view doc,
                                  const std::vector<TypeScriptEmitter::MemberText>& members);
std::string ts_union_declaration(std::string_view name, std::string_view doc,
                                 const std::vector<std::pair<std::string, std::string>>& alternatives);

template <class T, class... F>
std::vector<TypeScriptEmitter::MemberText> TypeScriptEmitter::members_of(const RecordDesc<T, F...>& desc) {
    std::vector<MemberText> members;
    for_each_field(desc, [&](const auto& f) {
        using M = std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>;
        members.push_back({std::string(f.name), type_of<M>(), std::string(f.doc), f.bindings_optional()});
    });
    return members;
}

template <class T>
std::string TypeScriptEmitter::type_of() {
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (WireInteger<T> || std::is_floating_point_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (is_optional<T>::value) {
        return type_of<typename T::value_type>() + " | null";
    } else if constexpr (is_vector<T>::value) {
        const std::string item = type_of<typename T::value_type>();
        return item.find_first_of(" |") == std::string::npos ? item + "[]" : "(" + item + ")[]";
    } else if constexpr (is_text_map<T>::value) {
        return "Partial<{ [key in string]: " + type_of<typename T::value_type::second_type>() + " }>";
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        enter_json_value();
        return "JsonValue";
    } else if constexpr (WireRecord<T>) {
        constexpr auto desc = Wire<T>::describe();
        if (enter(desc.name, typeid(T)))
            define(desc.name, ts_record_declaration(desc.name, desc.doc, members_of(desc)));
        return std::string(desc.name);
    } else if constexpr (WireEnum<T>) {
        constexpr auto desc = Wire<T>::describe();
        if (enter(desc.name, typeid(T))) {
            std::vector<std::pair<std::string, std::string>> alternatives;
            for (const auto& v : desc.values) alternatives.emplace_back(ts_string_literal(v.wire), std::string(v.doc));
            define(desc.name, ts_union_declaration(desc.name, desc.doc, alternatives));
        }
        return std::string(desc.name);
    } else if constexpr (WireAdjacent<T>) {
        constexpr auto desc = Wire<T>::describe();
        if (enter(desc.name, typeid(T))) {
            const auto& [kind, details] = desc.as_record.fields;
            using E = std::remove_cvref_t<decltype(std::declval<T&>().*(kind.member))>;
            std::vector<std::pair<std::string, std::string>> alternatives;
            for (const auto& v : Wire<E>::describe().values) {
                const std::vector<MemberText> members{{std::string(kind.name), ts_string_literal(v.wire), {}, false},
                                                      {std::string(details.name), "string", {}, false}};
                alternatives.emplace_back(ts_object(members, "  "), std::string(v.doc));
            }
            define(desc.name, ts_union_declaration(desc.name, desc.doc, alternatives));
        }
        return std::string(desc.name);
    } else if constexpr (WireUnion<T>) {
        constexpr auto desc = Wire<T>::describe();
        if (enter(desc.name, typeid(T))) {
            std::vector<std::pair<std::string, std::string>> alternatives;
            std::apply(
                [&](const auto&... alt) {
                    (
                        [&] {
                            using R = typename std::remove_cvref_t<decltype(alt)>::record_type;
                            std::vector<MemberText> members{
                                {std::string(desc.tag), ts_string_literal(alt.wire), {}, false}};
                            for (auto& m : members_of(Wire<R>::describe())) members.push_back(std::move(m));
                            alternatives.emplace_back(ts_object(members, "  "), std::string(alt.doc));
                        }(),
                        ...);
                },
                desc.alternatives);
            define(desc.name, ts_union_declaration(desc.name, desc.doc, alternatives));
        }
        return std::string(desc.name);
    } else {
        static_assert(sizeof(T) == 0, "type has no wire form: describe it with Wire<T>");
    }
}

}  // namespace zarvo::wire
