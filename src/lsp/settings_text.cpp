#include "lsp/settings_text.hpp"

#include "wire/parse_tree.hpp"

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
};

std::vector<WrittenMember> top_level_members(std::string_view text) {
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
        members.push_back({member.key, key_text, scan.value()});
        if (scan.at(',')) scan.take();
    }
    return members;
}

}  // namespace

std::string settings_file_text(std::string_view old_text, std::string_view languages_text) {
    const std::vector<WrittenMember> members = top_level_members(old_text);
    std::string text = "{\n";
    bool languages_written = false;
    auto add = [&text](std::string_view key_text, std::string_view value_text) {
        if (text.size() > 2) text += ",\n";
        text += "  ";
        text += key_text;
        text += ": ";
        text += value_text;
    };
    std::string languages;
    for (const char c : languages_text) {
        languages += c;
        // A nested level one deeper than at the top; JSON strings hold no raw line feeds.
        if (c == '\n') languages += "  ";
    }
    for (const WrittenMember& member : members) {
        if (member.key != "languages") {
            add(member.key_text, member.value_text);
        } else if (!languages_written) {
            add("\"languages\"", languages);
            languages_written = true;
        }
    }
    if (!languages_written) add("\"languages\"", languages);
    text += "\n}\n";
    return text;
}

}  // namespace zarvo::lsp
