// A framed echo server for the relay bench: every "Content-Length" framed message read on standard
// input goes back on standard output, framed the same way. Whole messages are echoed in one write per
// read, so the server costs next to nothing beside the relays it stands behind.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(1, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The length of the first complete message in `pending` (headers included) and the offset of its
// body, or 0 when more bytes are needed.
std::size_t complete_frame(std::string_view pending, std::size_t& body_at, std::size_t& body_size) {
    const auto end = pending.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    constexpr std::string_view name = "Content-Length:";
    const auto at = pending.substr(0, end).find(name);
    if (at == std::string_view::npos) std::exit(2);
    body_size = std::strtoull(pending.data() + at + name.size(), nullptr, 10);
    body_at = end + 4;
    return pending.size() - body_at >= body_size ? body_at + body_size : 0;
}

}  // namespace

int main() {
    std::string pending;
    std::string out;
    std::string chunk(1 << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(0, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t used = 0;
        std::size_t body_at = 0;
        std::size_t body_size = 0;
        while (std::size_t frame = complete_frame(std::string_view(pending).substr(used), body_at, body_size)) {
            out += "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
            out.append(pending, used + body_at, body_size);
            used += frame;
        }
        pending.erase(0, used);
        if (!out.empty() && !write_all(out)) return 1;
        out.clear();
    }
}
