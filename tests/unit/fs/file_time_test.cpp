// The 7z time and EFI_TIME: known instants both ways, the zone of a time
// that has one, and records that hold no time.
#include <gtest/gtest.h>

#include "fs/file_time.h"

namespace {

EFI_TIME at(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute, UINT8 second,
            UINT32 nanosecond = 0, INT16 zone = kUnspecifiedTimeZone) {
  EFI_TIME time{};
  time.Year = year;
  time.Month = month;
  time.Day = day;
  time.Hour = hour;
  time.Minute = minute;
  time.Second = second;
  time.Nanosecond = nanosecond;
  time.TimeZone = zone;
  return time;
}

struct Instant {
  EFI_TIME time;
  uint64_t file_time;
};

TEST(FileTime, KnownInstantsBothWays) {
  const Instant instants[] = {
      {at(1601, 1, 1, 0, 0, 0), 0},
      {at(1970, 1, 1, 0, 0, 0), 116444736000000000ull},
      {at(2001, 2, 3, 4, 5, 6, 250000000), 126256467062500000ull},
      {at(2000, 2, 29, 23, 59, 59, 999999900), 125963423999999999ull},
      {at(2107, 12, 31, 23, 59, 58), 159992927980000000ull},
  };
  for (const Instant& instant : instants) {
    uint64_t file_time = 0;
    ASSERT_TRUE(file_time_from_efi(instant.time, &file_time)) << instant.file_time;
    EXPECT_EQ(file_time, instant.file_time);
    const EFI_TIME back = efi_time_from_file_time(instant.file_time);
    EXPECT_EQ(memcmp(&back, &instant.time, sizeof(EFI_TIME)), 0) << instant.file_time;
  }
}

TEST(FileTime, ZoneIsLocalMinusUtc) {
  uint64_t utc = 0;
  uint64_t zoned = 0;
  ASSERT_TRUE(file_time_from_efi(at(2001, 2, 3, 4, 5, 6), &utc));
  ASSERT_TRUE(file_time_from_efi(at(2001, 2, 3, 5, 35, 6, 0, 90), &zoned));
  EXPECT_EQ(zoned, utc);
  ASSERT_TRUE(file_time_from_efi(at(2001, 2, 3, 4, 5, 6, 0, 0), &zoned));
  EXPECT_EQ(zoned, utc);
}

TEST(FileTime, RecordsWithoutATimeAreRefused) {
  const EFI_TIME bad[] = {
      EFI_TIME{},                       // what a firmware leaves unset
      at(2001, 13, 1, 0, 0, 0),         // month
      at(2001, 2, 29, 0, 0, 0),         // not a leap year
      at(1900, 2, 29, 0, 0, 0),         // nor this one
      at(2001, 2, 3, 24, 0, 0),         // hour
      at(2001, 2, 3, 0, 0, 0, 1000000000),
      at(2001, 2, 3, 0, 0, 0, 0, 1441),  // zone
      at(1600, 12, 31, 23, 59, 59),     // before the format's first day
      at(1601, 1, 1, 0, 0, 0, 0, 60),   // before it once the zone is taken off
  };
  for (const EFI_TIME& time : bad) {
    uint64_t file_time = 7;
    EXPECT_FALSE(file_time_from_efi(time, &file_time)) << time.Year << "-" << int{time.Month};
  }
}

}  // namespace
