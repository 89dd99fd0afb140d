#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>

namespace fs {

// A point in time: seconds since 1970-01-01 00:00:00 UTC plus nanoseconds that
// are always added, so half a second before the epoch is (-1, 500000000).
struct Timestamp {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A stored node time: 100-nanosecond ticks since 1601-01-01 00:00:00 UTC.
struct FileTime {
  std::int64_t ticks = 0;

  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The Unix epoch as a FileTime tick count.
inline constexpr std::int64_t unix_epoch_ticks = 116444736000000000;

// Defined for secs from -11644473600 to 910692730085; outside that range the
// result saturates at tick 0 or tick 2^63 - 1.
FileTime file_time_from_timestamp(std::int64_t secs, std::uint32_t nanos);
inline FileTime file_time_from_timestamp(Timestamp time) {
  return file_time_from_timestamp(time.secs, time.nanos);
}
Timestamp timestamp_from_file_time(FileTime time);

// Source of the current time for the in-memory file system's stamps.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void describe(std::string& out) const = 0;
  virtual Timestamp now() const = 0;
};

// The host's system time, at 100-nanosecond resolution.
class SystemClock final : public Clock {
 public:
  void describe(std::string& out) const override;
  Timestamp now() const override;
};

std::shared_ptr<Clock> shared_system_clock();

}  // namespace fs
