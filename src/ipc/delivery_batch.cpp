#include "ipc/delivery_batch.hpp"

#include <algorithm>
#include <utility>

namespace zarvo::ipc {
namespace {

struct Held {
    std::shared_ptr<HeldTarget> target;
    std::vector<std::string> messages;
};

struct ThreadBatch {
    int depth = 0;
    std::vector<Held> held;  // few targets (one per open page): a list beats a map
};

thread_local ThreadBatch batch;

}  // namespace

DeliveryBatch::DeliveryBatch() { ++batch.depth; }

DeliveryBatch::~DeliveryBatch() {
    if (--batch.depth > 0) return;
    // Taken out first: a target that posts while it takes its messages posts straight through.
    std::vector<Held> held = std::exchange(batch.held, {});
    for (auto& h : held) h.target->post_held(std::move(h.messages));
}

bool DeliveryBatch::hold(const std::shared_ptr<HeldTarget>& target, std::string& message) {
    if (batch.depth == 0) return false;
    auto held = std::ranges::find(batch.held, target, &Held::target);
    if (held == batch.held.end()) held = batch.held.insert(held, Held{target, {}});
    held->messages.push_back(std::move(message));
    return true;
}

bool DeliveryBatch::open() { return batch.depth > 0; }

}  // namespace zarvo::ipc
