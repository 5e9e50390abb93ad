/*
 * Turns the update server's JSON answer into a ReleaseManifest, or throws an error naming what is
 * wrong. Version, notes and date come from the top level; the download's url and signature come
 * from the platform's entry when there is a "platforms" map, else from the top level too. The
 * signature is only carried along here, not checked against anything.
 */
#include "updater/manifest.hpp"

#include <boost/json/parse.hpp>

#include <cctype>
#include <chrono>

namespace zarvo::updater {
namespace {

using boost::json::object;

std::string fail_text(std::string_view field, std::string_view why) {
    return "invalid value for `" + std::string(field) + "`: " + std::string(why);
}

/// The text of `key`, none when absent or null; another type is an error of that field.
std::optional<std::string> text_field(const object& o, std::string_view key) {
    auto* v = o.if_contains(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw std::runtime_error(fail_text(key, "expected a string"));
    return std::string(v->as_string());
}

// True when the n characters from `at` on exist and are all decimal digits; text that ends too
// early gives false rather than a read past its end.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // holding a non-ASCII byte can have.
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

/// Why `s` is not an RFC 3339 date-time ("2024-05-01T12:00:00Z", "...+02:00", fractions allowed), or none.
std::optional<std::string> rfc3339_problem(std::string_view s) {
    if (!digits(s, 0, 4) || s.size() < 11 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2)) {
        return "expected a date of the form YYYY-MM-DD";
    }
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return "expected 'T' between the date and the time";
    if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
        return "expected a time of the form hh:mm:ss";
    }
    // The digit checks above leave std::stoi nothing to reject, so none of these conversions can
    // throw.
    const int year = std::stoi(std::string(s.substr(0, 4)));
    const int month = std::stoi(std::string(s.substr(5, 2)));
    const int day = std::stoi(std::string(s.substr(8, 2)));
    const int hour = std::stoi(std::string(s.substr(11, 2)));
    const int minute = std::stoi(std::string(s.substr(14, 2)));
    const int second = std::stoi(std::string(s.substr(17, 2)));
    // Second 60 is let through because RFC 3339 allows leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return "a date or time component is out of range";
    }
    // The 31st of a shorter month, or the 29th of February outside a leap year, names no day.
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // For example, 2024-02-29 passes, while 2023-02-29 and 2024-04-31 fail here.
    if (!date.ok()) return "a date or time component is out of range";
    // "YYYY-MM-DDThh:mm:ss" is 19 characters long, so a fraction or the zone starts at index 19.
    std::size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        if (at == start) return "expected digits after '.'";
    }
    // The zone must be all that is left, so trailing text is refused. In
    // "2024-05-01T12:00:00.5+02:00" the fraction moves `at` from 19 to 21, leaving the six
    // characters "+02:00".
    std::string_view zone = s.substr(at);
    if (zone == "Z" || zone == "z") return std::nullopt;
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
        digits(zone, 4, 2)) {
        return std::nullopt;
    }
    return "expected a time zone offset ('Z' or +hh:mm)";
}

}  // namespace

ReleaseManifest parse_manifest(std::string_view body, std::string_view platform) {
    boost::system::error_code ec;
    boost::json::value json = boost::json::parse(body, ec);
    // Broken JSON is reported through `ec` instead of an exception, and gets the same message as
    // valid JSON that is not an object.
    if (ec || !json.is_object()) throw std::runtime_error(std::string(no_release_text));
    const object& o = json.as_object();

    ReleaseManifest manifest;
    auto version = text_field(o, "version");
    // "name" stands in only when "version" is absent or null; an empty "version" goes on to
    // parse_version.
    if (!version) version = text_field(o, "name");
    if (!version) throw std::runtime_error("missing field `version`");
    auto parsed = parse_version(*version);
    if (!parsed) throw std::runtime_error(fail_text("version", "not a semantic version: " + *version));
    manifest.version_text = *version;
    manifest.version = *parsed;
    manifest.notes = text_field(o, "notes");
    manifest.pub_date = text_field(o, "pub_date");
    if (manifest.pub_date) {
        if (auto problem = rfc3339_problem(*manifest.pub_date))
            throw std::runtime_error(fail_text("pub_date", *problem));
    }

    // Points at the object that supplies url and signature: the top level unless a platform entry
    // replaces it below.
    const object* source = &o;
    if (auto* platforms = o.if_contains("platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object()) throw std::runtime_error(fail_text("platforms", "expected a map"));
        auto* entry = platforms->as_object().if_contains(platform);
        // Once a "platforms" map is present, a missing entry is an error even if the top level has
        // its own url.
        if (!entry || !entry->is_object()) {
            throw std::runtime_error("the platform `" + std::string(platform) +
                                     "` was not found on the response `platforms` object");
        }
        source = &entry->as_object();
    }
    auto url = text_field(*source, "url");
    if (!url) throw std::runtime_error("the `url` field was not set on the updater response");
    auto signature = text_field(*source, "signature");
    if (!signature) throw std::runtime_error("the `signature` field was not set on the updater response");
    manifest.url = std::move(*url);
    manifest.signature = std::move(*signature);
    return manifest;
}

}  // namespace zarvo::updater
