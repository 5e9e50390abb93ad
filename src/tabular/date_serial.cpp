/*
 * Converts spreadsheet serials to calendar parts and back, with a count of days from 1970-01-01 as
 * the middle step. The way out rounds the serial to whole time units first and only then splits
 * days from time of day, so a carry reaches the date. Both ways shift 1900-system serials below 60
 * by one day, because that system counts a 29 February 1900 and the Gregorian calendar does not.
 */
#include "tabular/date_serial.hpp"

#include <cmath>

namespace zarvo::tabular {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years run from March here, so the leap day comes last and the month offsets need no leap
    // test.
    y -= m <= 2;
    // Integer division truncates toward zero; taking off 399 makes it round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days gone by before dividing, so the last day of a leap year does not
    // spill into the next.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

const int64_t epoch_1899_12_30 = days_from_civil(1899, 12, 30);
const int64_t epoch_1904_01_01 = days_from_civil(1904, 1, 1);

}  // namespace

DateParts date_parts_from_serial(double serial, DateSystem system, int subsecond_digits) {
    static constexpr int64_t scale[] = {1, 10, 100, 1000};
    const int64_t per_second = scale[subsecond_digits < 0 ? 0 : subsecond_digits > 3 ? 3 : subsecond_digits];
    const int64_t per_day = 86400 * per_second;
    // Serial 1.999999 with no decimals is 172799.9136 seconds, rounded to 172800: day 2 at
    // 00:00:00, not a second 60.
    const double units = std::round(serial * static_cast<double>(per_day));
    // Rounding down keeps the time of day positive: -0.25 becomes day -1 at 18:00.
    int64_t whole_days = static_cast<int64_t>(std::floor(units / static_cast<double>(per_day)));
    int64_t in_day = static_cast<int64_t>(units - static_cast<double>(whole_days) * static_cast<double>(per_day));
    if (in_day >= per_day) {
        ++whole_days;
        in_day -= per_day;
    }
    if (in_day < 0) {
        --whole_days;
        in_day += per_day;
    }

    DateParts parts;
    parts.subsecond = static_cast<int>(in_day % per_second);
    int64_t secs = in_day / per_second;
    parts.hour = static_cast<int>(secs / 3600);
    parts.minute = static_cast<int>(secs / 60 % 60);
    parts.second = static_cast<int>(secs % 60);

    int64_t unix_days;
    if (system == DateSystem::from_1904) {
        unix_days = epoch_1904_01_01 + whole_days;
    } else if (whole_days == 0) {
        parts.year = 1900;
        parts.month = 1;
        parts.day = 0;
        parts.weekday = 6;
        return parts;
    } else if (whole_days == 60) {
        // The 1900 system keeps the leap day that never was.
        parts.year = 1900;
        parts.month = 2;
        parts.day = 29;
        parts.weekday = 3;
        return parts;
    } else if (whole_days > 0 && whole_days < 60) {
        // Serial 1 is 1 January 1900, two days after the epoch; from serial 61 on, the epoch fits
        // as it is.
        unix_days = epoch_1899_12_30 + whole_days + 1;
    } else {
        unix_days = epoch_1899_12_30 + whole_days;
    }
    civil_from_days(unix_days, parts.year, parts.month, parts.day);
    // 1970-01-01 was a Thursday.
    parts.weekday = static_cast<int>(((unix_days % 7) + 7 + 4) % 7);
    if (system == DateSystem::from_1900 && whole_days > 0 && whole_days < 60) {
        // Before the phantom leap day, weekdays follow the serial (serial 1 is a Sunday).
        parts.weekday = static_cast<int>((whole_days + 6) % 7);
    }
    return parts;
}

std::optional<double> serial_from_date(int64_t year, int month, int day, DateSystem system) {
    if (month < 1 || month > 12 || day < 1 || year > 9999) return std::nullopt;
    if (year < (system == DateSystem::from_1904 ? 1904 : 1900)) return std::nullopt;
    static constexpr int month_lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int limit = month_lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > limit) return std::nullopt;
    const int64_t days = days_from_civil(year, month, day);
    if (system == DateSystem::from_1904) return static_cast<double>(days - epoch_1904_01_01);
    int64_t serial = days - epoch_1899_12_30;
    // 28 February 1900 is 60 days past the epoch and gives 59, 1 March stays 61, so 60 is never
    // returned.
    if (serial < 61) serial -= 1;  // dates before 1 March 1900 sit one below the phantom leap day
    return static_cast<double>(serial);
}

}  // namespace zarvo::tabular
