/*
 * Covers the three ways to make an IoError and the text each one shows: from a host error code,
 * from a kind with a message, and from a bare kind. It also pins the mapping from errno values to
 * kinds and the numeric order of the kinds. Code that handles a failure looks at the kind, so a
 * changed row in the mapping changes how callers react, not just what is printed.
 */
#include "fs/src/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace fs {
namespace {

TEST(IoError, HostFailureDisplaysTheHostTextAndTheCode) {
  const IoError e = IoError::from_os_error(ENOENT);
  EXPECT_EQ(e.kind(), IoErrorKind::NotFound);
  ASSERT_TRUE(e.raw_os_error().has_value());
  EXPECT_EQ(*e.raw_os_error(), ENOENT);
  // The wording comes from strerror, as it belongs to the host; only the suffix with the code is
  // fixed, where 2 is the value of ENOENT.
  EXPECT_EQ(e.to_string(), std::string(std::strerror(ENOENT)) + " (os error 2)");
  // message() holds only text given by the creator of the error. The host text is part of the
  // display, not of this field.
  EXPECT_TRUE(e.message().empty());
}

TEST(IoError, OwnMessageAndBareKindDisplay) {
  const IoError own(IoErrorKind::WouldBlock, "would block");
  EXPECT_EQ(own.kind(), IoErrorKind::WouldBlock);
  EXPECT_EQ(own.to_string(), "would block");
  EXPECT_FALSE(own.raw_os_error().has_value());

  // With neither a message nor a code, the display falls back to the description of the kind,
  // which must therefore not be empty.
  const IoError bare = IoError::from_kind(IoErrorKind::UnexpectedEof);
  EXPECT_EQ(bare.to_string(), io_error_kind_description(IoErrorKind::UnexpectedEof));
  EXPECT_FALSE(bare.to_string().empty());
}

TEST(IoError, HostCodesMapToKinds) {
  struct Case {
    int code;
    IoErrorKind kind;
  };
  // Several codes may share a kind: EACCES and EPERM both mean PermissionDenied, and EMFILE and
  // ENFILE both mean TooManyOpenFiles. The code therefore cannot be recovered from the kind, which
  // is why an IoError keeps it in raw_os_error. Code 0 is no failure on the host, yet it still has
  // to map to something.
  const Case cases[] = {
      {ENOENT, IoErrorKind::NotFound},
      {EACCES, IoErrorKind::PermissionDenied},
      {EPERM, IoErrorKind::PermissionDenied},
      {EEXIST, IoErrorKind::AlreadyExists},
      {ENOTDIR, IoErrorKind::NotADirectory},
      {EISDIR, IoErrorKind::IsADirectory},
      {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty},
      {EROFS, IoErrorKind::ReadOnlyFilesystem},
      {ELOOP, IoErrorKind::FilesystemLoop},
      {ENOSPC, IoErrorKind::StorageFull},
      {EXDEV, IoErrorKind::CrossesDevices},
      {EAGAIN, IoErrorKind::WouldBlock},
      {EINVAL, IoErrorKind::InvalidInput},
      {EINTR, IoErrorKind::Interrupted},
      {ENOMEM, IoErrorKind::OutOfMemory},
      {ETXTBSY, IoErrorKind::ExecutableFileBusy},
      {EMLINK, IoErrorKind::TooManyLinks},
      {ENAMETOOLONG, IoErrorKind::InvalidFilename},
      {EPIPE, IoErrorKind::BrokenPipe},
      {EMFILE, IoErrorKind::TooManyOpenFiles},
      {ENFILE, IoErrorKind::TooManyOpenFiles},
      {ESPIPE, IoErrorKind::NotSeekable},
      {EFBIG, IoErrorKind::FileTooLarge},
      {EDQUOT, IoErrorKind::QuotaExceeded},
      {EBUSY, IoErrorKind::ResourceBusy},
      {ESTALE, IoErrorKind::StaleNetworkFileHandle},
      {EOPNOTSUPP, IoErrorKind::Unsupported},
      {ENOSYS, IoErrorKind::Unsupported},
      {E2BIG, IoErrorKind::ArgumentListTooLong},
      {EDEADLK, IoErrorKind::Deadlock},
      {ETIMEDOUT, IoErrorKind::TimedOut},
      {EINPROGRESS, IoErrorKind::InProgress},
      {ECONNREFUSED, IoErrorKind::ConnectionRefused},
      {ECONNRESET, IoErrorKind::ConnectionReset},
      {EHOSTUNREACH, IoErrorKind::HostUnreachable},
      {ENETUNREACH, IoErrorKind::NetworkUnreachable},
      {ECONNABORTED, IoErrorKind::ConnectionAborted},
      {ENOTCONN, IoErrorKind::NotConnected},
      {EADDRINUSE, IoErrorKind::AddrInUse},
      {EADDRNOTAVAIL, IoErrorKind::AddrNotAvailable},
      {ENETDOWN, IoErrorKind::NetworkDown},
      // Codes no kind stands for are left uncategorised.
      {EIO, IoErrorKind::Uncategorized},
      {ENXIO, IoErrorKind::Uncategorized},
      {0, IoErrorKind::Uncategorized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(io_error_kind_from_os_error(c.code), c.kind);
    // The free function and the constructor have to agree, so each row goes through both.
    EXPECT_EQ(IoError::from_os_error(c.code).kind(), c.kind);
  }
}

TEST(IoErrorKind, FortyThreeKindsInTheirFixedOrder) {
  // The values run without gaps from 0 to 42, which makes 43. Samples at 11, 20 and 36 catch a
  // kind inserted or moved in the middle, which would shift all the values after it.
  EXPECT_EQ(io_error_kind_count, 43u);
  EXPECT_EQ(static_cast<int>(IoErrorKind::NotFound), 0);
  EXPECT_EQ(static_cast<int>(IoErrorKind::BrokenPipe), 11);
  EXPECT_EQ(static_cast<int>(IoErrorKind::InvalidInput), 20);
  EXPECT_EQ(static_cast<int>(IoErrorKind::Unsupported), 36);
  EXPECT_EQ(static_cast<int>(IoErrorKind::Uncategorized), 42);
  // Checks that the names are still lined up with the values, here for one kind and for the last
  // one.
  EXPECT_EQ(io_error_kind_name(IoErrorKind::StaleNetworkFileHandle), "StaleNetworkFileHandle");
  EXPECT_EQ(io_error_kind_name(IoErrorKind::Uncategorized), "Uncategorized");
}

}  // namespace
}  // namespace fs
