/*
 * Builds and prints the error value used across the file-system layer. A host error code is mapped
 * to a kind by a switch, while a kind's name and description come from a table indexed by the
 * enumerator's value. The table must therefore follow the enum's order, which is checked at
 * compile time. An IoError also records which of three forms it was made in, and that form, not
 * the kind, decides whether it has a host code and how its text is built.
 */
#include "fs/src/io_error.hpp"

#include <array>
#include <cerrno>
#include <cstring>

namespace fs {
namespace {

// One table row. The kind is stored beside its texts so that the order of the rows can be checked
// against the enum.
struct KindRow {
  IoErrorKind kind;
  std::string_view name;
  std::string_view description;
};

// Indexed by enumerator value, so a new kind needs its row at the same position as in the enum,
// along with a larger io_error_kind_count.
constexpr std::array<KindRow, io_error_kind_count> kind_rows{{
    {IoErrorKind::NotFound, "NotFound", "entity not found"},
    {IoErrorKind::PermissionDenied, "PermissionDenied", "permission denied"},
    {IoErrorKind::ConnectionRefused, "ConnectionRefused", "connection refused"},
    {IoErrorKind::ConnectionReset, "ConnectionReset", "connection reset"},
    {IoErrorKind::HostUnreachable, "HostUnreachable", "host unreachable"},
    {IoErrorKind::NetworkUnreachable, "NetworkUnreachable", "network unreachable"},
    {IoErrorKind::ConnectionAborted, "ConnectionAborted", "connection aborted"},
    {IoErrorKind::NotConnected, "NotConnected", "not connected"},
    {IoErrorKind::AddrInUse, "AddrInUse", "address in use"},
    {IoErrorKind::AddrNotAvailable, "AddrNotAvailable", "address not available"},
    {IoErrorKind::NetworkDown, "NetworkDown", "network down"},
    {IoErrorKind::BrokenPipe, "BrokenPipe", "broken pipe"},
    {IoErrorKind::AlreadyExists, "AlreadyExists", "entity already exists"},
    {IoErrorKind::WouldBlock, "WouldBlock", "operation would block"},
    {IoErrorKind::NotADirectory, "NotADirectory", "not a directory"},
    {IoErrorKind::IsADirectory, "IsADirectory", "is a directory"},
    {IoErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty", "directory not empty"},
    {IoErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem", "read-only file system"},
    {IoErrorKind::FilesystemLoop, "FilesystemLoop", "file system loop"},
    {IoErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle", "stale network file handle"},
    {IoErrorKind::InvalidInput, "InvalidInput", "invalid input parameter"},
    {IoErrorKind::InvalidData, "InvalidData", "invalid data"},
    {IoErrorKind::TimedOut, "TimedOut", "timed out"},
    {IoErrorKind::WriteZero, "WriteZero", "write zero"},
    {IoErrorKind::StorageFull, "StorageFull", "no storage space"},
    {IoErrorKind::NotSeekable, "NotSeekable", "seek on unseekable file"},
    {IoErrorKind::QuotaExceeded, "QuotaExceeded", "quota exceeded"},
    {IoErrorKind::FileTooLarge, "FileTooLarge", "file too large"},
    {IoErrorKind::ResourceBusy, "ResourceBusy", "resource busy"},
    {IoErrorKind::ExecutableFileBusy, "ExecutableFileBusy", "executable file busy"},
    {IoErrorKind::Deadlock, "Deadlock", "deadlock"},
    {IoErrorKind::CrossesDevices, "CrossesDevices", "cross-device link or rename"},
    {IoErrorKind::TooManyLinks, "TooManyLinks", "too many links"},
    {IoErrorKind::InvalidFilename, "InvalidFilename", "invalid filename"},
    {IoErrorKind::ArgumentListTooLong, "ArgumentListTooLong", "argument list too long"},
    {IoErrorKind::Interrupted, "Interrupted", "operation interrupted"},
    {IoErrorKind::Unsupported, "Unsupported", "unsupported"},
    {IoErrorKind::UnexpectedEof, "UnexpectedEof", "unexpected end of file"},
    {IoErrorKind::OutOfMemory, "OutOfMemory", "out of memory"},
    {IoErrorKind::InProgress, "InProgress", "in progress"},
    {IoErrorKind::TooManyOpenFiles, "TooManyOpenFiles", "too many open files"},
    {IoErrorKind::Other, "Other", "other error"},
    {IoErrorKind::Uncategorized, "Uncategorized", "uncategorized error"},
}};

// Compares each row's kind with its index. Swapping the first two rows would put PermissionDenied
// (1) at index 0 and give false. A missing row is caught too: the array's unfilled tail is
// zero-initialised, so its last row would hold kind 0 at index 42.
constexpr bool kind_rows_in_order() {
  for (std::size_t i = 0; i < kind_rows.size(); ++i) {
    if (static_cast<std::size_t>(kind_rows[i].kind) != i) return false;
  }
  return true;
}
static_assert(kind_rows_in_order());
// Ties the count to the last enumerator: Uncategorized is 42, so the count must be 43. A kind
// added after Uncategorized would escape this check, so that one has to stay last.
static_assert(static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1 == io_error_kind_count);

// No range check: the kind must be one of the declared enumerators, since a value cast from 43 or
// above would index past the table.
const KindRow& row(IoErrorKind kind) { return kind_rows[static_cast<std::size_t>(kind)]; }

std::string os_description(int code) {
  char buf[256];
  // The GNU form answers a pointer that may or may not be into buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // Copies the text into an owned string before buf goes out of scope, as the pointer may lead
  // into it.
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run of the program.
std::string_view io_error_kind_name(IoErrorKind kind) { return row(kind).name; }

std::string_view io_error_kind_description(IoErrorKind kind) { return row(kind).description; }

// Several codes may share one kind, so the mapping cannot be reversed; callers that need the exact
// code use raw_os_error. Some kinds, such as InvalidData, WriteZero, UnexpectedEof and Other, are
// never produced here and arise only when code names them itself.
IoErrorKind io_error_kind_from_os_error(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case ENOSPC: return IoErrorKind::StorageFull;
    case EXDEV: return IoErrorKind::CrossesDevices;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this label covers both, and a second
    // label for it would not compile.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
    case EMLINK: return IoErrorKind::TooManyLinks;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case EFBIG: return IoErrorKind::FileTooLarge;
    case EDQUOT: return IoErrorKind::QuotaExceeded;
    case ESPIPE: return IoErrorKind::NotSeekable;
    case EMFILE:
    case ENFILE: return IoErrorKind::TooManyOpenFiles;
    case E2BIG: return IoErrorKind::ArgumentListTooLong;
    case EDEADLK: return IoErrorKind::Deadlock;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case EINPROGRESS: return IoErrorKind::InProgress;
    // On Linux ENOTSUP equals EOPNOTSUPP and is covered here too.
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    // Codes without a label, 0 included, end up here. The number is not lost, because
    // from_os_error stores it beside the kind.
    default: return IoErrorKind::Uncategorized;
  }
}

// Marks the error as the Message form even when the text is empty; to_string then gives an empty
// string, not the kind's description.
IoError::IoError(IoErrorKind kind, std::string message)
    : IoError(kind, Repr::Message, 0, std::move(message)) {}

IoError::IoError(IoErrorKind kind, Repr repr, int code, std::string message)
    : kind_(kind), repr_(repr), code_(code), message_(std::move(message)) {}

IoError IoError::from_kind(IoErrorKind kind) { return IoError(kind, Repr::Simple, 0, {}); }

// Keeps the code as well as the mapped kind, so EACCES and EPERM, both PermissionDenied, still
// differ in raw_os_error and in the display text.
IoError IoError::from_os_error(int code) {
  return IoError(io_error_kind_from_os_error(code), Repr::Os, code, {});
}

// Must be called straight after the failing call, because a cleanup call such as close may
// overwrite errno. Where cleanup comes first, save errno and pass it to from_os_error.
IoError IoError::last_os_error() { return from_os_error(errno); }

// Tests the form, not the number: code_ is 0 in the other two forms, and a host error made from
// code 0 still answers 0, not nullopt.
std::optional<int> IoError::raw_os_error() const {
  if (repr_ == Repr::Os) return code_;
  return std::nullopt;
}

// The host's text is looked up at each call and not stored. For example, from_os_error(ENOENT) on
// Linux, where ENOENT is 2, gives the system's description followed by " (os error 2)".
std::string IoError::to_string() const {
  switch (repr_) {
    case Repr::Simple: return std::string(io_error_kind_description(kind_));
    case Repr::Os: return os_description(code_) + " (os error " + std::to_string(code_) + ")";
    // Leaves the switch for the return below, which also gives the function a return on the path
    // after the switch.
    case Repr::Message: break;
  }
  return message_;
}

}  // namespace fs
