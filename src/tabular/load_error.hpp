#pragma once

#include <string>
#include <string_view>

#include "tabular/types.hpp"

namespace zarvo::tabular {

/// The kinds of failure of a workbook load.
enum class LoadErrorKind { io, zip, xml, workbook, not_implemented };

/// A workbook load failure. `what()` is its debug rendering: the kind's name and the message as a
/// double-quoted, escaped text, e.g. Zip("invalid Zip archive: Not a zip archive").
class LoadError : public TableError {
public:
    LoadError(LoadErrorKind kind, std::string_view message);
    LoadErrorKind kind() const { return kind_; }

private:
    LoadErrorKind kind_;
};

/// `text` as a double-quoted literal with quotes, backslashes and control characters escaped.
std::string quoted_debug_text(std::string_view text);

}  // namespace zarvo::tabular
