#include "fs/src/time.hpp"

#include <time.h>

#include <limits>

namespace fs {
namespace {

constexpr std::int64_t nanos_per_sec = 1'000'000'000;
constexpr std::int64_t ticks_per_sec = 10'000'000;
constexpr std::int64_t nanos_per_tick = 100;

}  // namespace

FileTime file_time_from_timestamp(std::int64_t secs, std::uint32_t nanos) {
  // The whole distance to the epoch in nanoseconds, cut to whole ticks
  // towards the epoch (integer division truncates towards zero). This is the
  // carry of surplus nanoseconds and the pre-epoch borrow in one expression.
  const __int128 total = static_cast<__int128>(secs) * nanos_per_sec + nanos;
  const __int128 ticks = unix_epoch_ticks + total / nanos_per_tick;
  if (ticks < 0) return FileTime{0};
  if (ticks > std::numeric_limits<std::int64_t>::max()) {
    return FileTime{std::numeric_limits<std::int64_t>::max()};
  }
  return FileTime{static_cast<std::int64_t>(ticks)};
}

Timestamp timestamp_from_file_time(FileTime time) {
  const __int128 distance = static_cast<__int128>(time.ticks) - unix_epoch_ticks;
  if (distance >= 0) {
    return Timestamp{static_cast<std::int64_t>(distance / ticks_per_sec),
                     static_cast<std::uint32_t>(distance % ticks_per_sec * nanos_per_tick)};
  }
  const __int128 before = -distance;
  const auto secs = static_cast<std::int64_t>(before / ticks_per_sec);
  const auto sub_nanos = static_cast<std::uint32_t>(before % ticks_per_sec * nanos_per_tick);
  if (sub_nanos == 0) return Timestamp{-secs, 0};
  return Timestamp{-secs - 1, static_cast<std::uint32_t>(nanos_per_sec) - sub_nanos};
}

void SystemClock::describe(std::string& out) const { out += "SystemClock"; }

Timestamp SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The stored resolution is 100 ns; truncating here makes a reading survive
  // a round trip through FileTime unchanged.
  return timestamp_from_file_time(
      file_time_from_timestamp(static_cast<std::int64_t>(ts.tv_sec),
                               static_cast<std::uint32_t>(ts.tv_nsec)));
}

std::shared_ptr<Clock> shared_system_clock() { return std::make_shared<SystemClock>(); }

}  // namespace fs
