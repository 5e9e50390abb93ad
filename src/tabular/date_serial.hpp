#pragma once

#include <cstdint>
#include <optional>

namespace zarvo::tabular {

/// How a workbook counts days: from 1900 (with its phantom 29 February 1900, serial 60) or from 1904.
enum class DateSystem { from_1900, from_1904 };

/// A calendar date and time of day as a serial number's display parts.
struct DateParts {
    int64_t year = 1900;
    int month = 1;    // 1..12
    int day = 0;      // 0 only for serial 0 of the 1900 system ("1900-01-00")
    int weekday = 0;  // 0 = Sunday
    int hour = 0, minute = 0, second = 0;
    int subsecond = 0;  // in units of 10^-digits seconds
};

/// Splits a serial into date and time, with the time rounded to `subsecond_digits` (0..3) decimals of
/// a second; rounding up may carry into the next day.
DateParts date_parts_from_serial(double serial, DateSystem system, int subsecond_digits);

/// The serial of a proleptic Gregorian date, or nothing for a date that does not exist.
std::optional<double> serial_from_date(int64_t year, int month, int day, DateSystem system);

}  // namespace zarvo::tabular
