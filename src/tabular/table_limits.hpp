#pragma once

#include <cstdint>

namespace zarvo::tabular {

/// The most cells a table may span: a single formatting-only cell at the far corner of a sheet
/// spans seventeen billion.
constexpr uint64_t max_table_cells = uint64_t{1} << 25;

/// The most bytes the answer of "parse_table" may take (256 MiB of JSON): the page holds the
/// whole table at once, and the answer is built in memory and carried whole to it.
constexpr uint64_t max_answer_bytes = uint64_t{256} << 20;

/// Throws `TableError` when an area of that many rows and columns is more than can be shown.
void check_table_area(uint64_t rows, uint64_t columns);

/// Throws `TableError` naming the limit when an answer of `bytes` (its size, or a size it is
/// known to exceed) is more than can be answered. Imports check while they read, so that a table
/// past the limit is refused before it is held whole.
void check_answer_size(uint64_t bytes);

}  // namespace zarvo::tabular
