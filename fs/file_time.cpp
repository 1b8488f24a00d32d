/*
 * Converts between the firmware's calendar record and a count of 100 ns units, going through whole
 * days and seconds. The calendar work is done on days relative to 1970 in eras of 400 years
 * (146097 days each), and kDaysBefore1970 shifts them to 1601. Records are validated before they
 * are converted, since the day arithmetic and the month table rely on fields in range.
 */
#include "fs/file_time.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysBefore1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date; the year taken from
// March so that the leap day ends it.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  // Months run from March = 0 to February = 11, and (153 * m + 2) / 5 is the number of days before
  // month m: 31 for April, 61 for May.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the day number of 1970-01-01 in this count: era 4 gives 584388 and day_of_era is
  // 135080, so that date comes out as 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(int64_t days) {
  days += 719468;
  // Division truncates toward zero, so a negative day is moved down first to land in the era that
  // holds it.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  // Leap days are taken out before dividing by 365. Day 1460, the leap day that ends year 3, gives
  // 1459 / 365 = 3; undivided by this correction it would fall in year 4.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return Civil{static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int64_t year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

bool valid(const EFI_TIME& time) {
  if (time.Year < 1601 || time.Month < 1 || time.Month > 12) return false;
  // The month has passed its range check by now, which days_in_month needs for its table index.
  if (time.Day < 1 || time.Day > days_in_month(time.Year, time.Month)) return false;
  if (time.Hour > 23 || time.Minute > 59 || time.Second > 59) return false;
  if (time.Nanosecond >= 1000000000) return false;
  return time.TimeZone == kUnspecifiedTimeZone || (time.TimeZone >= -1440 && time.TimeZone <= 1440);
}

}  // namespace

bool file_time_from_efi(const EFI_TIME& time, uint64_t* file_time) {
  if (!valid(time)) return false;
  int64_t seconds = (days_from_civil(time.Year, time.Month, time.Day) + kDaysBefore1970) *
                        kSecondsPerDay +
                    time.Hour * 3600 + time.Minute * 60 + time.Second;
  // The zone is local time minus UTC, in minutes.
  if (time.TimeZone != kUnspecifiedTimeZone) seconds -= int64_t{time.TimeZone} * 60;
  // A zone shift can move a time early in 1601 before the epoch, which the unsigned result cannot
  // hold.
  if (seconds < 0) return false;
  *file_time = static_cast<uint64_t>(seconds) * kUnitsPerSecond + time.Nanosecond / 100;
  return true;
}

EFI_TIME efi_time_from_file_time(uint64_t file_time) {
  const uint64_t seconds = file_time / kUnitsPerSecond;
  const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay) - kDaysBefore1970;
  const unsigned of_day = static_cast<unsigned>(seconds % kSecondsPerDay);
  const Civil civil = civil_from_days(days);
  EFI_TIME time{};
  // The largest 64-bit input falls in the year 60056, so the year fits its 16 bits.
  time.Year = static_cast<UINT16>(civil.year);
  time.Month = static_cast<UINT8>(civil.month);
  time.Day = static_cast<UINT8>(civil.day);
  time.Hour = static_cast<UINT8>(of_day / 3600);
  time.Minute = static_cast<UINT8>(of_day / 60 % 60);
  time.Second = static_cast<UINT8>(of_day % 60);
  time.Nanosecond = static_cast<UINT32>(file_time % kUnitsPerSecond * 100);
  time.TimeZone = kUnspecifiedTimeZone;
  return time;
}
