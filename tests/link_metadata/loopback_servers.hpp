/*
 * Starts a Python process and reads one line of JSON from its stdout for ports, pid and file
 * paths. The constructor fills every public field from that line, so tests only build URLs from
 * the ports. The destructor undoes it in order: signal, wait, delete the directory.
 */
#pragma once
// Runs servers/loopback_pages.py (real Python http.server and ssl on 127.0.0.1 and 127.0.0.2,
// with a certificate authority made by openssl in a temporary directory) for one test process.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_paths.hpp"
#include "support/test_directories.hpp"

namespace zarvo::link_metadata::testing {

class LoopbackServers {
public:
    LoopbackServers() {
        dir_ = zarvo::testing::make_temp_directory("zarvo-link").string();
        // With exec the shell becomes Python itself, so no shell stays in between and pclose waits
        // for the server process.
        const std::string command = "exec /usr/bin/python3 " + source_path("servers/loopback_pages.py") + " " + dir_;
        pipe_ = popen(command.c_str(), "r");
        if (!pipe_) throw std::runtime_error("could not start the loopback servers");
        char line[4096];
        // Blocks until the script prints its line, so the ports are known once the constructor
        // returns.
        if (!fgets(line, sizeof line, pipe_)) throw std::runtime_error("the loopback servers did not start");
        const auto info = boost::json::parse(line).as_object();
        http_a = static_cast<int>(info.at("http_a").as_int64());
        http_b = static_cast<int>(info.at("http_b").as_int64());
        https = static_cast<int>(info.at("https").as_int64());
        https_misnamed = static_cast<int>(info.at("https_misnamed").as_int64());
        proxy = static_cast<int>(info.at("proxy").as_int64());
        pid_ = static_cast<pid_t>(info.at("pid").as_int64());
        ca_path = std::string(info.at("ca").as_string());
        proxy_log = std::string(info.at("proxy_log").as_string());
        ca_pem = read_file(ca_path);
    }

    ~LoopbackServers() {
        // The signal must come before pclose, which waits for the process to end. The check
        // matters because kill with pid 0 would signal the test's own process group.
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
        std::error_code ignored;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string a(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_a) + path; }
    std::string b(const std::string& path) const { return "http://127.0.0.2:" + std::to_string(http_b) + path; }
    std::string secure(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(https) + path; }
    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy); }

    int http_a = 0, http_b = 0, https = 0, https_misnamed = 0, proxy = 0;
    std::string ca_path, ca_pem, proxy_log;

private:
    std::string dir_;
    FILE* pipe_ = nullptr;
    pid_t pid_ = 0;
};

}  // namespace zarvo::link_metadata::testing
