#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace fs {

enum class FsErrorKind : std::uint8_t {
  NotFound = 0,
  PermissionDenied = 1,
  AlreadyExists = 2,
  InvalidInput = 3,
  InvalidData = 4,
  NotADirectory = 5,
  IsADirectory = 6,
  DirectoryNotEmpty = 7,
  InvalidFilename = 8,
  TooManySymlinks = 9,
  Unsupported = 10,
  StorageFull = 11,
  OutOfMemory = 12,
  InvalidUtf8Path = 13,
  Other = 14,
};

// "not found", "too many symbolic links", ...
std::string_view fs_error_kind_text(FsErrorKind kind);
// The IoErrorKind an FsError of this kind becomes.
IoErrorKind fs_error_io_kind(FsErrorKind kind);

// A structured failure: a kind and up to two texts, handed on as an IoError.
struct FsError {
  FsErrorKind kind = FsErrorKind::Other;
  std::optional<std::string> context;
  std::optional<std::string> detail;

  // The kind's text, then ": " and the context, then ": " and the detail,
  // each when present.
  std::string to_string() const;
  IoError into_io_error() &&;
};

}  // namespace fs
