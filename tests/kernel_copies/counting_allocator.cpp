#include "counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace zarvo::testing {
namespace {

std::atomic<std::size_t> threshold{0};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t bytes) {
    const std::size_t from = threshold.load(std::memory_order_relaxed);
    if (from != 0 && bytes >= from) counted.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

}  // namespace

void count_allocations_from(std::size_t bytes) {
    counted.store(0);
    threshold.store(bytes);
}

std::size_t counted_allocations() { return counted.load(); }

}  // namespace zarvo::testing

// The aligned forms are left to the library, which takes them with aligned_alloc and gives them back
// with free, as the forms below do.
void* operator new(std::size_t bytes) { return zarvo::testing::allocate(bytes); }
void* operator new[](std::size_t bytes) { return zarvo::testing::allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
