#include "host/src/dos_clock.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <utility>

#include "host/tests/env_vars.hpp"

namespace host {
namespace {

TEST(DosClock, PacksAndClampsLocalTime) {
  struct Case {
    const char* name;
    LocalDateTime local;
    std::uint16_t date;
    std::uint16_t time;
  };
  const Case cases[] = {
      {"ordinary", {2024, 3, 15, 13, 45, 59}, 0x586F, 0x6DBD},
      {"first day of the epoch", {1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {"before 1980 gives year field 0", {1979, 12, 31, 23, 59, 58}, 0x019F, 0xBF7D},
      {"far before 1980", {-5000, 6, 1, 0, 0, 0}, 0x00C1, 0x0000},
      {"last representable year", {2107, 12, 31, 0, 0, 0}, 0xFF9F, 0x0000},
      {"after 2107 saturates, no wrap", {2108, 1, 1, 0, 0, 0}, 0xFE21, 0x0000},
      {"most negative year", {std::numeric_limits<std::int64_t>::min(), 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {"largest year", {std::numeric_limits<std::int64_t>::max(), 1, 1, 0, 0, 0}, 0xFE21, 0x0000},
      {"leap second stored as 29", {2024, 6, 30, 23, 59, 60}, 0x58DE, 0xBF7D},
      {"month and day 0 become 1", {2000, 0, 0, 0, 0, 0}, 0x2821, 0x0000},
      {"month 13 and day 32 clamp", {2000, 13, 32, 0, 0, 0}, 0x299F, 0x0000},
      {"hour and minute clamp", {2000, 1, 1, 24, 60, 0}, 0x2821, 0xBF60},
      // Only the low 8 bits of a field count: 257 is read as 1, 0x120 as 0x20.
      {"fields from their low byte", {2000, 257, 0x120, 0x117, 0x13B, 0x13B}, 0x283F, 0xBF7D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosDateTime packed = pack_dos_date_time(c.local);
    EXPECT_EQ(packed.date, c.date);
    EXPECT_EQ(packed.time, c.time);
  }
}

// Sets the process time zone for one test; the C library rereads it on
// both changes.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    env_.set("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    env_.restore();
    tzset();
  }

 private:
  test_support::ScopedEnv env_;
};

// Reads `read` between two readings of the system clock and retries until
// both fall in the same second, so a tick during the test cannot fail it.
template <typename Read>
auto read_within_one_second(Read read) {
  for (;;) {
    const std::time_t before = std::time(nullptr);
    auto value = read();
    if (std::time(nullptr) == before) return std::pair{before, value};
  }
}

TEST(DosClock, ReadsTheLocalTimeOfTheTimeZone) {
  struct Case {
    const char* zone;
    std::int64_t offset_seconds;
  };
  const Case cases[] = {{"UTC0", 0}, {"XYZ-14", 14 * 3600}, {"ABC+11", -11 * 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    auto [now, local] = read_within_one_second(read_local_date_time);
    const std::time_t shifted = now + c.offset_seconds;
    std::tm expected{};
    ASSERT_NE(gmtime_r(&shifted, &expected), nullptr);
    EXPECT_EQ(local.year, expected.tm_year + 1900);
    EXPECT_EQ(local.month, static_cast<std::uint32_t>(expected.tm_mon + 1));
    EXPECT_EQ(local.day, static_cast<std::uint32_t>(expected.tm_mday));
    EXPECT_EQ(local.hour, static_cast<std::uint32_t>(expected.tm_hour));
    EXPECT_EQ(local.minute, static_cast<std::uint32_t>(expected.tm_min));
    EXPECT_EQ(local.second, static_cast<std::uint32_t>(expected.tm_sec));
  }
}

TEST(DosClock, HostClockAnswersThePackedLocalTime) {
  ScopedTimeZone zone("UTC0");
  DosClockHandle clock = host_dos_clock();
  ASSERT_NE(clock, nullptr);
  for (;;) {
    const DosDateTime expected = local_dos_date_time();
    const DosDateTime answered = (*clock)();
    // Equal unless the two-second field ticked over in between; then retry.
    if (local_dos_date_time() != expected) continue;
    EXPECT_EQ(answered, expected);
    break;
  }
}

TEST(DosClock, InjectedSourceIsAnswered) {
  const DosClock clock([] { return DosDateTime{0x586F, 0x6DBD}; });
  EXPECT_EQ(clock(), (DosDateTime{0x586F, 0x6DBD}));
}

}  // namespace
}  // namespace host
