/*
 * Loads an xlsx package by following its relationships: from the root to the workbook part, and
 * from there to styles, shared strings and sheets. Styles and shared strings are read before the
 * sheets, because each SheetPart is handed the style table and the pool range to resolve its cells
 * with. Sheet cells go to a SheetStore, or for the first sheet to the caller's sink when one is
 * given.
 */
#include "tabular/xlsx_reader.hpp"

#include "tabular/load_error.hpp"
#include "tabular/sheet_part.hpp"
#include "tabular/xlsx_parts.hpp"

namespace zarvo::tabular {
namespace {

std::string directory_of(const std::string& member) {
    const size_t slash = member.rfind('/');
    return slash == std::string::npos ? std::string() : member.substr(0, slash + 1);
}

// For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels".
std::string rels_of(const std::string& member) {
    const size_t slash = member.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : member.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? member : member.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

}  // namespace

Workbook load_xlsx(const std::string& path, std::string locale, std::string time_zone, size_t sheets_with_cells,
                   ZipLimits limits, SheetSink* first_sheet) {
    ZipMemberReader zip(path, limits);
    Workbook book(std::move(locale), std::move(time_zone));

    // This name stands unless the root relationships point to another workbook part.
    std::string workbook_member = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        RelationshipsPart root("_rels/.rels");
        root.parse_from(zip);
        if (const auto* office = root.by_type("/officeDocument")) workbook_member = resolve_target("", office->target);
    }
    WorkbookPart workbook(workbook_member);
    workbook.parse_from(zip);
    book.set_date_system(workbook.date1904 ? DateSystem::from_1904 : DateSystem::from_1900);

    const std::string base = directory_of(workbook_member);
    RelationshipsPart rels(rels_of(workbook_member));
    // Without this member `rels` stays empty: styles and shared strings are skipped, and the first
    // sheet whose cells are wanted raises the error below.
    if (zip.has(rels_of(workbook_member))) rels.parse_from(zip);

    std::vector<uint16_t> styles;
    if (const auto* r = rels.by_type("/styles"); r && zip.has(resolve_target(base, r->target))) {
        StylesPart part(resolve_target(base, r->target));
        part.parse_from(zip);
        styles.reserve(part.cell_format_ids.size());
        for (uint32_t id : part.cell_format_ids) {
            // A format defined in the file wins over the built-in one with the same id.
            auto custom = part.number_formats.find(id);
            std::string_view code =
                custom != part.number_formats.end() ? std::string_view(custom->second) : builtin_format_code(id);
            // One entry is pushed per xf, in order, so a style number in the file indexes `styles`
            // directly. Equal codes share one workbook style.
            styles.push_back(book.style_for_format(code.empty() ? "General" : code));
        }
    }

    uint32_t shared_first = 0, shared_count = 0;
    if (const auto* r = rels.by_type("/sharedStrings"); r && zip.has(resolve_target(base, r->target))) {
        SharedStringsPart part(resolve_target(base, r->target), book);
        part.parse_from(zip);
        shared_first = part.first;
        shared_count = part.count;
    }

    book.sheets().reserve(workbook.sheets.size());
    // Every sheet is added before the first is read, so the reference a SheetStore gets is not
    // invalidated by the vector growing.
    for (const auto& entry : workbook.sheets) book.sheets().push_back(Sheet{entry.name, {}});
    for (size_t i = 0; i < workbook.sheets.size() && i < sheets_with_cells; ++i) {
        const auto* r = rels.by_id(workbook.sheets[i].relationship_id);
        if (!r) {
            throw LoadError(LoadErrorKind::workbook, "no relationship " + workbook.sheets[i].relationship_id +
                                                         " for sheet " + workbook.sheets[i].name);
        }
        // The sheet's entry in the workbook then keeps its name but has no rows.
        if (i == 0 && first_sheet) {
            SheetPart part(resolve_target(base, r->target), book, *first_sheet, styles, shared_first, shared_count);
            part.parse_from(zip);
            continue;
        }
        SheetStore store(book, book.sheets()[i]);
        SheetPart part(resolve_target(base, r->target), book, store, styles, shared_first, shared_count);
        part.parse_from(zip);
        store.finish();
    }
    return book;
}

}  // namespace zarvo::tabular
