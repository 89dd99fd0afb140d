#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "fs/src/flavor.hpp"
#include "fs/src/io_error.hpp"
#include "fs/src/temp.hpp"

namespace fs {

// Numbers every attempted in-memory temporary name, across all in-memory file
// systems of the process; values are never reused.
extern std::atomic<std::uint64_t> temp_name_counter;

// Most names one temporary creation tries before giving up.
inline constexpr int max_temp_name_attempts = 16;

// The name of a temporary entry: prefix, counter and suffix as given, or under
// strict Atari TOS an 8.3 name built from them ("VZ-FS123", "VZFS7.TMP").
std::expected<std::string, IoError> mem_temp_name(PathFlavor flavor, const TempSpec& spec,
                                                  std::uint64_t counter);

// The flavour's temporary directory: "/tmp", "C:/tmp", "A:/TMP" or "/TMP".
std::string flavor_temp_root(PathFlavor flavor);

}  // namespace fs
