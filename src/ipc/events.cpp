/*
 * Turns a payload type into the event name it is emitted under, and checks and frames that name.
 * Registrations are gathered by name first, then mount_event_table copies their types into the
 * managed EventNameTable, which must happen before event_name_for is called. Mistakes in
 * registration or mounting abort the program, while an illegal name is only reported to the
 * caller.
 */
#include "ipc/events.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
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
    if (name.empty()) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past one whole character and makes c negative when the bytes are not valid
        // UTF-8.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '/' || c == ':' || c == '_') continue;
        // A letter or a digit as Unicode counts them: alphabetic, or a number of any kind.
        const auto kind = u_charType(c);
        // Tested apart from the alphabetic property, which leaves out characters such as 5 or ½.
        const bool number = kind == U_DECIMAL_DIGIT_NUMBER || kind == U_LETTER_NUMBER || kind == U_OTHER_NUMBER;
        if (!number && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
    }
    return true;
}

std::string illegal_event_name_text(std::string_view name) {
    return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

std::string event_message(std::string_view name, std::string_view payload_json) {
    std::string message;
    // The fixed text takes 9 + 11 + 1 = 21 bytes and the name's quotes 2, so 24 is enough unless
    // the name needs escapes.
    message.reserve(name.size() + payload_json.size() + 24);
    message.append("{\"event\":");
    wire::append_json_string(message, name, true);
    message.append(",\"payload\":");
    message.append(payload_json);
    message.push_back('}');
    return message;
}

void EventRegistrations::add(EventRegistration registration) {
    // Copied first, because the registration is moved away below and the error text still needs
    // the name.
    std::string name = registration.name;
    if (!by_name_.emplace(name, std::move(registration)).second) {
        fatal("Another event with name " + name + " is already registered!");
    }
}

void EventNameTable::mount(const EventRegistrations& registrations) {
    std::unique_lock guard(lock_);
    for (const auto& [name, registration] : registrations.by_name()) {
        // The empty value means the type is registered without a plug-in name.
        entries_.insert_or_assign(registration.type, std::nullopt);
    }
}

std::optional<std::optional<std::string>> EventNameTable::find(std::type_index type) const {
    std::shared_lock guard(lock_);
    auto it = entries_.find(type);
    // Empty outside means no entry; an entry without a plug-in name comes back as a filled
    // optional holding an empty one.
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
    // An entry "files" with the constant "saved" gives "plugin:files:saved".
    if (*entry) return "plugin:" + **entry + ":" + std::string(constant);
    return std::string(constant);
}

}  // namespace zarvo::ipc
