// What a page receives when a thread hands it messages inside an ipc::DeliveryBatch: nothing until
// the batch ends, then every message in one delivery, in order; other threads and pages unaffected.

#include "host/page_messages.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zarvo::host::QueueTransport;
using zarvo::ipc::DeliveryBatch;

/// A page's queue and how often it asked its writer to flush.
struct Page {
    std::atomic<int> wakes = 0;
    std::shared_ptr<QueueTransport> transport =
        std::make_shared<QueueTransport>([](void* page) { ++static_cast<Page*>(page)->wakes; }, this);

    /// The deliveries the page's writer takes now, each as the texts of its messages.
    std::vector<std::vector<std::string>> deliveries() {
        std::vector<std::vector<std::string>> taken;
        for (std::string batch = transport->queue().take_batch(); !batch.empty();
             batch = transport->queue().take_batch()) {
            const boost::json::value parsed = boost::json::parse(batch);
            std::vector<std::string> messages;
            for (const auto& m : parsed.as_array()) messages.push_back(boost::json::serialize(m));
            taken.push_back(std::move(messages));
        }
        return taken;
    }
};

std::string event(int n) { return R"({"event":"kernel-event","payload":)" + std::to_string(n) + "}"; }

using Deliveries = std::vector<std::vector<std::string>>;

TEST(DeliveryBatch, APageReceivesWhatOneBatchHeldAsOneDeliveryInOrder) {
    Page page;
    {
        DeliveryBatch batch;
        page.transport->sink("7")->answer(true, "null");
        page.transport->post(event(1));
        {
            DeliveryBatch inner;  // a batch inside a batch ends with the outer one
            page.transport->post(event(2));
        }
        EXPECT_TRUE(page.transport->send(3, 0, "\"line\""));
        EXPECT_EQ(page.deliveries(), Deliveries{}) << "held until the batch ends";
        EXPECT_EQ(page.wakes, 0);
    }
    EXPECT_EQ(page.wakes, 1);
    EXPECT_EQ(
        page.deliveries(),
        (Deliveries{{R"({"id":7,"ok":null})", event(1), event(2), R"({"channel":3,"index":0,"message":"line"})"}}));
    // Outside a batch each message is queued at once again.
    page.transport->post(event(4));
    EXPECT_EQ(page.wakes, 2);
    EXPECT_EQ(page.deliveries(), Deliveries{{event(4)}});
}

TEST(DeliveryBatch, AnotherThreadAndAnotherPageAreNeitherHeldNorMixedIn) {
    Page first, second;
    {
        DeliveryBatch batch;
        first.transport->post(event(1));
        second.transport->post(event(10));
        std::thread([&] { first.transport->post(event(0)); }).join();
        EXPECT_EQ(first.deliveries(), Deliveries{{event(0)}}) << "the other thread's message is not held";
        first.transport->post(event(2));
        second.transport->post(event(11));
    }
    EXPECT_EQ(first.deliveries(), (Deliveries{{event(1), event(2)}}));
    EXPECT_EQ(second.deliveries(), (Deliveries{{event(10), event(11)}}));
    EXPECT_EQ(second.wakes, 1);
}

// A page that closed while a batch held its messages is not woken for them.
TEST(DeliveryBatch, APageClosedMeanwhileIsNotWoken) {
    Page page;
    {
        DeliveryBatch batch;
        page.transport->post(event(1));
        page.transport->close();
    }
    EXPECT_EQ(page.wakes, 0);
}

}  // namespace
