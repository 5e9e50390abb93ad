// A page of megabytes is held once while it is read: this binary counts every allocation of
// half a page or more while the extraction runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "link_metadata/extract.hpp"

namespace {

std::atomic<std::size_t> large_size{static_cast<std::size_t>(-1)};
std::atomic<int> large_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (size >= large_size.load(std::memory_order_relaxed)) large_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// The replacement operator new above takes its blocks from malloc, so free is their match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace zarvo::link_metadata {
namespace {

TEST(PageCopies, AReadPageIsNeverCopiedWhole) {
    struct Case {
        std::string name;
        std::string before_text;
    };
    const Case cases[] = {
        {"no noscript", ""},
        {"noscripts in plain markup", "<noscript><meta name=description content=Hidden></noscript>"},
        // The reading misses the noscript that leaves the svg, so the parser's rounds take over.
        {"a misread noscript", "<svg><p><noscript><meta name=description content=Hidden></noscript></svg>"},
    };
    for (const auto& c : cases) {
        std::string page = "<html><head><title>T</title></head><body>" + c.before_text +
                           "<meta name=description content=D><p>" + std::string(1 << 20, 'x') + "</p></body>";
        large_size = page.size() / 2;
        large_allocations = 0;
        const auto fields = extract_link_metadata(std::move(page), *url::parse("http://127.0.0.1/"));
        const int copies = large_allocations.exchange(0);
        large_size = static_cast<std::size_t>(-1);
        EXPECT_EQ(copies, 0) << c.name;
        EXPECT_EQ(fields.title, "T") << c.name;
        EXPECT_EQ(fields.description, "D") << c.name;
    }
}

}  // namespace
}  // namespace zarvo::link_metadata
