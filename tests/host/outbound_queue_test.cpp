#include "host/page_messages.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

namespace {

using zarvo::host::batch_text_max;
using zarvo::host::OutboundQueue;

std::string message_of(std::size_t index, std::size_t size) {
    std::string text = "{\"n\":" + std::to_string(index) + ",\"s\":\"";
    text.append(size, 'x');
    return text + "\"}";
}

// A flood of messages leaves as bounded batches that, parsed one after another, give back every
// message once and in order; the queue is idle again only once it is empty.
TEST(OutboundQueue, AFloodLeavesInBoundedBatchesInOrderWithNothingLost) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t size;
    } cases[] = {
        {"small messages", 3'000, 200},
        {"messages the size of a shell's output event", 40, 90'000},
        {"one message larger than a batch", 3, batch_text_max + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutboundQueue queue;
        EXPECT_TRUE(queue.push(message_of(0, c.size)));
        for (std::size_t i = 1; i < c.count; ++i) EXPECT_FALSE(queue.push(message_of(i, c.size)));
        std::vector<std::int64_t> seen;
        std::size_t batches = 0;
        for (std::string batch = queue.take_batch(); !batch.empty(); batch = queue.take_batch()) {
            ++batches;
            const auto messages = boost::json::parse(batch).as_array();
            ASSERT_FALSE(messages.empty());
            if (messages.size() > 1) {
                EXPECT_LE(batch.size(), batch_text_max + 2);
            }
            for (const auto& m : messages) seen.push_back(m.as_object().at("n").as_int64());
        }
        ASSERT_EQ(seen.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i], static_cast<std::int64_t>(i));
        EXPECT_GE(batches, c.count * (c.size + 1) / (batch_text_max + 2));
        // Drained: the next message wakes the flusher again.
        EXPECT_TRUE(queue.push(message_of(0, 1)));
    }
}

}  // namespace
