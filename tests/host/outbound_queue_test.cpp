#include "host/page_messages.hpp"

#include <gtest/gtest.h>

#include "ipc/delivery_batch.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using zarvo::host::batch_text_max;
using zarvo::host::OutboundQueue;
using zarvo::host::QueueTransport;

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

// The messages a view's queue hands to its page now, every batch taken, as the texts the page reads.
std::vector<std::string> delivered(OutboundQueue& queue) {
    std::vector<std::string> texts;
    for (std::string batch = queue.take_batch(); !batch.empty(); batch = queue.take_batch()) {
        const boost::json::value parsed = boost::json::parse(batch);
        for (const auto& m : parsed.as_array()) texts.push_back(boost::json::serialize(m));
    }
    return texts;
}

std::string event(int n) { return R"({"event":"kernel-event","payload":)" + std::to_string(n) + "}"; }

// A document reloaded in the view numbers its calls and channels afresh, so an answer or a channel
// message of a call the earlier document made must never reach it: whether it was still queued when
// the new load began, came after, or was held in a batch across the change. Events queued before
// the change are the application's and reach the new document; its own calls, with the same ids,
// are answered.
TEST(OutboundQueue, AnEarlierPageLoadsAnswersAndChannelMessagesNeverReachTheNextDocument) {
    auto queue = std::make_shared<OutboundQueue>();
    const auto wake = [](void*) {};
    auto first = std::make_shared<QueueTransport>(queue, 0, wake, nullptr);
    first->sink("1")->answer(true, R"("first page's search")");
    EXPECT_TRUE(first->send(4, 0, R"("first page's watch")"));
    first->post(event(1));
    auto held = std::make_unique<zarvo::ipc::DeliveryBatch>();
    EXPECT_TRUE(first->send(4, 1, R"("held for the first page")"));
    first->post(event(2));
    std::unique_ptr<zarvo::ipc::ResponseSink> late = first->sink("2");

    // The reload: the view's next document gets a transport of its own, the old one closes.
    auto second = std::make_shared<QueueTransport>(queue, 1, wake, nullptr);
    first->close();
    held.reset();
    late->answer(true, R"("first page's kernel request")");
    EXPECT_FALSE(first->send(4, 2, R"("first page's watch again")"));
    first->end(4, 3);
    second->sink("1")->answer(true, R"("second page's own answer")");
    EXPECT_TRUE(second->send(4, 0, R"("second page's channel")"));
    second->post(event(3));

    EXPECT_EQ(delivered(*queue),
              (std::vector<std::string>{event(1), R"({"id":1,"ok":"second page's own answer"})",
                                        R"({"channel":4,"index":0,"message":"second page's channel"})", event(3)}));
}

// A transport that stays open past the next load (a call racing the reload) still reaches only its
// own document: the queue itself drops what an earlier load posts, but for events.
TEST(OutboundQueue, AnOpenTransportOfAnEarlierLoadPostsOnlyEvents) {
    auto queue = std::make_shared<OutboundQueue>();
    const auto wake = [](void*) {};
    auto first = std::make_shared<QueueTransport>(queue, 0, wake, nullptr);
    auto second = std::make_shared<QueueTransport>(queue, 1, wake, nullptr);
    first->sink("1")->answer(false, R"("late")");
    EXPECT_FALSE(first->send(4, 0, R"("late")"));
    first->post(event(1));
    EXPECT_EQ(delivered(*queue), std::vector<std::string>{event(1)});
}

}  // namespace
