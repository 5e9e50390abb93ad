#include "link_metadata/parse_arena.hpp"

#include <cstddef>
#include <cstdlib>

namespace zarvo::link_metadata {
namespace {

// Reading the clock on every allocation would cost more than the allocation.
constexpr unsigned allocations_per_clock_check = 64;

}  // namespace

ParseArena::ParseArena(ParseBudget& budget) : budget_(budget) { head_.prev = head_.next = &head_; }

ParseArena::~ParseArena() { release(); }

void* ParseArena::allocate(void* self, std::size_t size) {
    auto& arena = *static_cast<ParseArena*>(self);
    const bool out_of_time = ++arena.allocations_ % allocations_per_clock_check == 0 &&
                             std::chrono::steady_clock::now() > arena.budget_.deadline();
    auto* block = out_of_time ? nullptr : static_cast<Block*>(std::malloc(offsetof(Block, payload) + size));
    // Gumbo is C and holds nothing that needs unwinding, so leaving it by longjmp is safe;
    // its memory is all in this arena and is released by the caller.
    if (!block) std::longjmp(*arena.escape_, 1);
    block->prev = &arena.head_;
    block->next = arena.head_.next;
    arena.head_.next->prev = block;
    arena.head_.next = block;
    return block->payload;
}

void ParseArena::deallocate(void*, void* pointer) {
    if (!pointer) return;
    auto* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(pointer) - offsetof(Block, payload));
    block->prev->next = block->next;
    block->next->prev = block->prev;
    std::free(block);
}

void ParseArena::release() {
    for (Block* block = head_.next; block != &head_;) {
        Block* next = block->next;
        std::free(block);
        block = next;
    }
    head_.prev = head_.next = &head_;
}

GumboOutput* ParseArena::parse(std::string_view text) {
    budget_.count_parse();
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::deallocate;
    options.userdata = this;
    std::jmp_buf escape;
    escape_ = &escape;
    if (setjmp(escape) != 0) {
        escape_ = nullptr;
        return nullptr;
    }
    GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    escape_ = nullptr;
    return output;
}

}  // namespace zarvo::link_metadata
