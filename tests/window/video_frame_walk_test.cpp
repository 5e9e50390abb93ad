// A video pasted into a Markdown file plays in place: its player frame is loaded from the video
// site, while the page itself stays where it is. This machine has no network, so the walk routes
// the window's web traffic through a stand-in proxy of its own and sees the frame's request come.

#include "walk_fixture.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zarvo::testing;
using namespace std::chrono_literals;

/// A proxy that answers nothing: it keeps the first line of every request it is sent and hangs up.
class StandInProxy {
public:
    StandInProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the stand-in proxy could not listen");
        port = ntohs(address.sin_port);
        worker_ = std::thread([this] { serve(); });
    }
    ~StandInProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        worker_.join();
        ::close(listener_);
    }

    /// Whether a request whose first line holds `needle` came within `patience`; the lines seen.
    bool saw(const std::string& needle, std::chrono::seconds patience, std::string& seen) {
        std::unique_lock lock(mutex_);
        const bool found = changed_.wait_for(lock, patience, [&] {
            for (const auto& line : lines_)
                if (line.find(needle) != std::string::npos) return true;
            return false;
        });
        for (const auto& line : lines_) seen += line + "\n";
        return found;
    }

    unsigned short port = 0;

private:
    void serve() {
        while (true) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string head;
            char buffer[512];
            ssize_t n = 0;
            while (head.find("\r\n") == std::string::npos && (n = ::read(client, buffer, sizeof buffer)) > 0)
                head.append(buffer, static_cast<std::size_t>(n));
            ::close(client);
            std::lock_guard lock(mutex_);
            lines_.push_back(head.substr(0, head.find("\r\n")));
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class VideoFrameWalk : public WindowWalk {
protected:
    std::vector<std::string> extra_environment() const override {
        auto variables = WindowWalk::extra_environment();
        const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port);
        // Secure traffic only: the driver reaches the window over plain HTTP on this machine.
        for (const char* name : {"https_proxy", "HTTPS_PROXY"}) variables.push_back(std::string(name) + "=" + address);
        for (const char* name : {"no_proxy", "NO_PROXY"})
            variables.push_back(std::string(name) + "=127.0.0.1,localhost");
        return variables;
    }

    StandInProxy proxy;
};

TEST_F(VideoFrameWalk, APastedVideoLoadsItsPlayerInPlaceAndThePageStays) {
    std::ofstream(workspace / "watch.md") << "# Talk\n\nThe recording:\n";
    open_workspace(workspace, "watch.md");
    open_tree_item("watch.md");
    const std::string editor = "//*[contains(@class, 'ProseMirror')]";
    click(editor + "//p[normalize-space()='The recording:']");

    // The user pastes a video's frame as a video site offers it for sharing.
    driver->execute_async(R"js(
        const done = arguments[arguments.length - 1];
        const data = new DataTransfer();
        data.setData("text/html", '<iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ"></iframe>');
        data.setData("text/plain", "https://www.youtube.com/embed/dQw4w9WgXcQ");
        document.activeElement.dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        done(true);
    )js");
    driver->find_xpath(editor + "//iframe[starts-with(@src, 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ')]");
    keep_step("pasted");

    std::string seen;
    EXPECT_TRUE(proxy.saw("www.youtube-nocookie.com", 60s, seen))
        << "the player's frame was never requested; the stand-in proxy saw:\n"
        << seen;
    // The page itself is still the application's: its editor and the file's text are there.
    EXPECT_EQ(text_of(editor + "//h1"), "Talk");
}

}  // namespace
