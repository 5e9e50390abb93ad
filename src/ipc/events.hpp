#pragma once
// Typed events: each payload type fixes its event name, start-up registers the payload types, the
// setup hook mounts them into the `EventNameTable`, and every producer emits through `emit_event`.

#include "ipc/app.hpp"
#include "wire/ts_emitter.hpp"
#include "wire/writer.hpp"

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace zarvo::ipc {

/// Specialise beside an event payload type: `static constexpr std::string_view value = "...";`
/// the kebab-case of the type's name.
template <class T>
struct EventName;

/// One registered payload type, with what the bindings generator needs of it.
struct EventRegistration {
    std::string name;
    std::type_index type;
    std::function<std::string(wire::TypeScriptEmitter&)> describe;
};

/// The registrations collected at start-up, kept sorted by event name.
class EventRegistrations {
public:
    /// A second payload type under a name already present stops start-up.
    template <class T>
    void add() {
        add(EventRegistration{std::string(EventName<T>::value), std::type_index(typeid(T)),
                              [](wire::TypeScriptEmitter& ts) { return ts.type_of<T>(); }});
    }
    void add(EventRegistration registration);
    const std::map<std::string, EventRegistration>& by_name() const { return by_name_; }

private:
    std::map<std::string, EventRegistration> by_name_;
};

/// The application's table of registered payload types, read by every emitter.
class EventNameTable {
public:
    void mount(const EventRegistrations& registrations);
    /// The entry of a payload type: its optional plug-in name; none when the type has no entry.
    std::optional<std::optional<std::string>> find(std::type_index type) const;

private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::type_index, std::optional<std::string>> entries_;
};

/// Mounts the registrations into the application's table, creating it first if needed.
void mount_event_table(App& app, const EventRegistrations& registrations);

/// The event's name for the table entry of `type`; stops the program when the table was never
/// mounted or has no entry, which only a programming error can cause.
std::string event_name_for(App& app, std::type_index type, std::string_view constant);

/// Whether `name` may name an event: letters and digits in the Unicode sense, '-', '/', ':' and
/// '_', and not empty. Ours are constants; a name the page sends is judged by the same rule.
bool legal_event_name(std::string_view name);
/// The failure of an emission under an illegal `name`.
std::string illegal_event_name_text(std::string_view name);

/// The message every host carries for one event, {"event":"name","payload":value}, around a
/// payload already written as JSON.
std::string event_message(std::string_view name, std::string_view payload_json);

/// Emits one payload to every web view; false when the emission failed (callers drop that) or the
/// application has closed, when nothing is looked up or delivered. The payload is written straight
/// into the message the host carries, so its text is written once.
template <class T>
bool emit_event(App& app, const T& payload) {
    if (app.closed()) return false;
    std::string name = event_name_for(app, std::type_index(typeid(T)), EventName<T>::value);
    if (!legal_event_name(name)) return false;
    wire::JsonWriter writer;
    writer.begin_object();
    writer.key("event");
    writer.string(name);
    writer.key("payload");
    wire::write_value(writer, payload);
    writer.end_object();
    return app.host().deliver_event(writer.take());
}

}  // namespace zarvo::ipc
