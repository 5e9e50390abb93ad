#pragma once
// A fetched page parsed for its link card within a time budget, its head first: a page whose
// whole parse runs out of time (tens of thousands of unclosed elements in its body) still
// gives the metadata of its head.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "link_metadata/html_document.hpp"

namespace zarvo::link_metadata {

// Gumbo's tree construction slows down sharply with nesting depth, so a hostile page could
// hold a thread long after its fetch deadline; no page is parsed for longer than this.
constexpr std::chrono::milliseconds parse_budget{2000};

// The page's head alone did not parse within the budget.
class PageTooLarge : public std::runtime_error {
public:
    PageTooLarge();
};

// The whole page when it parses within `budget`; else the part of it up to and just past the
// end of its head. Throws PageTooLarge when even that part does not parse in time, or is not
// found within the parses that one reading of a page may make.
std::unique_ptr<HtmlDocument> parse_page(std::string text, std::chrono::milliseconds budget = parse_budget);

}  // namespace zarvo::link_metadata
