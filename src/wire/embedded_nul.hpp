#pragma once
// Text that reaches the operating system as a path, a program or a root ends at its first NUL
// there, so "t.dat\u0000.csv" would open "t.dat": such text is refused where it is read.
//
//   refuse_embedded_nul(path);              // one text
//   refuse_embedded_nul_in(environment);    // every text inside a record, list, map or option

#include "wire/descriptor.hpp"
#include "wire/parse_tree.hpp"

#include <string_view>
#include <variant>

namespace zarvo::wire {

/// Throws ReadError naming the text when it holds U+0000.
void refuse_embedded_nul(std::string_view text);

/// Applies refuse_embedded_nul to every text a value holds (record fields, list items, map keys
/// and values); free-form JSON is left as it is.
template <class T>
void refuse_embedded_nul_in(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        refuse_embedded_nul(value);
    } else if constexpr (is_optional<T>::value) {
        if (value) refuse_embedded_nul_in(*value);
    } else if constexpr (is_vector<T>::value) {
        for (const auto& item : value) refuse_embedded_nul_in(item);
    } else if constexpr (is_text_map<T>::value) {
        for (const auto& [key, item] : value) {
            refuse_embedded_nul(key);
            refuse_embedded_nul_in(item);
        }
    } else if constexpr (WireRecord<T>) {
        for_each_field(Wire<T>::describe(), [&](const auto& f) { refuse_embedded_nul_in(value.*(f.member)); });
    } else if constexpr (WireUnion<T>) {
        std::visit([](const auto& alt) { refuse_embedded_nul_in(alt); }, value);
    }
}

}  // namespace zarvo::wire
