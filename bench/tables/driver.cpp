// Parses one table file as "parse_table" does and writes the answer as JSON to stdout, so the
// benchmark can measure the import's peak memory from outside. With a run count it imports the
// file that many times in this one process, as the long-lived host does, and prints each run's
// seconds (import and JSON answer) to stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tabular/table_import.hpp"
#include "tabular/table_json.hpp"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
    try {
        std::string json;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            json = zarvo::tabular::answer_json(zarvo::tabular::import_tabular_file(argv[1]));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (argc == 3) std::fprintf(stderr, "%.6f\n", took.count());
        }
        std::fwrite(json.data(), 1, json.size(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
