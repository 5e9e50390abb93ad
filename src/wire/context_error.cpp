/*
 * Builds an exception whose what() is the message and causes flattened into one line, while both
 * parts stay available separately so that a further wrap can extend the chain.
 */
#include "wire/context_error.hpp"

namespace zarvo::wire {
namespace {

std::string flatten(const std::string& message, const std::vector<std::string>& causes) {
    std::string text = message;
    for (const auto& cause : causes) {
        if (cause.empty()) continue;
        if (!text.empty()) text += ": ";
        text += cause;
    }
    return text;
}

}  // namespace

// The base class is initialised first, so flatten reads both arguments before they are moved from.
ContextError::ContextError(std::string message, std::vector<std::string> causes)
    : std::runtime_error(flatten(message, causes)), message_(std::move(message)), causes_(std::move(causes)) {}

ContextError ContextError::wrap(std::string message, const std::exception& cause) {
    std::vector<std::string> causes;
    if (const auto* context = dynamic_cast<const ContextError*>(&cause)) {
        // Takes message(), not what(), which already contains the causes and would repeat them:
        // wrapping "b: c" in "a" gives "a: b: c".
        causes.push_back(context->message());
        causes.insert(causes.end(), context->causes().begin(), context->causes().end());
    } else {
        causes.emplace_back(cause.what());
    }
    return ContextError(std::move(message), std::move(causes));
}

std::string ContextError::details() const { return what(); }

}  // namespace zarvo::wire
