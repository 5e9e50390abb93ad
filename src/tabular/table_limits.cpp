/*
 * Enforces the two table limits: each check returns silently up to and including its limit, and
 * past it throws a TableError that names the limit.
 */
#include "tabular/table_limits.hpp"

#include <string>

#include "tabular/types.hpp"

namespace zarvo::tabular {

void check_table_area(uint64_t rows, uint64_t columns) {
    // The limit is 33554432 cells, so 1048576 rows pass with 32 columns and fail with 33.
    if (rows * columns > max_table_cells) {
        throw TableError("the table spans " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                         " columns, more than the " + std::to_string(max_table_cells) + " cells that can be shown");
    }
}

void check_answer_size(uint64_t bytes) {
    if (bytes > max_answer_bytes) {
        throw TableError("the table's answer would take more than the " + std::to_string(max_answer_bytes) +
                         " bytes (256 MiB) that can be answered");
    }
}

}  // namespace zarvo::tabular
