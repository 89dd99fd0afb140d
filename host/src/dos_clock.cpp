/*
 * Reads the host's local time and packs it into a GEMDOS date word and time word. Calling a clock
 * runs its stored source, which by default reads the local time and then packs it. Clamping
 * belongs to the packing step, so sources that supply raw fields need no range checks first.
 */
#include "host/src/dos_clock.hpp"

#include <ctime>
#include <utility>

namespace host {

namespace {

// Masking comes first: month 13 gives 12, but month 256 becomes 0 and then 1.
std::uint32_t clamp_low_byte(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  std::uint32_t v = value & 0xFFu;
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

}  // namespace

DosDateTime pack_dos_date_time(const LocalDateTime& local) {
  const std::uint32_t year_field = local.year < 1980   ? 0u
                                   : local.year > 2107 ? 127u
                                                       : static_cast<std::uint32_t>(local.year - 1980);
  std::uint32_t month = clamp_low_byte(local.month, 1, 12);
  std::uint32_t day = clamp_low_byte(local.day, 1, 31);
  std::uint32_t hour = clamp_low_byte(local.hour, 0, 23);
  std::uint32_t minute = clamp_low_byte(local.minute, 0, 59);
  // A leap second of 60 is clamped to 59 before halving, so the field never exceeds 29.
  std::uint32_t second = clamp_low_byte(local.second, 0, 59) / 2;
  // For 1992-03-15 14:30:20 the date is 12 * 512 + 3 * 32 + 15 = 6255 and the time 14 * 2048 + 30
  // * 32 + 10 = 29642.
  return DosDateTime{
      static_cast<std::uint16_t>(year_field * 512 + month * 32 + day),
      static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second),
  };
}

LocalDateTime read_local_date_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) {
    // The host could not convert its own clock; fall back to the earliest
    // representable stamp rather than fail.
    return LocalDateTime{};
  }
  return LocalDateTime{
      std::int64_t{tm.tm_year} + 1900,
      static_cast<std::uint32_t>(tm.tm_mon + 1),
      static_cast<std::uint32_t>(tm.tm_mday),
      static_cast<std::uint32_t>(tm.tm_hour),
      static_cast<std::uint32_t>(tm.tm_min),
      static_cast<std::uint32_t>(tm.tm_sec),
  };
}

DosDateTime local_dos_date_time() { return pack_dos_date_time(read_local_date_time()); }

DosClock::DosClock() : source_(local_dos_date_time) {}

DosClock::DosClock(Source source) : source_(std::move(source)) {}

// Calling an empty std::function would throw, so an empty source falls back to the host clock.
DosDateTime DosClock::operator()() const { return source_ ? source_() : local_dos_date_time(); }

DosClockHandle host_dos_clock() { return std::make_shared<const DosClock>(); }

}  // namespace host
