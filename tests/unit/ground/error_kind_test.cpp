// The kind of a recorded failure decides the exit status and whether an
// encrypted folder's failure is called a wrong password: the machine's
// failures must never be taken for the data's.
#include <gtest/gtest.h>

#include "ground/error_kind.h"
#include "ground/last_error.h"

namespace {

struct KindCase {
  const char* message;
  ErrorKind kind;
};

class LastErrorKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(LastErrorKind, IsToldFromTheWords) {
  set_error(GetParam().message);
  EXPECT_EQ(last_error_kind(), GetParam().kind) << GetParam().message;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LastErrorKind,
    ::testing::Values(
        KindCase{"out of memory for decompressed data", ErrorKind::memory},
        KindCase{"not enough memory for a 64 MiB LZMA dictionary (a.7z)", ErrorKind::memory},
        KindCase{"archive of 9 entries needs 4 GiB for their records; out of memory",
                 ErrorKind::memory},
        KindCase{"interrupted", ErrorKind::interrupted},
        KindCase{"cannot read archive a.7z: device error", ErrorKind::read},
        KindCase{"cannot move to offset 32 in archive a.7z: device error", ErrorKind::read},
        KindCase{"LZMA decode failed: data error (in=1/2 out=0/9)", ErrorKind::data},
        KindCase{"interrupted by the data", ErrorKind::data},
        KindCase{"file CRC mismatch: out of memory.txt", ErrorKind::data}));

}  // namespace
