/*
 * Starts the real host with --serve in an isolated home and talks to it as a page would. The
 * constructor waits for the address line and takes from it the port and token that the HTTP and
 * WebSocket helpers then use. Calls go out with an id, and answers are matched to it; messages
 * without an id are dropped, and spare answers wait in the page's held queue.
 */
#include "browser_session.hpp"

#include <boost/json.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zarvo::testing {

using namespace std::chrono_literals;

BrowserServer::BrowserServer(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--serve"};
    all.insert(all.end(), args.begin(), args.end());
    process = std::make_unique<TestProcess>(zarvo_binary(), all, isolated_environment(home.path()), true);
    auto line = process->read_line(60s);
    if (!line) throw std::runtime_error("the host printed no address");
    // http://127.0.0.1:PORT/?token=T
    const std::string prefix = "http://127.0.0.1:";
    if (!line->starts_with(prefix)) throw std::runtime_error("unexpected first line: " + *line);
    std::size_t slash = line->find('/', prefix.size());
    port = static_cast<unsigned short>(std::stoi(line->substr(prefix.size(), slash - prefix.size())));
    token = line->substr(line->find("?token=") + 7);
    authority = "127.0.0.1:" + std::to_string(port);
    origin = "http://" + authority;
}

HttpReply BrowserServer::get(const std::string& target, HeaderList headers) const {
    return http_request("127.0.0.1", port, "GET", target, headers);
}

std::unique_ptr<WebSocketClient> BrowserServer::open_page() const {
    return std::make_unique<WebSocketClient>(port, "/ipc?token=" + token, HeaderList{{"Origin", origin}});
}

// Takes held answers first, in order of arrival, and receives only when there are none.
boost::json::object next_answer(WebSocketClient& page) {
    // One delivery may carry several answers: those after the first wait for the next call.
    while (page.held.empty()) {
        auto batch = boost::json::parse(page.receive()).as_array();
        for (auto& message : batch) {
            if (message.as_object().contains("id")) page.held.push_back(std::move(message.as_object()));
        }
    }
    boost::json::object answer = std::move(page.held.front());
    page.held.pop_front();
    return answer;
}

int send_call(WebSocketClient& page, const std::string& cmd, boost::json::object args) {
    // Starts at 100, clear of the small ids that tests write by hand.
    static int next_id = 100;
    const int id = next_id++;
    page.send(boost::json::serialize(boost::json::object{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}));
    return id;
}

// Discards answers to other ids, so an earlier send_call must have its answer read before this is
// used.
boost::json::object call(WebSocketClient& page, const std::string& cmd, boost::json::object args) {
    const int id = send_call(page, cmd, std::move(args));
    while (true) {
        auto answer = next_answer(page);
        if (answer.at("id") == id) return answer;
    }
}

// Gives an empty string for a file that cannot be opened.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zarvo::testing
