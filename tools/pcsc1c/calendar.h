#pragma once
// Dates as 1C counts them: seconds since 0001-01-01 00:00:00 in the
// proleptic Gregorian calendar, with no time zone.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pcsc1c::script {

inline constexpr std::int64_t kDaySeconds = 86400;
// Days from 0001-01-01 to 1970-01-01.
inline constexpr std::int64_t kEpochDays = 719162;

struct CivilTime {
  std::int64_t year = 1;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned weekday = 1;  // 1 Monday .. 7 Sunday
};

CivilTime CivilFromSeconds(std::int64_t seconds);
// Null for a date that does not exist (month 13, 30 February, hour 24)
// or falls outside years 1 to 9999.
std::optional<std::int64_t> SecondsFromCivil(std::int64_t year, std::int64_t month,
                                             std::int64_t day, std::int64_t hour = 0,
                                             std::int64_t minute = 0, std::int64_t second = 0);

// A date written as its digits, whatever stands between them: 8 of them
// (yyyyMMdd), 12 (and HHmm) or 14 (and ss), as date literals and Дата()
// take them; all zeros are the empty date. Null for anything else.
std::optional<std::int64_t> SecondsFromDigits(std::u16string_view text);

}  // namespace pcsc1c::script
