#include "ipc/events.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zarvo::ipc {
namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

}  // namespace

bool legal_event_name(std::string_view name) {
    for (unsigned char c : name) {
        bool ascii_word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Bytes of non-ASCII letters are let through; our names are all ASCII constants anyway.
        if (!ascii_word && c < 0x80 && c != '-' && c != '/' && c != ':' && c != '_') return false;
    }
    return !name.empty();
}

std::string event_message(std::string_view name, std::string_view payload_json) {
    std::string message;
    message.reserve(name.size() + payload_json.size() + 24);
    message.append("{\"event\":");
    wire::append_json_string(message, name, true);
    message.append(",\"payload\":");
    message.append(payload_json);
    message.push_back('}');
    return message;
}

void EventRegistrations::add(EventRegistration registration) {
    std::string name = registration.name;
    if (!by_name_.emplace(name, std::move(registration)).second) {
        fatal("Another event with name " + name + " is already registered!");
    }
}

void EventNameTable::mount(const EventRegistrations& registrations) {
    std::unique_lock guard(lock_);
    for (const auto& [name, registration] : registrations.by_name()) {
        entries_.insert_or_assign(registration.type, std::nullopt);
    }
}

std::optional<std::optional<std::string>> EventNameTable::find(std::type_index type) const {
    std::shared_lock guard(lock_);
    auto it = entries_.find(type);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void mount_event_table(App& app, const EventRegistrations& registrations) {
    app.states().manage(std::make_shared<EventNameTable>());
    app.states().find<EventNameTable>()->mount(registrations);
}

std::string event_name_for(App& app, std::type_index type, std::string_view constant) {
    auto table = app.states().find<EventNameTable>();
    if (!table) fatal("the event table was not mounted in the setup hook");
    auto entry = table->find(type);
    if (!entry) fatal("Event " + std::string(constant) + " not found in registry!");
    if (*entry) return "plugin:" + **entry + ":" + std::string(constant);
    return std::string(constant);
}

}  // namespace zarvo::ipc
