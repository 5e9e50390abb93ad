#pragma once
#include <stdexcept>
#include <string>

namespace zarvo::fs_search {

/// A search that cannot run; what() is the plain error text the frontend shows.
class SearchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The failure for a root that does not name a directory.
SearchError not_a_directory(const std::string& root);

}  // namespace zarvo::fs_search
