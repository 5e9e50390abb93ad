// What a page receives when a thread hands it messages inside an ipc::DeliveryBatch: nothing until
// the batch ends, then every message in one delivery, in order; other threads and pages unaffected.

#include "host/headless_host.hpp"
#include "host/page_messages.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <unistd.h>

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

// Everything readable from a pipe's read end now.
std::string drain(int fd) {
    std::string taken;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) taken.append(chunk, static_cast<std::size_t>(n));
    return taken;
}

// The headless host's lines: nothing of a batch until it ends, then every event whole and in
// order, a large one among small ones included; outside a batch each event at once.
TEST(DeliveryBatch, TheHeadlessHostWritesWhatOneBatchHeldWhenItEnds) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    const std::string large = R"({"event":"kernel-event","payload":")" + std::string(100 * 1024, 'x') + "\"}";
    {
        zarvo::host::HeadlessHost host(-1, ends[1]);
        {
            DeliveryBatch batch;
            EXPECT_TRUE(host.deliver_event(event(1)));
            EXPECT_TRUE(host.deliver_event(event(2)));
            EXPECT_TRUE(host.deliver_event(large));
            EXPECT_TRUE(host.deliver_event(event(3)));
            EXPECT_EQ(drain(ends[0]), "") << "held until the batch ends";
        }
        EXPECT_EQ(drain(ends[0]), event(1) + "\n" + event(2) + "\n" + large + "\n" + event(3) + "\n");
        EXPECT_TRUE(host.deliver_event(event(4)));
        EXPECT_EQ(drain(ends[0]), event(4) + "\n");
    }
    ::close(ends[0]);
    ::close(ends[1]);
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
