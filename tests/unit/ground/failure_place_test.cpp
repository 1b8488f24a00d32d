// The place a command adds to a failure: the data's failures get it once,
// the machine's keep their own words.
#include <gtest/gtest.h>

#include <string>

#include "ground/failure_place.h"
#include "ground/last_error.h"

namespace {

struct PlaceCase {
  const char* message;
  const char* entry;  // null: a failure of the archive as a whole
  const char* shown;
};

class FailurePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FailurePlace, IsAddedToDataFailuresOnly) {
  set_error(GetParam().message);
  EXPECT_EQ(name_failure_place("fs0:\\logs.7z", GetParam().entry), 1);
  EXPECT_EQ(std::string(last_error_text()), std::string(kProgramPrefix) + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FailurePlace,
    ::testing::Values(
        PlaceCase{"next-header CRC mismatch", nullptr, "next-header CRC mismatch, in fs0:\\logs.7z"},
        PlaceCase{"invalid PPMd data: the stream ends early", "a/b.txt",
                  "invalid PPMd data: the stream ends early, at a/b.txt in fs0:\\logs.7z"},
        // Already said where.
        PlaceCase{"file CRC mismatch: a/b.txt", "a/b.txt", "file CRC mismatch: a/b.txt"},
        PlaceCase{"wrong password or damaged archive: fs0:\\logs.7z", "a/b.txt",
                  "wrong password or damaged archive: fs0:\\logs.7z"},
        // The machine's failures.
        PlaceCase{"out of memory for decompressed data", "a/b.txt",
                  "out of memory for decompressed data"},
        PlaceCase{"interrupted", nullptr, "interrupted"},
        PlaceCase{"cannot read archive x.7z: device error", "a/b.txt",
                  "cannot read archive x.7z: device error"}));

}  // namespace
