#pragma once
// Memory for one gumbo parse, with a time budget. Gumbo's tree construction slows down
// sharply with nesting depth (ten thousand unclosed elements take seconds), so a hostile page
// could hold a thread long after its fetch deadline. Every allocation checks the budget; once
// it is spent the parse is abandoned and everything it allocated is released at once.
#include <gumbo.h>

#include <chrono>
#include <csetjmp>
#include <string_view>

#include "link_metadata/parse_budget.hpp"

namespace zarvo::link_metadata {

class ParseArena {
public:
    // Every parse made here is counted against `budget`, which outlives the arena.
    explicit ParseArena(ParseBudget& budget);
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // Parses `text` with this arena's memory; nothing when the budget ran out first. The
    // output lives until release() or the arena's end.
    GumboOutput* parse(std::string_view text);

    // Frees every block of every parse made here.
    void release();

private:
    struct Block {
        Block* prev;
        Block* next;
        alignas(std::max_align_t) unsigned char payload[1];
    };

    static void* allocate(void* self, std::size_t size);
    static void deallocate(void* self, void* pointer);

    Block head_;
    ParseBudget& budget_;
    std::jmp_buf* escape_ = nullptr;
    unsigned allocations_ = 0;
};

}  // namespace zarvo::link_metadata
