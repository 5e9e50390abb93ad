#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tabular/workbook.hpp"
#include "tabular/xml_stream.hpp"

namespace zarvo::tabular {

/// A part's relationships: id to target, and the targets listed by relationship type suffix.
struct Relationship {
    std::string id, type, target;
};

class RelationshipsPart : public XmlStream {
public:
    using XmlStream::XmlStream;
    std::vector<Relationship> relationships;
    /// The first relationship whose type ends with `type_suffix` ("/styles"), or null.
    const Relationship* by_type(const std::string& type_suffix) const;
    const Relationship* by_id(const std::string& id) const;

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char*) override {}
};

/// The workbook part: the sheets in workbook order and the date system.
struct SheetEntry {
    std::string name, relationship_id;
};

class WorkbookPart : public XmlStream {
public:
    using XmlStream::XmlStream;
    std::vector<SheetEntry> sheets;
    bool date1904 = false;

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char*) override {}
};

/// The styles part: custom number formats and, per cell style (xf), its number format id.
class StylesPart : public XmlStream {
public:
    using XmlStream::XmlStream;
    std::unordered_map<uint32_t, std::string> number_formats;
    std::vector<uint32_t> cell_format_ids;

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char* name) override;

private:
    bool in_cell_xfs_ = false;
};

/// The shared strings part, appended to the workbook's string pool in order.
class SharedStringsPart : public XmlStream {
public:
    SharedStringsPart(std::string member, Workbook& book);
    uint32_t first = 0;  // pool index of shared string 0
    uint32_t count = 0;

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char* name) override;
    void on_text(const char* data, int length) override;

private:
    Workbook& book_;
    std::string text_;
    bool in_item_ = false, in_t_ = false;
    int phonetic_depth_ = 0;
};

/// Whether a relationship target is a path from the container's root, and the joined member name.
std::string resolve_target(const std::string& base_dir, const std::string& target);

}  // namespace zarvo::tabular
