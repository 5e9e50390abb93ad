/*
 * Builds TypeScript declarations as text and keeps them in a map by type name. enter() claims a
 * name for one C++ type and reserves an empty slot, and define() later fills that slot, so
 * define() has to follow an enter() that returned true. The free functions produce the text: the
 * record and union forms put a doc comment before an `export type`, and ts_object lays out the
 * members of a record. declarations() joins whatever the map holds.
 */
#include "wire/ts_emitter.hpp"

#include "wire/writer.hpp"

namespace zarvo::wire {

bool TypeScriptEmitter::enter(std::string_view name, std::type_index type) {
    const auto found = owners_.find(name);
    if (found != owners_.end()) {
        // Meeting the same type again is normal, as several fields may refer to it. A different
        // type must fail, or it would silently get the first one's declaration.
        if (found->second != type) {
            throw std::logic_error("two types are described under the name " + std::string(name));
        }
        return false;
    }
    owners_.emplace(std::string(name), type);
    // A placeholder first, so a type that refers to itself ends the recursion here.
    declarations_.emplace(std::string(name), std::string());
    return true;
}

void TypeScriptEmitter::define(std::string_view name, std::string text) {
    // The lookup result is used directly, so the name must already have its slot from enter().
    declarations_.find(name)->second = std::move(text);
}

void TypeScriptEmitter::enter_json_value() {
    if (enter("JsonValue", typeid(JsonValue))) {
        define("JsonValue",
               "export type JsonValue =\n  | null\n  | boolean\n  | number\n  | string\n  | JsonValue[]\n"
               "  | { [key: string]: JsonValue };\n");
    }
}

std::string TypeScriptEmitter::declarations() const {
    std::string text;
    for (const auto& [name, declaration] : declarations_) {
        // Declarations end with their own newline, so this one leaves a blank line between two.
        if (!text.empty()) text += '\n';
        text += declaration;
    }
    return text;
}

std::string ts_doc_comment(std::string_view doc, std::string_view indent) {
    if (doc.empty()) return {};
    std::string text(indent);
    text += "/**\n";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = doc.find('\n', start);
        std::string line(doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // A "*/" inside the text would end the comment early.
        for (std::size_t at = line.find("*/"); at != std::string::npos; at = line.find("*/", at + 2)) {
            line.replace(at, 2, "*\\/");
        }
        text += indent;
        text += " *";
        // An empty line stays " *" with no trailing space, and a line that brings its own leading
        // space gets no second one.
        if (!line.empty() && line[0] != ' ') text += ' ';
        text += line;
        text += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    text += indent;
    text += " */\n";
    return text;
}

std::string ts_string_literal(std::string_view text) {
    std::string out;
    // With replacement on, the call returns true for any input, so its result needs no check.
    append_json_string(out, text, true);
    return out;
}

std::string ts_object(const std::vector<TypeScriptEmitter::MemberText>& members, std::string_view indent) {
    // A bare `{}` in TypeScript would accept almost any value; this form allows no properties.
    if (members.empty()) return "Record<string, never>";
    const std::string inner = std::string(indent) + "  ";
    std::string text = "{\n";
    for (const auto& m : members) {
        text += ts_doc_comment(m.doc, inner);
        text += inner;
        text += m.name;
        text += m.optional ? "?: " : ": ";
        text += m.type;
        text += ";\n";
    }
    text += indent;
    text += "}";
    return text;
}

std::string ts_record_declaration(std::string_view name, std::string_view doc,
                                  const std::vector<TypeScriptEmitter::MemberText>& members) {
    return ts_doc_comment(doc, "") + "export type " + std::string(name) + " = " + ts_object(members, "") + ";\n";
}

std::string ts_union_declaration(std::string_view name, std::string_view doc,
                                 const std::vector<std::pair<std::string, std::string>>& alternatives) {
    std::string text = ts_doc_comment(doc, "") + "export type " + std::string(name) + " =";
    // Without an alternative the `=` would have no right-hand side; `never` is the type with no
    // values.
    if (alternatives.empty()) return text + " never;\n";
    for (const auto& [type, alt_doc] : alternatives) {
        text += '\n';
        text += ts_doc_comment(alt_doc, "  ");
        text += "  | ";
        text += type;
    }
    return text + ";\n";
}

}  // namespace zarvo::wire
