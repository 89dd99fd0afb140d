#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fs {

// The kinds of input/output failure, in their fixed order.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  TooManyOpenFiles,
  Other,
  Uncategorized,
};

inline constexpr std::size_t io_error_kind_count = 43;

// The kind's name as written above ("NotFound").
std::string_view io_error_kind_name(IoErrorKind kind);

// A short lower-case description of the kind ("entity not found"); the display
// text of an error made from a kind alone.
std::string_view io_error_kind_description(IoErrorKind kind);

// The kind that a host error code (errno) stands for.
IoErrorKind io_error_kind_from_os_error(int code);

// The failure of every file-system and file-handle operation: a kind and either
// the host's error code, a message of the layer's own, or nothing beyond the kind.
class IoError {
 public:
  IoError(IoErrorKind kind, std::string message);

  static IoError from_kind(IoErrorKind kind);
  // A host failure; its kind is the one the code maps to.
  static IoError from_os_error(int code);
  // The current errno as a host failure.
  static IoError last_os_error();

  IoErrorKind kind() const { return kind_; }
  std::optional<int> raw_os_error() const;
  // The message of the layer's own failure, empty for the other two forms.
  const std::string& message() const { return message_; }

  // The display text: the message; for a host failure the host's description,
  // " (os error ", the code and ")"; for a bare kind the kind's description.
  std::string to_string() const;

 private:
  enum class Repr : std::uint8_t { Simple, Os, Message };
  IoError(IoErrorKind kind, Repr repr, int code, std::string message);

  IoErrorKind kind_;
  Repr repr_;
  int code_ = 0;
  std::string message_;
};

// A failure with a message of the layer's own, ready to return.
inline std::unexpected<IoError> io_failure(IoErrorKind kind, std::string message) {
  return std::unexpected(IoError(kind, std::move(message)));
}

}  // namespace fs
