#pragma once
// WebKitWebDriver and one WebDriver session against it, for the tests that drive the real window.
// Every request has a deadline of its own (libcurl's), so a driver or browser that stops answering
// fails the step instead of hanging the suite. The driver runs in a process group of its own, and
// the browser it starts (our program) joins that group: stopping the driver ends all of them.

#include "test_process.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::testing {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

/// One request to 127.0.0.1:`port` with a JSON body (when given); throws std::runtime_error
/// when the connection fails or `timeout` passes before the whole answer has arrived.
HttpAnswer local_http_request(unsigned short port, const std::string& method, const std::string& path,
                              const std::string* body, std::chrono::milliseconds timeout);

/// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short free_local_port();

/// The pids of every process whose process group is `group`.
std::vector<int> processes_in_group(int group);

/// An XPath predicate body that holds when the element's class list has `name` itself (not a
/// longer class that begins with it, as "cm-line" is to "cm-lineWrapping").
std::string xpath_has_class(const std::string& name);

class WebDriver {
public:
    /// Starts `driver_program` with `environment` on a free port and waits until it answers.
    WebDriver(const std::string& driver_program, const std::vector<std::string>& environment);
    /// Ends the session (when one is open), then the driver and everything it started.
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    /// Opens a session whose browser is `binary` started with `args`.
    void start_session(const std::string& binary, const std::vector<std::string>& args);
    const std::string& session() const { return session_; }
    /// The capabilities the driver answered the new session with.
    const boost::json::value& capabilities() const { return capabilities_; }
    /// The driver's process group: the driver, the browser and the browser's own helpers.
    int process_group() const { return driver_->pid(); }

    /// A command of the open session (`path` below /session/{id}); its "value", or throws with
    /// the driver's error when the status is not 200.
    boost::json::value command(const std::string& method, const std::string& path,
                               const boost::json::value* body = nullptr);
    /// Runs `script` as an asynchronous script (the last argument is its completion callback).
    boost::json::value execute_async(const std::string& script, boost::json::array args = {});
    /// Finds an element by XPath, waiting up to the session's implicit-wait timeout; its id.
    std::string find_xpath(const std::string& xpath);
    /// A screenshot of the current browsing context as PNG bytes.
    std::string screenshot_png();

    // User gestures on the page, as WebDriver's element commands and input actions make them:
    // the browser receives them as real key and pointer events.

    /// Asks for the window to be `width` by `height` pixels, as a user resizing it would.
    void set_window_size(int width, int height);
    /// Every element `xpath` finds now, in document order (no implicit wait: none is an answer).
    std::vector<std::string> find_all_xpath_now(const std::string& xpath);
    /// Clicks the element at its centre.
    void click_element(const std::string& element);
    /// The element's rendered text.
    std::string element_text(const std::string& element);
    /// Where the element is drawn, in CSS pixels of the page.
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    Rect element_rect(const std::string& element);
    /// The computed value of the CSS `property` of the element, as the browser paints it.
    std::string element_css(const std::string& element, const std::string& property);
    /// Types `text` into the element (focusing it first), one key press per character.
    void send_keys(const std::string& element, const std::string& text);
    /// Presses and releases each character of `text` in turn, into whatever has the focus. A
    /// character may be one of the `keys` below.
    void type_keys(const std::string& text);
    /// Holds `keys` down in order, then releases them in reverse: a chord such as Ctrl+S.
    void press_chord(const std::vector<std::string>& keys);
    /// Presses the primary button at the element's centre, moves the pointer by (`dx`, `dy`) in
    /// `steps` moves and releases it there.
    void drag_by(const std::string& element, int dx, int dy, int steps = 8);

    /// Clicks the primary button at `dx`, `dy` from the element's centre (a click beside the
    /// element's text rather than on it).
    void click_at(const std::string& element, int dx, int dy);
    /// Moves the pointer to `dx`, `dy` from the element's centre, as a hover does.
    void move_pointer_to(const std::string& element, int dx = 0, int dy = 0);
    /// Finds an element by XPath, trying again until `patience` has passed (for things that
    /// appear only after a slow peer answers); its id.
    std::string wait_for_xpath(const std::string& xpath, std::chrono::milliseconds patience);
    /// The rendered text of the first element `xpath` finds whose text contains `needle`, trying
    /// again (elements may be drawn anew meanwhile) until `patience` has passed; throws with the
    /// texts last seen. Hidden elements have no rendered text, so only a shown one is taken.
    std::string wait_for_text(const std::string& xpath, const std::string& needle, std::chrono::milliseconds patience);
    /// The same for the first text that `wanted` accepts; `what` names it in the error.
    std::string wait_for_text(const std::string& xpath, const std::function<bool(const std::string&)>& wanted,
                              const std::string& what, std::chrono::milliseconds patience);

    /// WebDriver's codes for the keys that type no character.
    struct keys {
        static constexpr const char* shift = "\uE008";
        static constexpr const char* control = "\uE009";
        static constexpr const char* enter = "\uE007";
        static constexpr const char* escape = "\uE00C";
        static constexpr const char* end = "\uE010";
        static constexpr const char* home = "\uE011";
        static constexpr const char* arrow_left = "\uE012";
        static constexpr const char* arrow_right = "\uE014";
    };

    /// Ends the session; the status of DELETE /session/{id} (the session is gone either way).
    long end_session();

    /// How long a script may run in the page, and how long every request may take beyond it.
    static constexpr std::chrono::milliseconds script_timeout{30000};
    static constexpr std::chrono::milliseconds request_slack{15000};

private:
    unsigned short port_ = 0;
    std::unique_ptr<TestProcess> driver_;
    std::string session_;
    boost::json::value capabilities_;

    void stop_group();
    /// Performs one input source's `actions` of the given type, then releases whatever they held.
    void perform(const std::string& type, boost::json::array actions);
};

}  // namespace zarvo::testing
