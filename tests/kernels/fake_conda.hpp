#pragma once
// The scripted fake conda (fake_conda.py) installed as "conda" in a bin directory of a test's own,
// with its mode and its log of calls beside it.

#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace provision_test {

class FakeConda {
public:
    /// Installs the fake as `<bin_dir>/conda`.
    explicit FakeConda(const std::filesystem::path& bin_dir) : dir_(bin_dir) {
        std::filesystem::create_directories(dir_);
        const char* source = std::getenv("ZARVO_SOURCE_DIR");
        const std::filesystem::path script =
            std::filesystem::path(source ? source : ".") / "tests/kernels/fake_conda.py";
        std::filesystem::copy_file(script, dir_ / "conda", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(dir_ / "conda", std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::group_exec);
    }

    const std::filesystem::path& dir() const { return dir_; }

    /// What the next calls do; see fake_conda.py.
    void set_mode(const std::string& mode) const { std::ofstream(dir_ / "mode") << mode; }
    /// Lets a fake waiting in "slow" mode go on.
    void release() const { std::ofstream(dir_ / "release") << "go"; }

    /// Each call's arguments, in call order.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> calls;
        for (const auto& entry : log()) {
            std::vector<std::string> argv;
            for (const auto& a : entry.at("argv").as_array()) argv.emplace_back(a.as_string());
            calls.push_back(std::move(argv));
        }
        return calls;
    }

    /// The PATH each call was started with.
    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const auto& entry : log()) paths.emplace_back(entry.at("path").as_string());
        return paths;
    }

private:
    std::vector<boost::json::object> log() const {
        std::vector<boost::json::object> entries;
        std::ifstream in(dir_ / "calls.log");
        for (std::string line; std::getline(in, line);) entries.push_back(boost::json::parse(line).as_object());
        return entries;
    }

    std::filesystem::path dir_;
};

}  // namespace provision_test
