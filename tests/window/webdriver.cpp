/*
 * Drives a browser through WebKitWebDriver, a separate process that takes JSON commands over HTTP
 * on a local port. The constructor starts the driver and waits until it answers; start_session
 * must come next, because command refuses to run without a session id. Element lookups, scripts
 * and gestures go through command, which sends the request and unwraps the answer's "value" or
 * throws. Gestures are built as lists of actions and handed to perform. Destruction ends the
 * session first and then stops the driver's whole process group, which includes the browser.
 */
#include "webdriver.hpp"

#include "base64_decode.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zarvo::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Ties curl's global setup and cleanup to the lifetime of one object, the static in
// local_http_request.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// curl may deliver a body in several pieces, so each is appended. Returning any other count than
// the one received would make curl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

/// The "value" of a WebDriver answer, or an error naming the request and the driver's complaint.
json::value value_of(const std::string& what, const HttpAnswer& answer) {
    // Parsing with an error code instead of an exception lets a body that is not JSON be reported
    // together with the request it answered.
    json::error_code ec;
    json::value parsed = json::parse(answer.body, ec);
    if (ec || !parsed.is_object() || !parsed.as_object().contains("value")) {
        throw std::runtime_error(what + ": " + std::to_string(answer.status) +
                                 " with a body that is no WebDriver answer: " + answer.body.substr(0, 500));
    }
    // Error answers carry a "value" too, so the status alone tells them apart. The message quotes
    // the driver's explanation, cut to 2000 characters.
    if (answer.status != 200) {
        throw std::runtime_error(what + ": " + std::to_string(answer.status) + " " +
                                 json::serialize(parsed).substr(0, 2000));
    }
    return parsed.as_object()["value"];
}

}  // namespace

HttpAnswer local_http_request(unsigned short port, const std::string& method, const std::string& path,
                              const std::string* body, std::chrono::milliseconds timeout) {
    // Built on the first request and kept until the program exits, so curl's global setup runs
    // once.
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    HttpAnswer answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    // An empty value removes the header that curl would otherwise add to larger bodies, and with
    // it the pause for a "100 Continue" answer.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Keeps the request direct even when the environment names a proxy.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // Keeps curl from using signals for its timeouts, which would not suit a process with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    if (body) {
        // curl keeps only the pointer, so the body must live until the transfer ends. The explicit
        // size means that curl does not look for a terminating null.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        throw std::runtime_error(method + " " + path + " failed: " + curl_easy_strerror(code));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

// Binding to port 0 makes the kernel choose a free port, and getsockname then tells which one it
// was.
unsigned short free_local_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// Lists the live members of a process group by reading /proc. A process that vanishes during the
// scan is left out, and an unreadable /proc gives an empty list.
std::vector<int> processes_in_group(int group) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the entries with purely numeric names are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        // Read through the stream, not a buffer iterator: a process that ends meanwhile fails
        // the read (ESRCH), which the stream turns into an empty text instead of an exception.
        std::string text;
        std::getline(stat, text, '\0');
        // pid (comm) state ppid pgrp ...; the command name may hold spaces and parentheses.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0, process_group = 0;
        // Parsing starts after the last closing parenthesis: "42 (my (x)) S 1 40" yields state S,
        // parent 1 and group 40.
        if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &process_group) != 3) continue;
        // Zombies and dead processes have already ended and merely await collection; counting them
        // would keep stop_group waiting for nothing.
        if (process_group == group && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
    }
    return found;
}

WebDriver::WebDriver(const std::string& driver_program, const std::vector<std::string>& environment) {
    port_ = free_local_port();
    // setsid(1) execs in place (a spawned child leads no group), so the driver keeps its pid and
    // leads a new group that the browser it starts inherits.
    driver_ = std::make_unique<TestProcess>(
        "/usr/bin/setsid", std::vector<std::string>{driver_program, "--port=" + std::to_string(port_), "--host=local"},
        environment);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (true) {
        try {
            // A refused connection or a timeout throws and counts as "not ready yet", as does any
            // status other than 200.
            if (local_http_request(port_, "GET", "/status", nullptr, 2s).status == 200) return;
        } catch (const std::runtime_error&) {
            // Not listening yet.
        }
        // Looks without waiting whether the driver has exited, so a failed start is reported at
        // once instead of after the 30 seconds.
        if (driver_->wait_exit(0ms)) throw std::runtime_error("WebKitWebDriver ended before it answered");
        if (std::chrono::steady_clock::now() > deadline) {
            // No destructor runs for an object whose constructor throws, so the group has to be
            // stopped here.
            stop_group();
            throw std::runtime_error("WebKitWebDriver did not answer on its port");
        }
        std::this_thread::sleep_for(100ms);
    }
}

// The session is closed while the driver can still answer. Errors are swallowed because an
// exception leaving a destructor would end the program.
WebDriver::~WebDriver() {
    if (!session_.empty()) {
        try {
            end_session();
        } catch (const std::exception&) {
            // Stopping the group below ends the browser either way.
        }
    }
    stop_group();
}

// Stops the driver and everything in its group, politely first and by force if that fails. A
// second call does nothing, since driver_ is empty by then.
void WebDriver::stop_group() {
    if (!driver_) return;
    // The driver leads its group, so its pid is also the group's number, and the negated number
    // addresses the whole group in kill.
    const int group = driver_->pid();
    ::kill(-group, SIGTERM);
    driver_->wait_exit(5s);
    // The browser may outlast the driver, so the rest of the group gets up to 100 pauses of 50 ms,
    // about 5 seconds, before SIGKILL.
    for (int attempt = 0; attempt < 100 && !processes_in_group(group).empty(); ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    if (!processes_in_group(group).empty()) ::kill(-group, SIGKILL);
    driver_->stop();
    driver_.reset();
}

// Opens the browser session. The later calls need the id stored here, and the session's timeouts
// are set before any of them can run.
void WebDriver::start_session(const std::string& binary, const std::vector<std::string>& args) {
    json::array arguments;
    for (const auto& a : args) arguments.emplace_back(a);
    json::value request = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", std::move(arguments)}}}}}}}};
    const std::string body = json::serialize(request);
    // Goes around command, which needs the session id that this very answer brings.
    json::value created = value_of("POST /session", local_http_request(port_, "POST", "/session", &body, 60s));
    session_ = json::value_to<std::string>(created.at("sessionId"));
    if (const auto* granted = created.as_object().if_contains("capabilities")) capabilities_ = *granted;
    // The implicit timeout makes the driver itself wait for an element to appear, so find_xpath
    // needs no loop of its own.
    json::value timeouts = {
        {"script", script_timeout.count()}, {"pageLoad", script_timeout.count()}, {"implicit", script_timeout.count()}};
    command("POST", "/timeouts", &timeouts);
}

json::value WebDriver::command(const std::string& method, const std::string& path, const json::value* body) {
    if (session_.empty()) throw std::runtime_error("no WebDriver session is open");
    const std::string target = "/session/" + session_ + path;
    std::string text = body ? json::serialize(*body) : std::string("{}");
    // WebDriver expects a JSON object with every POST, so one without parameters sends "{}". A GET
    // or DELETE without parameters sends no body.
    const bool with_body = body || method == "POST";
    // The request gets request_slack on top of the script timeout, so a command that uses up its
    // time in the driver can still return the driver's own error rather than a bare curl timeout.
    return value_of(method + " " + path, local_http_request(port_, method, target, with_body ? &text : nullptr,
                                                            script_timeout + request_slack));
}

// The driver passes a callback as the script's last argument, after `args`. The script ends when
// it calls that function, and the value given to it becomes the result.
json::value WebDriver::execute_async(const std::string& script, json::array args) {
    json::value body = {{"script", script}, {"args", std::move(args)}};
    return command("POST", "/execute/async", &body);
}

// Returns the first match, waiting up to the implicit timeout for one to appear. When none does,
// the driver answers with an error, which value_of throws.
std::string WebDriver::find_xpath(const std::string& xpath) {
    json::value body = {{"using", "xpath"}, {"value", xpath}};
    json::value element = command("POST", "/element", &body);
    // The W3C key of an element reference.
    return json::value_to<std::string>(element.at("element-6066-11e4-a52e-4f735466cecf"));
}

std::string WebDriver::screenshot_png() {
    return base64_decode(json::value_to<std::string>(command("GET", "/screenshot")));
}

// User gestures.

namespace {

/// The characters of UTF-8 `text`, each as its own string (a key of WebDriver's actions is one).
std::vector<std::string> characters_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length: "é" is C3 A9, and 0xC3 is below 0xE0, so two bytes are
        // taken. A special key such as U+E007 is EE 80 87 and stays together as one key of three
        // bytes. The text must be valid UTF-8, since a stray continuation byte would be taken for
        // a lead byte.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

json::value element_reference(const std::string& element) { return {{"element-6066-11e4-a52e-4f735466cecf", element}}; }

}  // namespace

void WebDriver::set_window_size(int width, int height) {
    json::value rect = {{"width", width}, {"height", height}};
    command("POST", "/window/rect", &rect);
}

// Returns the matches present at this moment, possibly none. The implicit wait is switched off for
// the query, as the driver would otherwise hold back an empty result until that wait had passed.
std::vector<std::string> WebDriver::find_all_xpath_now(const std::string& xpath) {
    json::value none = {{"implicit", 0}};
    json::value restore = {{"implicit", script_timeout.count()}};
    json::value query = {{"using", "xpath"}, {"value", xpath}};
    command("POST", "/timeouts", &none);
    json::value found;
    try {
        found = command("POST", "/elements", &query);
    } catch (...) {
        // The wait has to be restored on failure too, or later calls of find_xpath would give up
        // at once.
        command("POST", "/timeouts", &restore);
        throw;
    }
    command("POST", "/timeouts", &restore);
    std::vector<std::string> elements;
    for (const auto& element : found.as_array()) {
        elements.push_back(json::value_to<std::string>(element.at("element-6066-11e4-a52e-4f735466cecf")));
    }
    return elements;
}

void WebDriver::click_element(const std::string& element) {
    json::value none = json::object{};
    command("POST", "/element/" + element + "/click", &none);
}

std::string WebDriver::element_text(const std::string& element) {
    return json::value_to<std::string>(command("GET", "/element/" + element + "/text"));
}

WebDriver::Rect WebDriver::element_rect(const std::string& element) {
    json::value rect = command("GET", "/element/" + element + "/rect");
    // JSON may write a coordinate as 12 or 12.5; to_number accepts both, while as_double would
    // reject the integer.
    return {rect.at("x").to_number<double>(), rect.at("y").to_number<double>(), rect.at("width").to_number<double>(),
            rect.at("height").to_number<double>()};
}

std::string WebDriver::element_css(const std::string& element, const std::string& property) {
    return json::value_to<std::string>(command("GET", "/element/" + element + "/css/" + property));
}

void WebDriver::send_keys(const std::string& element, const std::string& text) {
    json::value body = {{"text", text}};
    command("POST", "/element/" + element + "/value", &body);
}

// Presses and releases each character in turn. The keys go to whatever has the focus, so the
// caller must put it in the right place first.
void WebDriver::type_keys(const std::string& text) {
    json::array actions;
    for (const auto& key : characters_of(text)) {
        actions.push_back({{"type", "keyDown"}, {"value", key}});
        actions.push_back({{"type", "keyUp"}, {"value", key}});
    }
    perform("key", std::move(actions));
}

// Holds all keys down together and releases them in reverse, so Control and f give Control down, f
// down, f up, Control up. The modifiers stay pressed around the last key.
void WebDriver::press_chord(const std::vector<std::string>& keys) {
    json::array actions;
    for (const auto& key : keys) actions.push_back({{"type", "keyDown"}, {"value", key}});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) actions.push_back({{"type", "keyUp"}, {"value", *key}});
    perform("key", std::move(actions));
}

// Presses the button at the element's centre, moves by (dx, dy) in `steps` parts and releases.
// With `steps` at 0 the loop is skipped and the gesture is a plain click.
void WebDriver::drag_by(const std::string& element, int dx, int dy, int steps) {
    json::array actions;
    actions.push_back(
        {{"type", "pointerMove"}, {"origin", element_reference(element)}, {"x", 0}, {"y", 0}, {"duration", 0}});
    actions.push_back({{"type", "pointerDown"}, {"button", 0}});
    // Moves relative to the pointer, each a share of the way: the page sees a drag, not a jump.
    int moved_x = 0, moved_y = 0;
    for (int step = 1; step <= steps; ++step) {
        // Rounding the running total rather than each move keeps the sum exact: dx 10 in 4 steps
        // reaches 2, 5, 7 and 10, sent as moves of 2, 3, 2 and 3.
        const int x = dx * step / steps, y = dy * step / steps;
        actions.push_back(
            {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", x - moved_x}, {"y", y - moved_y}, {"duration", 20}});
        moved_x = x;
        moved_y = y;
    }
    actions.push_back({{"type", "pointerUp"}, {"button", 0}});
    perform("pointer", std::move(actions));
}

// The offsets count from the element's centre and may reach beyond its box, which lets a test
// click on empty space beside it.
void WebDriver::click_at(const std::string& element, int dx, int dy) {
    json::array actions;
    actions.push_back(
        {{"type", "pointerMove"}, {"origin", element_reference(element)}, {"x", dx}, {"y", dy}, {"duration", 0}});
    actions.push_back({{"type", "pointerDown"}, {"button", 0}});
    actions.push_back({{"type", "pointerUp"}, {"button", 0}});
    perform("pointer", std::move(actions));
}

// No button is pressed, so the page sees only the pointer's movement.
void WebDriver::move_pointer_to(const std::string& element, int dx, int dy) {
    json::array actions;
    actions.push_back(
        {{"type", "pointerMove"}, {"origin", element_reference(element)}, {"x", dx}, {"y", dy}, {"duration", 0}});
    perform("pointer", std::move(actions));
}

// Tries at least once. The deadline is looked at only after a failed try, so the call can outlast
// `patience` by one implicit wait; the last error is then passed on.
std::string WebDriver::wait_for_xpath(const std::string& xpath, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        try {
            return find_xpath(xpath);
        } catch (const std::runtime_error&) {
            // Each try already waited the session's implicit wait.
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
    }
}

std::string WebDriver::wait_for_text(const std::string& xpath, const std::string& needle,
                                     std::chrono::milliseconds patience) {
    return wait_for_text(
        xpath, [&](const std::string& text) { return text.find(needle) != std::string::npos; }, "\"" + needle + "\"",
        patience);
}

// Waits until the text of some element matching `xpath` satisfies `wanted`, and returns that text.
// Elements are looked up afresh in each round, because the page may have replaced them since the
// last.
std::string WebDriver::wait_for_text(const std::string& xpath, const std::function<bool(const std::string&)>& wanted,
                                     const std::string& what, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string seen = "(no element)";
    while (true) {
        try {
            wait_for_xpath(xpath, patience);
            // Holds the texts of the latest round only, so the error shows what the page read at
            // the end.
            seen.clear();
            // Several elements may match, and the first whose text is accepted wins.
            for (const auto& element : find_all_xpath_now(xpath)) {
                std::string text = element_text(element);
                if (wanted(text)) return text;
                seen += "[" + text + "]";
            }
        } catch (const std::runtime_error&) {
            // Not there yet, or drawn anew between finding it and reading it.
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("no " + what + " in " + xpath +
                                     " after waiting; it reads: " + seen.substr(0, 2000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Matches whole class names by putting spaces around both sides: for "tab", the class list "tab
// open" matches and "table" does not. The name lands inside single quotes, so it must not contain
// one.
std::string xpath_has_class(const std::string& name) {
    return "contains(concat(' ', normalize-space(@class), ' '), ' " + name + " ')";
}

void WebDriver::perform(const std::string& type, json::array actions) {
    json::object source = {
        {"type", type}, {"id", type == "pointer" ? "mouse" : "keyboard"}, {"actions", std::move(actions)}};
    // Only a pointer source takes parameters; a key source goes without them.
    if (type == "pointer") source["parameters"] = {{"pointerType", "mouse"}};
    json::value body = {{"actions", json::array{std::move(source)}}};
    command("POST", "/actions", &body);
    // Releases any key or button still held and resets the driver's input state, so the next
    // gesture starts from nothing pressed.
    command("DELETE", "/actions");
}

long WebDriver::end_session() {
    const std::string target = "/session/" + session_;
    // Cleared before the request, so even if that throws, the destructor does not try to end the
    // session again.
    session_.clear();
    // Sent directly rather than through command, so that the caller gets the status instead of an
    // exception when it is not 200.
    return local_http_request(port_, "DELETE", target, nullptr, request_slack).status;
}

}  // namespace zarvo::testing
