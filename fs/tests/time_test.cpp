/*
 * Checks the conversion between Unix timestamps (seconds plus nanoseconds) and file times counted
 * in 100 ns ticks from 1601, in both directions and at the limits of a signed 64-bit tick count.
 * Tables pair inputs with fixed results, then a round trip joins the two functions, which is exact
 * only when the nanoseconds are whole ticks. The last test puts a live clock reading through the
 * same round trip.
 */
#include "fs/src/time.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace fs {
namespace {

TEST(FileTimeFromTimestamp, ConvertsAroundTheEpochWithoutRounding) {
  struct Case {
    std::int64_t secs;
    std::uint32_t nanos;
    std::int64_t ticks;
  };
  // The epoch lies 11644473600 s after tick zero, at 10000000 ticks a second. For {1, 150} the
  // result is the epoch plus 10000000 ticks plus one, and the last 50 ns are lost.
  const Case cases[] = {
      {0, 0, 116444736000000000},
      {1, 150, 116444736010000001},
      {-1, 0, 116444735990000000},
      {-1, 500000000, 116444735995000000},
      // Part of a tick before the epoch is dropped towards the epoch.
      {-1, 50, 116444735990000001},
      {0, 99, 116444736000000000},
      // Surplus nanoseconds carry into the seconds.
      {0, 2500000000u, 116444736025000000},
      {-11644473600, 0, 0},
      {910692730085, 0, 116444736000000000 + 910692730085 * 10000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.secs) + "," + std::to_string(c.nanos));
    EXPECT_EQ(file_time_from_timestamp(c.secs, c.nanos).ticks, c.ticks);
  }
  EXPECT_EQ(file_time_from_timestamp(0, 2500000000u), file_time_from_timestamp(2, 500000000));
}

TEST(FileTimeFromTimestamp, SaturatesOutsideTheRepresentableRange) {
  // One second before tick zero clamps to 0 instead of giving a negative count.
  EXPECT_EQ(file_time_from_timestamp(-11644473601, 0).ticks, 0);
  EXPECT_EQ(file_time_from_timestamp(std::numeric_limits<std::int64_t>::min(), 0).ticks, 0);
  EXPECT_EQ(file_time_from_timestamp(std::numeric_limits<std::int64_t>::max(), 999999999).ticks,
            std::numeric_limits<std::int64_t>::max());
}

TEST(TimestampFromFileTime, SplitsIntoSecondsAndPositiveNanos) {
  struct Case {
    std::int64_t ticks;
    Timestamp expected;
  };
  // Seconds round down so that nanos stay non-negative: one tick before the epoch is second -1
  // plus 999999900 ns. The largest count leaves 4775807 ticks after its last whole second, hence
  // 477580700 ns.
  const Case cases[] = {
      {116444735995000000, {-1, 500000000}},
      {0, {-11644473600, 0}},
      {unix_epoch_ticks, {0, 0}},
      {unix_epoch_ticks + 1, {0, 100}},
      {unix_epoch_ticks - 1, {-1, 999999900}},
      {unix_epoch_ticks - 10000000, {-1, 0}},
      {std::numeric_limits<std::int64_t>::max(), {910692730085, 477580700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    const Timestamp t = timestamp_from_file_time(FileTime{c.ticks});
    EXPECT_EQ(t.secs, c.expected.secs);
    EXPECT_EQ(t.nanos, c.expected.nanos);
  }
}

TEST(TimestampFromFileTime, RoundTripsWholeTicks) {
  const Timestamp stamps[] = {{0, 0},          {0, 100},         {-1, 100},
                              {-1, 999999900}, {1700000000, 12300}, {-11644473600, 0},
                              {-5, 500000000}};
  for (const auto& t : stamps) {
    SCOPED_TRACE(std::to_string(t.secs) + "," + std::to_string(t.nanos));
    EXPECT_EQ(timestamp_from_file_time(file_time_from_timestamp(t.secs, t.nanos)), t);
  }
}

TEST(SystemClock, ReadsTheHostTimeAtTickResolution) {
  const auto clock = shared_system_clock();
  ASSERT_NE(clock, nullptr);
  std::string name;
  clock->describe(name);
  EXPECT_EQ(name, "SystemClock");

  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const Timestamp now = clock->now();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  // std::time may read a coarser clock than now(), so the bounds leave a second of slack on either
  // side.
  EXPECT_GE(now.secs, before - 1);
  EXPECT_LE(now.secs, after + 1);
  EXPECT_EQ(now.nanos % 100, 0u);
  EXPECT_EQ(timestamp_from_file_time(file_time_from_timestamp(now.secs, now.nanos)), now);
}

}  // namespace
}  // namespace fs
