/*
 * Collects what the parts around an xlsx workbook's sheets say: relationships, the sheet list and
 * date system, number formats and shared strings. Expat events arrive through XmlStream, and each
 * handler picks out the few elements it needs and ignores the rest. Results gather in public
 * fields, to be read once the parse has finished, while shared strings go straight into the
 * workbook's pool.
 */
#include "tabular/xlsx_parts.hpp"

#include <charconv>
#include <cstring>

#include "tabular/table_limits.hpp"
#include "tabular/xstring.hpp"

namespace zarvo::tabular {
namespace {

bool is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

bool truthy(const char* value) { return value && (is(value, "1") || is(value, "true")); }

// Null, text without leading digits and values beyond 32 bits give 0, because from_chars then
// leaves `out` untouched.
uint32_t to_u32(const char* value) {
    uint32_t out = 0;
    if (value) std::from_chars(value, value + std::strlen(value), out);
    return out;
}

}  // namespace

// The pointer goes into `relationships`, so it holds until that vector changes.
const Relationship* RelationshipsPart::by_type(const std::string& type_suffix) const {
    for (const auto& r : relationships)
        if (r.type.size() >= type_suffix.size() &&
            r.type.compare(r.type.size() - type_suffix.size(), type_suffix.size(), type_suffix) == 0)
            return &r;
    return nullptr;
}

const Relationship* RelationshipsPart::by_id(const std::string& id) const {
    for (const auto& r : relationships)
        if (r.id == id) return &r;
    return nullptr;
}

void RelationshipsPart::on_start(const char* name, const char** attributes) {
    if (!is(name, "Relationship")) return;
    const char* id = attribute(attributes, "Id");
    const char* type = attribute(attributes, "Type");
    const char* target = attribute(attributes, "Target");
    if (id && target) relationships.push_back({id, type ? type : "", target});
}

void WorkbookPart::on_start(const char* name, const char** attributes) {
    if (is(name, "workbookPr")) {
        date1904 = truthy(attribute(attributes, "date1904"));
    } else if (is(name, "sheet")) {
        const char* sheet_name = attribute(attributes, "name");
        // Attributes are matched by local name, so this finds `r:id` under whatever prefix the
        // file uses.
        const char* id = attribute(attributes, "id");
        sheets.push_back({sheet_name ? sheet_name : "", id ? id : ""});
    }
}

void StylesPart::on_start(const char* name, const char** attributes) {
    if (is(name, "numFmt")) {
        const char* id = attribute(attributes, "numFmtId");
        const char* code = attribute(attributes, "formatCode");
        if (id && code) number_formats[to_u32(id)] = code;
    } else if (is(name, "cellXfs")) {
        in_cell_xfs_ = true;
    } else if (in_cell_xfs_ && is(name, "xf")) {
        // A missing numFmtId is stored as 0 rather than skipped, since a format's position here is
        // its style number.
        cell_format_ids.push_back(to_u32(attribute(attributes, "numFmtId")));
    }
}

void StylesPart::on_end(const char* name) {
    if (is(name, "cellXfs")) in_cell_xfs_ = false;
}

SharedStringsPart::SharedStringsPart(std::string member, Workbook& book) : XmlStream(std::move(member)), book_(book) {
    // The pool may already hold texts, so shared string n is found at first + n.
    first = static_cast<uint32_t>(book_.string_count());
}

void SharedStringsPart::on_start(const char* name, const char**) {
    if (is(name, "si")) {
        in_item_ = true;
        text_.clear();
    } else if (is(name, "rPh")) {
        // Phonetic guides are not part of the shown text.
        ++phonetic_depth_;
    } else if (in_item_ && is(name, "t") && phonetic_depth_ == 0) {
        // An item may hold several `t` runs; they join into one text because `text_` is cleared
        // only at `si`.
        in_t_ = true;
    }
}

void SharedStringsPart::on_end(const char* name) {
    if (is(name, "si")) {
        // Decoding waits for the whole item, as expat may split text inside an escape. Empty items
        // are added too, or later indices would shift.
        book_.add_string(decode_xstring(text_));
        ++count;
        in_item_ = false;
    } else if (is(name, "rPh")) {
        --phonetic_depth_;
    } else if (is(name, "t")) {
        in_t_ = false;
    }
}

void SharedStringsPart::on_text(const char* data, int length) {
    if (!in_t_) return;
    // A shared string longer than a whole answer could only be shown in a table that is refused.
    check_answer_size(text_.size() + static_cast<size_t>(length));
    text_.append(data, static_cast<size_t>(length));
}

// `base_dir` must be empty or end with a slash. "../a.xml" from "xl/worksheets/" gives "xl/a.xml";
// a "../" at the root changes nothing.
std::string resolve_target(const std::string& base_dir, const std::string& target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string path = base_dir;
    std::string_view rest = target;
    while (rest.substr(0, 3) == "../") {
        rest.remove_prefix(3);
        if (!path.empty()) path.pop_back();
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
    return path + std::string(rest);
}

}  // namespace zarvo::tabular
