/*
 * Checks how an FsError turns into text and how into_io_error carries it over to an IoError. Both
 * tests walk tables: one pins the text built from kind, context and detail, the other runs each
 * listed kind through the conversion and compares the outcome with the display taken beforehand.
 * The text must come through unchanged, because several kinds collapse to IoErrorKind::Other and
 * only the message still tells them apart.
 */
#include "fs/src/error.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

TEST(FsError, DisplaysKindThenContextThenDetail) {
  struct Case {
    FsError error;
    std::string display;
  };
  // A missing part drops its separator too, but an empty context that is present keeps it: context
  // "" gives "storage full: " with the trailing space, while no context at all gives just "other
  // error".
  const Case cases[] = {
      {{FsErrorKind::NotFound, "A:/X.S", std::nullopt}, "not found: A:/X.S"},
      {{FsErrorKind::TooManySymlinks, "/a", "loop"}, "too many symbolic links: /a: loop"},
      {{FsErrorKind::Other, std::nullopt, std::nullopt}, "other error"},
      {{FsErrorKind::InvalidUtf8Path, std::nullopt, "byte 0xFF"},
       "path is not valid UTF-8: byte 0xFF"},
      {{FsErrorKind::StorageFull, "", std::nullopt}, "storage full: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.to_string(), c.display);
  }
}

TEST(FsError, BecomesAnIoErrorOfTheMappedKindWithItsDisplayAsMessage) {
  struct Case {
    FsErrorKind kind;
    IoErrorKind io_kind;
  };
  // The kinds without an IoErrorKind of their own become Other; the rest keep
  // their name.
  const Case cases[] = {
      {FsErrorKind::NotFound, IoErrorKind::NotFound},
      {FsErrorKind::PermissionDenied, IoErrorKind::PermissionDenied},
      {FsErrorKind::AlreadyExists, IoErrorKind::AlreadyExists},
      {FsErrorKind::InvalidInput, IoErrorKind::InvalidInput},
      {FsErrorKind::InvalidData, IoErrorKind::InvalidData},
      {FsErrorKind::NotADirectory, IoErrorKind::NotADirectory},
      {FsErrorKind::IsADirectory, IoErrorKind::IsADirectory},
      {FsErrorKind::DirectoryNotEmpty, IoErrorKind::DirectoryNotEmpty},
      {FsErrorKind::InvalidFilename, IoErrorKind::InvalidFilename},
      {FsErrorKind::TooManySymlinks, IoErrorKind::Other},
      {FsErrorKind::Unsupported, IoErrorKind::Unsupported},
      {FsErrorKind::StorageFull, IoErrorKind::StorageFull},
      {FsErrorKind::OutOfMemory, IoErrorKind::OutOfMemory},
      {FsErrorKind::InvalidUtf8Path, IoErrorKind::Other},
      {FsErrorKind::Other, IoErrorKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(fs_error_kind_text(c.kind)));
    FsError error{c.kind, "ctx", std::nullopt};
    // Taken before the conversion, which consumes the error through std::move.
    const std::string display = error.to_string();
    const IoError io = std::move(error).into_io_error();
    EXPECT_EQ(io.kind(), c.io_kind);
    EXPECT_EQ(io.to_string(), display);
    // The error did not come from a host call, so the result must not claim a host error code.
    EXPECT_FALSE(io.raw_os_error().has_value());
  }

  // The rows above carry a context only; these two cover an error with a detail as well and one
  // with neither part.
  const IoError loop = FsError{FsErrorKind::TooManySymlinks, "/a", "loop"}.into_io_error();
  EXPECT_EQ(loop.kind(), IoErrorKind::Other);
  EXPECT_EQ(loop.to_string(), "too many symbolic links: /a: loop");
  const IoError other = FsError{FsErrorKind::Other, std::nullopt, std::nullopt}.into_io_error();
  EXPECT_EQ(other.kind(), IoErrorKind::Other);
  EXPECT_EQ(other.to_string(), "other error");
}

}  // namespace
}  // namespace fs
