/*
 * Settles a call by whether the sink is still held: ok and error move it out first, so a later
 * answer or the destructor finds null and does nothing.
 */
#include "ipc/invocation.hpp"

#include "wire/writer.hpp"

namespace zarvo::ipc {

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call held until now gets its error before its sink is replaced.
        if (sink_) sink_->answer(false, wire::to_json(std::string("the call was dropped unanswered")));
        sink_ = std::move(other.sink_);
    }
    return *this;
}

Responder::~Responder() {
    if (sink_) sink_->answer(false, wire::to_json(std::string("the command ended without an answer")));
}

void Responder::ok(std::string json) {
    if (auto sink = std::move(sink_)) sink->answer(true, std::move(json));
}

void Responder::error(std::string json) {
    if (auto sink = std::move(sink_)) sink->answer(false, std::move(json));
}

void Responder::error_text(std::string_view text) { error(wire::to_json(std::string(text))); }

}  // namespace zarvo::ipc
