#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace fs {

// The path rules an in-memory file system imitates.
struct PathFlavor {
  enum class Kind : std::uint8_t {
    Posix,     // case-sensitive names, no name checks
    Windows,   // names compared without ASCII case, '\' rewritten to '/'
    AtariTos,  // as Windows, plus the two switches below
  };

  Kind kind = Kind::Posix;
  // AtariTos only: GEMDOS 8.3 names and character set.
  bool strict_8_3 = false;
  // AtariTos only: a leading drive A: to P: is allowed.
  bool drive_letters = false;

  static constexpr PathFlavor posix() { return {Kind::Posix, false, false}; }
  static constexpr PathFlavor windows() { return {Kind::Windows, false, false}; }
  static constexpr PathFlavor atari_tos(bool strict_8_3, bool drive_letters) {
    return {Kind::AtariTos, strict_8_3, drive_letters};
  }

  constexpr bool is_atari_strict() const { return kind == Kind::AtariTos && strict_8_3; }
  // Names are looked up without ASCII case.
  constexpr bool folds_case() const { return kind != Kind::Posix; }

  friend bool operator==(const PathFlavor&, const PathFlavor&) = default;
};

// "Posix", "Windows" or "AtariTos { strict_8_3: true, drive_letters: false }".
std::string debug_string(PathFlavor flavor);

// Rejects names the flavour does not allow (only AtariTos checks anything)
// with an InvalidFilename error.
std::expected<void, IoError> validate_path(PathFlavor flavor, std::string_view path);

// The absolute path, in the flavour's form with '/' separators, that `path`
// names relative to `base` (an absolute path of the same flavour). "." is
// dropped; ".." is folded only against a drive and otherwise kept.
std::string to_flavor_path(PathFlavor flavor, std::string_view base, std::string_view path);

// The key one name is stored and looked up under: the name itself under Posix,
// its ASCII upper case otherwise.
std::string name_key(PathFlavor flavor, std::string_view name);

// Length of a leading network prefix ("//server/share" or "//./device", either
// separator), or 0.
std::size_t network_prefix_length(std::string_view text) noexcept;

// Length of a leading prefix: a drive ("C:", 2) or a network prefix; else 0.
std::size_t path_prefix_length(std::string_view text) noexcept;

}  // namespace fs
