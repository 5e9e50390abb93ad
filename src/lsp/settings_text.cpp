#include "lsp/settings_text.hpp"

#include "wire/parse_tree.hpp"
#include "wire/reader.hpp"
#include "wire/writer.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarvo::lsp {

namespace {

// Walks text that the strict reader has accepted, so the scan needs no checks of its own.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    void take() { ++pos_; }
    std::string_view value() {
        skip_space();
        const std::size_t start = pos_;
        if (pos_ >= text_.size()) return {};
        const char first = text_[pos_];
        if (first == '"') {
            skip_string();
        } else if (first == '{' || first == '[') {
            skip_nested();
        } else {
            while (pos_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos)
                ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

private:
    void skip_space() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    void skip_string() {
        for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
            if (text_[pos_] == '\\') ++pos_;
        }
        ++pos_;
    }
    void skip_nested() {
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                skip_string();
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct WrittenMember {
    std::string key;
    std::string_view key_text;
    std::string_view value_text;
    // Its value names a key twice somewhere, which the file may not.
    bool repeats_keys = false;
};

bool repeats_keys(const wire::Node& value) {
    try {
        wire::refuse_repeated_keys(value);
        return false;
    } catch (const wire::ReadError&) {
        return true;
    }
}

// The members of the object `text` as written; none when it is not one JSON object.
std::vector<WrittenMember> members_of(std::string_view text) {
    wire::Node root;
    try {
        root = wire::parse_text(text, wire::Positions::skip);
    } catch (const wire::ReadError&) {
        return {};
    }
    if (root.kind != wire::Node::Kind::object) return {};
    std::vector<WrittenMember> members;
    Scanner scan(text);
    if (!scan.at('{')) return {};
    scan.take();
    for (const wire::Member& member : root.members) {
        const std::string_view key_text = scan.value();
        scan.at(':');
        scan.take();
        members.push_back({member.key, key_text, scan.value(), repeats_keys(member.value)});
        if (scan.at(',')) scan.take();
    }
    return members;
}

const WrittenMember* member_named(const std::vector<WrittenMember>& members, std::string_view key) {
    for (const WrittenMember& member : members) {
        if (member.key == key) return &member;
    }
    return nullptr;
}

// Pretty JSON written at the top level, moved `levels` levels in; JSON strings hold no raw line feeds.
std::string nested(std::string_view json, int levels) {
    std::string text;
    for (const char c : json) {
        text += c;
        if (c == '\n') text.append(static_cast<std::size_t>(2 * levels), ' ');
    }
    return text;
}

// An object's members, one a line, at `level` levels in, with its closing brace one level out.
class ObjectText {
public:
    explicit ObjectText(int level) : indent_(static_cast<std::size_t>(2 * level), ' ') {}
    void add(std::string_view key_text, std::string_view value_text) {
        text_ += text_.size() > 1 ? ",\n" : "\n";
        text_ += indent_;
        text_ += key_text;
        text_ += ": ";
        text_ += value_text;
    }
    std::string take() && {
        if (text_.size() == 1) return "{}";
        text_ += "\n";
        text_.append(indent_.size() - 2, ' ');
        return std::move(text_) + "}";
    }

private:
    std::string indent_;
    std::string text_ = "{";
};

// The object whose members were `old`, each of `replaced` in the place of the first member of its
// name (later ones dropped), or at the end where it had none; every other member as written. What
// the file may not hold goes, so that the saved file loads: a member whose name came before, and
// one whose value names a key twice.
std::string with_members(const std::vector<WrittenMember>& old,
                         const std::vector<std::pair<std::string_view, std::string>>& replaced, int level) {
    ObjectText text(level);
    std::vector<bool> written(replaced.size(), false);
    auto add_replaced = [&](std::size_t i) {
        if (!written[i]) text.add("\"" + std::string(replaced[i].first) + "\"", replaced[i].second);
        written[i] = true;
    };
    std::unordered_set<std::string_view> kept;
    for (const WrittenMember& member : old) {
        const auto found = std::ranges::find(replaced, member.key, &std::pair<std::string_view, std::string>::first);
        if (found != replaced.end())
            add_replaced(static_cast<std::size_t>(found - replaced.begin()));
        else if (kept.insert(member.key).second && !member.repeats_keys)
            text.add(member.key_text, member.value_text);
    }
    for (std::size_t i = 0; i < replaced.size(); ++i) add_replaced(i);
    return std::move(text).take();
}

// One override, three levels in: its entry in the old file with command and args in their places,
// or the two alone.
std::string override_text(const LspCommandOverride& entry, const WrittenMember* old) {
    return with_members(old ? members_of(old->value_text) : std::vector<WrittenMember>{},
                        {{"command", wire::to_json(entry.command, {.pretty = true})},
                         {"args", nested(wire::to_json(entry.args, {.pretty = true}), 3)}},
                        3);
}

std::string languages_text(const LspSettings& settings, const WrittenMember* old) {
    const std::vector<WrittenMember> old_entries = old ? members_of(old->value_text) : std::vector<WrittenMember>{};
    ObjectText text(2);
    for (const auto& [language, entry] : settings.languages)
        text.add(wire::to_json(language), override_text(entry, member_named(old_entries, language)));
    return std::move(text).take();
}

}  // namespace

std::string settings_file_text(std::string_view old_text, const LspSettings& settings) {
    const std::vector<WrittenMember> members = members_of(old_text);
    return with_members(members, {{"languages", languages_text(settings, member_named(members, "languages"))}}, 1) +
           "\n";
}

}  // namespace zarvo::lsp
