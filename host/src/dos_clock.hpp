#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

// A GEMDOS date word and time word, date first.
//   date: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day
//   time: bits 15-11 hour, bits 10-5 minute, bits 4-0 second / 2
struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;

  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// A broken-down local date and time as the host reports it (month 1-12,
// second 0-60 where the host reports a leap second).
struct LocalDateTime {
  std::int64_t year = 1980;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
};

// Packs a local date and time into GEMDOS words. Out-of-range fields are
// clamped, never wrapped: years before 1980 give year field 0 and years after
// 2107 give 127. Month, day, hour, minute and second are taken from their low
// 8 bits before clamping.
DosDateTime pack_dos_date_time(const LocalDateTime& local);

// The host's current local date and time.
LocalDateTime read_local_date_time();

// The host's current local time packed as GEMDOS words. Never fails.
DosDateTime local_dos_date_time();

// The clock of the host context: a callable without arguments answering the
// current local time as GEMDOS words. The host clock calls
// `local_dos_date_time`; tests may build one over any source of time.
class DosClock {
 public:
  using Source = std::function<DosDateTime()>;

  // The host clock.
  DosClock();
  explicit DosClock(Source source);

  DosDateTime operator()() const;

 private:
  Source source_;
};

using DosClockHandle = std::shared_ptr<const DosClock>;

// A shared handle to the host clock.
DosClockHandle host_dos_clock();

}  // namespace host
