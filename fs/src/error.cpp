/*
 * Gives each FsErrorKind its text and its IoErrorKind, and flattens an FsError into an IoError.
 * Both lookups index one table by the kind's number, without a search or a range check, and the
 * compile-time checks below the table keep its rows in step with the enum.
 */
#include "fs/src/error.hpp"

#include <array>

namespace fs {
namespace {

// The kind is there for the order check; the lookups read only the other two fields.
struct FsErrorRow {
  FsErrorKind kind;
  std::string_view text;
  IoErrorKind io_kind;
};

// TooManySymlinks and InvalidUtf8Path become IoErrorKind::Other, so after the conversion only the
// message tells them apart.
constexpr std::array<FsErrorRow, 15> fs_error_rows{{
    {FsErrorKind::NotFound, "not found", IoErrorKind::NotFound},
    {FsErrorKind::PermissionDenied, "permission denied", IoErrorKind::PermissionDenied},
    {FsErrorKind::AlreadyExists, "already exists", IoErrorKind::AlreadyExists},
    {FsErrorKind::InvalidInput, "invalid input", IoErrorKind::InvalidInput},
    {FsErrorKind::InvalidData, "invalid data", IoErrorKind::InvalidData},
    {FsErrorKind::NotADirectory, "not a directory", IoErrorKind::NotADirectory},
    {FsErrorKind::IsADirectory, "is a directory", IoErrorKind::IsADirectory},
    {FsErrorKind::DirectoryNotEmpty, "directory not empty", IoErrorKind::DirectoryNotEmpty},
    {FsErrorKind::InvalidFilename, "invalid filename", IoErrorKind::InvalidFilename},
    {FsErrorKind::TooManySymlinks, "too many symbolic links", IoErrorKind::Other},
    {FsErrorKind::Unsupported, "unsupported", IoErrorKind::Unsupported},
    {FsErrorKind::StorageFull, "storage full", IoErrorKind::StorageFull},
    {FsErrorKind::OutOfMemory, "out of memory", IoErrorKind::OutOfMemory},
    {FsErrorKind::InvalidUtf8Path, "path is not valid UTF-8", IoErrorKind::Other},
    {FsErrorKind::Other, "other error", IoErrorKind::Other},
}};

constexpr bool fs_error_rows_in_order() {
  for (std::size_t i = 0; i < fs_error_rows.size(); ++i) {
    if (static_cast<std::size_t>(fs_error_rows[i].kind) != i) return false;
  }
  return true;
}
static_assert(fs_error_rows_in_order());
// The order check can't notice a kind that has no row at all. This one does: Other is 14 and must
// be the last of the 15 rows, so a new kind goes before Other, together with its row.
static_assert(static_cast<std::size_t>(FsErrorKind::Other) + 1 == fs_error_rows.size());

const FsErrorRow& row(FsErrorKind kind) { return fs_error_rows[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view fs_error_kind_text(FsErrorKind kind) { return row(kind).text; }

IoErrorKind fs_error_io_kind(FsErrorKind kind) { return row(kind).io_kind; }

// NotFound with the context "a.txt" and no detail gives "not found: a.txt". With a detail alone,
// the detail follows the kind directly.
std::string FsError::to_string() const {
  std::string out(fs_error_kind_text(kind));
  if (context) {
    out += ": ";
    out += *context;
  }
  if (detail) {
    out += ": ";
    out += *detail;
  }
  return out;
}

IoError FsError::into_io_error() && { return IoError(fs_error_io_kind(kind), to_string()); }

}  // namespace fs
