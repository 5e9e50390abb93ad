#include "tabular/table_limits.hpp"

#include <string>

#include "tabular/types.hpp"

namespace zarvo::tabular {

void check_table_area(uint64_t rows, uint64_t columns) {
    if (rows * columns > kMaxTableCells) {
        throw TableError("the table spans " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                         " columns, more than the " + std::to_string(kMaxTableCells) + " cells that can be shown");
    }
}

void check_answer_size(uint64_t bytes) {
    if (bytes > kMaxAnswerBytes) {
        throw TableError("the table's answer would take more than the " + std::to_string(kMaxAnswerBytes) +
                         " bytes (256 MiB) that can be answered");
    }
}

}  // namespace zarvo::tabular
