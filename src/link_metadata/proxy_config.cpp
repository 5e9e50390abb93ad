/*
 * Decides whether a request goes through a proxy by reading the proxy variables through an
 * EnvironmentLookup, so a caller can supply values other than the process's own. proxy_for picks
 * the proxy value, then asks no_proxy_lists whether the target host is exempt. That check splits
 * the list at commas and compares an IP host with addresses and ranges, and another host with
 * domain names. No value is kept between calls.
 */
#include "link_metadata/proxy_config.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace zarvo::link_metadata {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A variable counts when it is set to something; the upper-case name is read first.
std::optional<std::string> variable(const EnvironmentLookup& environment, const std::string& upper) {
    // An empty value counts as unset, so an empty HTTP_PROXY still lets http_proxy supply the
    // proxy.
    for (const std::string& name : {upper, lower(upper)}) {
        if (auto value = environment(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

struct IpAddress {
    int family = 0;
    std::array<unsigned char, 16> bytes{};
};

std::optional<IpAddress> parse_ip(std::string_view text) {
    // URLs write an IPv6 host in brackets, as in [::1], which inet_pton does not accept.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    const std::string s(text);
    IpAddress ip;
    if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) {
        ip.family = AF_INET;
    } else if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) {
        ip.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    return ip;
}

bool ip_in_range(const IpAddress& ip, std::string_view entry) {
    const std::size_t slash = entry.find('/');
    const auto network = parse_ip(entry.substr(0, slash));
    // Families must agree, because an IPv4 address fills only the first 4 of the 16 bytes.
    if (!network || network->family != ip.family) return false;
    const int width = ip.family == AF_INET ? 32 : 128;
    int prefix = width;
    if (slash != std::string_view::npos) {
        const std::string digits(entry.substr(slash + 1));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        prefix = std::atoi(digits.c_str());
        if (prefix > width) return false;
    }
    for (int bit = 0; bit < prefix; ++bit) {
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        if ((ip.bytes[bit / 8] & mask) != (network->bytes[bit / 8] & mask)) return false;
    }
    return true;
}

bool domain_listed(std::string_view host, std::string_view entry) {
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.ends_with('.')) entry.remove_suffix(1);
    if (host.ends_with('.')) host.remove_suffix(1);
    if (entry.empty()) return false;
    // The dot check keeps matches on label boundaries: for example.com, api.example.com has a dot
    // at index 15 - 11 - 1 = 3 and matches, while myexample.com has a 'y' at index 1 and does not.
    return host == entry ||
           (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.');
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

bool no_proxy_lists(std::string_view no_proxy, std::string_view host) {
    const std::string lowered_host = lower(host);
    const auto ip = parse_ip(lowered_host);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = no_proxy.find(',', start);
        const std::string entry =
            lower(trim_ascii(no_proxy.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (entry == "*") return true;
        if (!entry.empty()) {
            if (ip ? ip_in_range(*ip, entry) : domain_listed(lowered_host, entry)) return true;
        }
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

std::string proxy_for(const url::Url& target, const EnvironmentLookup& environment) {
    // CGI passes request headers as HTTP_ variables, so HTTP_PROXY may then hold a request's Proxy
    // header. Even an empty REQUEST_METHOD counts as set.
    if (environment("REQUEST_METHOD")) return {};
    auto proxy = variable(environment, target.scheme == "https" ? "HTTPS_PROXY" : "HTTP_PROXY");
    if (!proxy) proxy = variable(environment, "ALL_PROXY");
    if (!proxy) return {};
    if (const auto no_proxy = variable(environment, "NO_PROXY");
        no_proxy && no_proxy_lists(*no_proxy, target.host.value_or(""))) {
        return {};
    }
    // A bare "host:port" names an HTTP proxy.
    if (proxy->find("://") == std::string::npos) proxy = "http://" + *proxy;
    return *proxy;
}

}  // namespace zarvo::link_metadata
