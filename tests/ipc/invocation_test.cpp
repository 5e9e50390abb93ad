// The responder answers a call exactly once: the first answer goes out, later ones are dropped,
// and a responder dropped or replaced unanswered answers with an error so no call is left waiting.

#include "ipc/invocation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::ipc {
namespace {

struct Answer {
    bool ok;
    std::string json;
    // Lets EXPECT_EQ compare whole vectors. The JSON is compared as text, so its exact spelling
    // counts.
    bool operator==(const Answer&) const = default;
};

// The answers go to a vector outside the sink, because the responder owns the sink and some
// answers come only as the responder is destroyed.
class RecordingSink : public ResponseSink {
public:
    explicit RecordingSink(std::vector<Answer>& answers) : answers_(answers) {}
    void answer(bool ok, std::string json) override { answers_.push_back({ok, std::move(json)}); }

private:
    std::vector<Answer>& answers_;
};

TEST(Responder, AnswersEachCallExactlyOnce) {
    struct Case {
        std::string what;
        // Each responder is a local of this function, so an answer given by its destructor is
        // recorded before the comparison.
        std::function<void(std::vector<Answer>&)> use;
        std::vector<Answer> expected;
    };
    auto responder = [](std::vector<Answer>& answers) { return Responder(std::make_unique<RecordingSink>(answers)); };
    const std::vector<Case> cases = {
        {"ok, then ok and error again",
         [&](auto& a) {
             Responder r = responder(a);
             r.ok("1");
             r.ok("2");
             r.error("3");
             EXPECT_TRUE(r.answered());
         },
         {{true, "1"}}},
        {"error, then ok",
         [&](auto& a) {
             Responder r = responder(a);
             // `error` takes text that is already JSON and passes it on unchanged, unlike
             // `error_text`, which quotes and escapes.
             r.error(R"({"kind":"NotFound","details":"x"})");
             r.ok("null");
         },
         {{false, R"({"kind":"NotFound","details":"x"})"}}},
        {"a text error is written as a JSON string",
         [&](auto& a) {
             Responder r = responder(a);
             r.error_text("bad \"path\"\n");
         },
         {{false, R"("bad \"path\"\n")"}}},
        {"dropped unanswered",
         [&](auto& a) {
             Responder r = responder(a);
             EXPECT_FALSE(r.answered());
         },
         {{false, R"("the command ended without an answer")"}}},
        {"moved into a task that answers",
         [&](auto& a) {
             Responder r = responder(a);
             // The moved-from `r` is destroyed unanswered as well, yet must stay silent: a single
             // answer is expected.
             Responder task = std::move(r);
             task.ok("true");
         },
         {{true, "true"}}},
        {"replaced while unanswered",
         [&](auto& a) {
             Responder first = responder(a);
             std::vector<Answer> other;
             Responder second(std::make_unique<RecordingSink>(other));
             // The assignment answers the call `first` held with an error, recorded in `a`, and
             // takes over the call of `second`.
             first = std::move(second);
             // This answer must come before the end of the scope: `other` is destroyed before
             // `first`, whose destructor would otherwise answer into it.
             first.ok("7");
             EXPECT_EQ(other, (std::vector<Answer>{{true, "7"}}));
         },
         {{false, R"("the call was dropped unanswered")"}}},
    };
    for (const auto& c : cases) {
        std::vector<Answer> answers;
        c.use(answers);
        EXPECT_EQ(answers, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zarvo::ipc
