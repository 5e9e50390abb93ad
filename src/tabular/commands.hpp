#pragma once
// The table command, as the dispatcher runs it.

namespace zarvo::ipc {
struct Command;
}

namespace zarvo::tabular {

/// "parse_table": the file at "path" as a table of display texts.
ipc::Command parse_table_command();

}  // namespace zarvo::tabular
