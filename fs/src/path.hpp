#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

// Text-level path helpers. Both '/' and '\' separate components whatever the
// host or the path flavour, so the same code serves POSIX, Windows and Atari
// TOS paths. Nothing here touches a file system or fails.

// One piece of a split path.
struct PathComponent {
  enum class Kind : std::uint8_t {
    Drive,    // two characters: an ASCII letter and ':'
    Root,     // a separator as the very first character
    Current,  // "."
    Parent,   // ".."
    Normal,   // any other non-empty piece
  };

  Kind kind = Kind::Normal;
  std::string text;  // Drive and Normal only, exactly as written

  static PathComponent drive(std::string_view text) { return {Kind::Drive, std::string(text)}; }
  static PathComponent root() { return {Kind::Root, {}}; }
  static PathComponent current() { return {Kind::Current, {}}; }
  static PathComponent parent() { return {Kind::Parent, {}}; }
  static PathComponent normal(std::string_view text) { return {Kind::Normal, std::string(text)}; }

  friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

constexpr bool is_path_separator(char c) noexcept { return c == '/' || c == '\\'; }

constexpr bool is_ascii_letter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when the text begins with an ASCII letter followed by ':'.
constexpr bool starts_with_drive(std::string_view text) noexcept {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

// Splits a path into its components; empty pieces are skipped and a drive is
// recognised at any position.
std::vector<PathComponent> split_components(std::string_view path);

// A leading separator, or a drive followed by a separator, makes a path
// absolute; a bare drive ("C:") and a drive-relative path ("C:x") are relative.
bool is_absolute_path(std::string_view path) noexcept;
bool is_relative_path(std::string_view path) noexcept;

// The path without its last name: trailing separators are ignored, a parent
// directly under the root is "/", and none when there is no separator.
std::optional<std::string> parent_path(std::string_view path);

// The last name of a path, trailing separators ignored.
std::optional<std::string> file_name(std::string_view path);

// The non-empty pieces other than ".", borrowed from the input.
std::vector<std::string_view> path_segments(std::string_view path);

// Every piece between separators, empty ones included.
std::vector<std::string_view> split_on_char(std::string_view text, char separator);

// The text of one component of a host path: the root directory is "\", bytes
// that are not UTF-8 are replaced by U+FFFD.
std::string component_text(const std::filesystem::path& component);

}  // namespace fs
