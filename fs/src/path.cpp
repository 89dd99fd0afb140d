/*
 * Cuts path texts at '/' and '\', or in split_on_char at a character the caller names.
 * split_components gives typed pieces that own their text, while path_segments and split_on_char
 * give views that live only as long as the caller's text. parent_path and file_name share two
 * helpers that skip trailing separators and search backwards. A ".." stays in the results and is
 * not applied to the name before it.
 */
#include "fs/src/path.hpp"

#include <string>

#include "fs/src/utf8.hpp"

namespace fs {

std::vector<PathComponent> split_components(std::string_view path) {
  std::vector<PathComponent> components;
  if (path.empty()) {
    return components;
  }
  // Only a separator in first position gives a root, so "C:/a" yields drive and normal, while
  // "/C:/a" yields root, drive and normal.
  if (is_path_separator(path.front())) {
    components.push_back(PathComponent::root());
  }
  std::size_t start = 0;
  // Separators are ASCII bytes, which never occur inside a multi-byte UTF-8
  // character, so cutting bytes is cutting characters.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) {
      ++end;
    }
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty()) {
      if (piece == ".") {
        components.push_back(PathComponent::current());
      } else if (piece == "..") {
        components.push_back(PathComponent::parent());
      } else if (piece.size() == 2 && starts_with_drive(piece)) {
        // Only the bare two characters count as a drive: "C:x" becomes one normal piece.
        components.push_back(PathComponent::drive(piece));
      } else {
        components.push_back(PathComponent::normal(piece));
      }
    }
    // After the last piece end is path.size(), so this steps one past it and ends the loop.
    start = end + 1;
  }
  return components;
}

bool is_absolute_path(std::string_view path) noexcept {
  if (!path.empty() && is_path_separator(path.front())) {
    return true;
  }
  return path.size() >= 3 && starts_with_drive(path) && is_path_separator(path[2]);
}

bool is_relative_path(std::string_view path) noexcept { return !is_absolute_path(path); }

namespace {

// Length of the path once trailing separators are dropped.
std::size_t trimmed_length(std::string_view path) noexcept {
  std::size_t end = path.size();
  while (end > 0 && is_path_separator(path[end - 1])) {
    --end;
  }
  return end;
}

// Position of the last separator before `end`, or npos.
std::size_t last_separator(std::string_view path, std::size_t end) noexcept {
  while (end > 0) {
    --end;
    if (is_path_separator(path[end])) {
      return end;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// For "/a/b/" the trimmed end is 4, the separator before it is at 2, and the result is "/a".
std::optional<std::string> parent_path(std::string_view path) {
  std::size_t end = trimmed_length(path);
  if (end == 0) {
    return std::nullopt;
  }
  std::size_t separator = last_separator(path, end);
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  if (separator == 0) {
    return std::string("/");
  }
  return std::string(path.substr(0, separator));
}

// A path of separators alone has no name, but ".." counts as one: "a/.." gives "..".
std::optional<std::string> file_name(std::string_view path) {
  std::size_t end = trimmed_length(path);
  if (end == 0) {
    return std::nullopt;
  }
  std::size_t separator = last_separator(path, end);
  std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  return std::string(path.substr(start, end - start));
}

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) {
      ++end;
    }
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      segments.push_back(piece);
    }
    start = end + 1;
  }
  return segments;
}

// A text with n separators gives n + 1 pieces, so an empty text gives one empty piece.
std::vector<std::string_view> split_on_char(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string component_text(const std::filesystem::path& component) {
  const std::string& native = component.native();
  if (component.has_root_directory() && !component.has_root_name() &&
      !component.has_relative_path()) {
    return "\\";
  }
  return utf8_lossy(native);
}

}  // namespace fs
