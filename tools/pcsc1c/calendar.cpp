/*
 * Converts between a count of seconds from 0001-01-01 and calendar fields. The day arithmetic
 * works on days from 1970, so both directions shift by kEpochDays. Digits are parsed into fields
 * and pass through SecondsFromCivil, which checks ranges before the unchecked day arithmetic runs.
 */
#include "calendar.h"

#include <algorithm>
#include <vector>

namespace pcsc1c::script {

namespace {

// Days since 1970-01-01 to a civil date and back (Howard Hinnant's
// algorithms).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last.
  z += 719468;
  // Rounds down for negative days too; 146097 days make 400 years.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: day 31 gives 1, April, and `d` becomes 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // For 1970-01-01 this is 306, day 0 of January in a year begun in March 1969.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// Expects zero or more, as division truncates toward zero. 90061 gives 0001-01-02 01:01:01,
// weekday 2.
CivilTime CivilFromSeconds(std::int64_t seconds) {
  CivilTime t;
  const std::int64_t days = seconds / kDaySeconds;
  const std::int64_t rest = seconds % kDaySeconds;
  CivilFromDays(days - kEpochDays, t.year, t.month, t.day);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest / 60 % 60);
  t.second = static_cast<unsigned>(rest % 60);
  t.weekday = static_cast<unsigned>(days % 7) + 1;  // 0001-01-01 was a Monday
  return t;
}

std::optional<std::int64_t> SecondsFromCivil(std::int64_t year, std::int64_t month,
                                             std::int64_t day, std::int64_t hour,
                                             std::int64_t minute, std::int64_t second) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const std::int64_t last = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > last || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  return (DaysFromCivil(year, month, day) + kEpochDays) * kDaySeconds + hour * 3600 + minute * 60 +
         second;
}

std::optional<std::int64_t> SecondsFromDigits(std::u16string_view text) {
  std::vector<int> digits;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') digits.push_back(c - u'0');
  }
  if (digits.size() != 8 && digits.size() != 12 && digits.size() != 14) return std::nullopt;
  // Year 0 would be refused below, so the empty date is recognised first.
  if (std::all_of(digits.begin(), digits.end(), [](int d) { return d == 0; })) return 0;
  const auto field = [&](std::size_t from, std::size_t count) {
    std::int64_t value = 0;
    // Digits past the end read as 0, so eight digits mean midnight.
    for (std::size_t i = from; i < from + count && i < digits.size(); ++i) {
      value = value * 10 + digits[i];
    }
    return value;
  };
  return SecondsFromCivil(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2),
                          field(12, 2));
}

}  // namespace pcsc1c::script
