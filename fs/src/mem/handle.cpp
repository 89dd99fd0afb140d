/*
 * Carries out reads, writes, seeks and length changes on an in-memory file's shared buffer, at a
 * cursor that belongs to the handle. Read, write and set_len check the open options first, then
 * ask the injector for a planned fault, and lock the buffer only after that, so a refused call
 * leaves the buffer as it was. Growth must pass the per-file size limit and then the injector's
 * capacity check before the data is resized. Bytes gained or lost are reported to the injector as
 * long as the file still has a name.
 */
#include "fs/src/mem/handle.hpp"

#include <algorithm>
#include <cstring>

namespace fs {

namespace {

std::unexpected<IoError> too_large(std::uint64_t requested) {
  // The number reported is the length the whole file would have had, not the size of the single
  // write.
  return io_failure(IoErrorKind::OutOfMemory, "In-memory file capacity limit exceeded (max " +
                                                  std::to_string(max_mem_file_size) +
                                                  " bytes, requested " + std::to_string(requested) +
                                                  ")");
}

// The magnitude of a negative offset, without overflow for the most negative.
std::uint64_t magnitude(std::int64_t negative) {
  // The most negative value has no positive counterpart in 64 signed bits, so one is added before
  // negating and given back as unsigned. For -5 this is -(-4) + 1 = 5.
  return static_cast<std::uint64_t>(-(negative + 1)) + 1;
}

}  // namespace

MemFileHandle::MemFileHandle(std::string path, SharedFile buffer, OpenOptions options,
                             std::shared_ptr<FaultInjector> fault, std::shared_ptr<Clock> clock,
                             std::uint64_t cursor)
    : path_(std::move(path)),
      buffer_(std::move(buffer)),
      cursor_(cursor),
      options_(options),
      fault_(std::move(fault)),
      clock_(std::move(clock)) {}

std::unique_ptr<MemFileHandle> new_mem_file_handle(std::string path, SharedFile buffer,
                                                   OpenOptions options,
                                                   std::shared_ptr<FaultInjector> fault,
                                                   std::shared_ptr<Clock> clock) {
  // The size has to be read before the next statement moves `buffer` away. The read lock ends with
  // this statement; if the file grows afterwards, an append write still finds the new end for
  // itself.
  std::uint64_t cursor = options.append ? buffer->read()->data.size() : 0;
  return std::make_unique<MemFileHandle>(std::move(path), std::move(buffer), options,
                                         std::move(fault), std::move(clock), cursor);
}

FileTime MemFileHandle::now() const { return file_time_from_timestamp(clock_->now()); }

std::expected<std::size_t, IoError> MemFileHandle::read(std::span<std::uint8_t> buf) {
  if (!options_.read) {
    return io_failure(IoErrorKind::PermissionDenied, "File not opened with read permissions");
  }
  if (auto injected = fault_->check_fault(FaultOp::Read, path_); !injected) {
    return std::unexpected(std::move(injected.error()));
  }
  // The clock is asked before the lock is taken, so the buffer is not held during that call.
  FileTime stamp = now();
  auto buffer = buffer_->write();  // a read stamps the access time
  buffer->accessed = stamp;
  const std::uint64_t len = buffer->data.size();
  // The cursor may lie past the end, after a seek or after another handle shortened the file.
  // Without this test `len - cursor_` would wrap to a huge count.
  if (cursor_ >= len) {
    return 0;
  }
  // A short read is normal: with 10 bytes of data, the cursor at 7 and room for 8, n is 3.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len - cursor_, buf.size()));
  if (n == 0) {
    return 0;  // an empty buffer may have no storage to copy into
  }
  std::memcpy(buf.data(), buffer->data.data() + cursor_, n);
  cursor_ += n;
  return n;
}

std::expected<std::size_t, IoError> MemFileHandle::write(std::span<const std::uint8_t> buf) {
  if (!options_.write && !options_.append) {
    return io_failure(IoErrorKind::PermissionDenied, "File not opened with write permissions");
  }
  if (auto injected = fault_->check_fault(FaultOp::Write, path_); !injected) {
    return std::unexpected(std::move(injected.error()));
  }
  FileTime stamp = now();
  auto buffer = buffer_->write();
  if (buffer->readonly) {
    return io_failure(IoErrorKind::PermissionDenied, "Cannot write to read-only file");
  }
  const std::uint64_t old_len = buffer->data.size();
  // Looked up under the write lock, so two append handles cannot pick the same position and
  // overwrite each other. An earlier seek has no influence on where an append lands.
  if (options_.append) {
    cursor_ = old_len;  // stays at the end even when the write fails below
  }
  const std::uint64_t position = cursor_;
  const std::uint64_t count = buf.size();
  // Compared by subtraction because `position + count` itself could wrap to a small end that would
  // pass the size limit below.
  if (count > UINT64_MAX - position) {
    return io_failure(IoErrorKind::InvalidInput, "File offset calculation overflowed");
  }
  const std::uint64_t end = position + count;
  if (end > max_mem_file_size) {
    return too_large(end);
  }
  // Only growth needs capacity; overwriting existing bytes is free. With 4 bytes of data, position
  // 6 and 3 bytes to write, end is 9, so 5 bytes are asked for and bytes 4 and 5 become zero.
  if (end > old_len) {
    if (auto room = fault_->check_capacity(end - old_len); !room) {
      return std::unexpected(std::move(room.error()));
    }
    // A position beyond the end leaves a gap of zero bytes.
    buffer->data.resize(static_cast<std::size_t>(end), 0);
  }
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (count > 0) {
    std::memcpy(buffer->data.data() + position, buf.data(), buf.size());
  }
  buffer->modified = stamp;
  buffer->accessed = stamp;
  cursor_ = end;
  // Charged after the resize, so growth that did not happen is never counted. `old_len` is the
  // length from before the resize.
  if (end > old_len && buffer->names > 0) {
    fault_->charge_bytes(end - old_len);
  }
  return buf.size();
}

std::expected<std::uint64_t, IoError> MemFileHandle::seek(SeekFrom target) {
  // The lock is released again here, so an End seek is relative to the length at this moment. A
  // target beyond the end is accepted and does not change the data.
  const std::uint64_t len = buffer_->read()->data.size();
  std::uint64_t next = 0;
  switch (target.origin) {
    case SeekOrigin::Start:
      next = target.start;
      break;
    case SeekOrigin::End:
      if (target.offset >= 0) {
        // Cannot wrap: a byte vector's size and a non-negative signed offset are each below 2^63.
        next = len + static_cast<std::uint64_t>(target.offset);
      } else if (magnitude(target.offset) <= len) {
        // With 10 bytes of data, offset -3 gives 7 and -10 gives 0, while -11 is refused.
        next = len - magnitude(target.offset);
      } else {
        return io_failure(IoErrorKind::InvalidInput, "Cannot seek to negative offset");
      }
      break;
    case SeekOrigin::Current:
      if (target.offset >= 0) {
        auto forward = static_cast<std::uint64_t>(target.offset);
        if (forward > UINT64_MAX - cursor_) {
          return io_failure(IoErrorKind::InvalidInput, "Cursor overflow");
        }
        next = cursor_ + forward;
      } else if (magnitude(target.offset) <= cursor_) {
        next = cursor_ - magnitude(target.offset);
      } else {
        return io_failure(IoErrorKind::InvalidInput, "Cannot seek to negative offset");
      }
      break;
  }
  // Reached only on success, so a failed seek leaves the cursor where it was.
  cursor_ = next;
  return next;
}

std::expected<std::uint64_t, IoError> MemFileHandle::stream_position() {
  (void)buffer_->read();
  return cursor_;
}

void MemFileHandle::describe(std::string& out) const {
  out.append("MemFileHandle { path: \"");
  out.append(path_);
  out.append("\", buffer: RwLock { data: ");
  describe_file_buffer(*buffer_->read(), out);
  out.append(" }, cursor: ");
  out.append(std::to_string(cursor_));
  out.append(", options: ");
  out.append(debug_string(options_));
  out.append(", fault: ");
  fault_->describe(out);
  out.append(", clock: ");
  clock_->describe(out);
  out.append(" }");
}

std::expected<FsMetadata, IoError> MemFileHandle::metadata() {
  if (auto injected = fault_->check_fault(FaultOp::Metadata, path_); !injected) {
    return std::unexpected(std::move(injected.error()));
  }
  // The asking handle is not counted among the holders.
  return describe_file(buffer_, 1);
}

std::expected<void, IoError> MemFileHandle::set_len(std::uint64_t len) {
  // Stricter than write(): a handle opened with `append` but not `write` may add data yet cannot
  // set the length.
  if (!options_.write) {
    return io_failure(IoErrorKind::PermissionDenied, "File not opened with write permissions");
  }
  if (auto injected = fault_->check_fault(FaultOp::Write, path_); !injected) {
    return injected;
  }
  if (len > max_mem_file_size) {
    return too_large(len);
  }
  FileTime stamp = now();
  auto buffer = buffer_->write();
  if (buffer->readonly) {
    return io_failure(IoErrorKind::PermissionDenied, "Cannot truncate read-only file");
  }
  const std::uint64_t old_len = buffer->data.size();
  if (len > old_len) {
    // Asked before any change, so a refusal leaves length, times and accounting alone.
    if (auto room = fault_->check_capacity(len - old_len); !room) {
      return room;
    }
  }
  // A file without a name is no longer counted (see FileBuffer::names).
  if (buffer->names > 0) {
    if (len > old_len) {
      fault_->charge_bytes(len - old_len);
    } else {
      // Also taken when the length is unchanged, releasing 0. Going from 100 to 40 bytes releases
      // 60.
      fault_->release_bytes(old_len - len);
    }
  }
  // The cursor is not moved. After a cut it can lie past the end: the next read then returns 0,
  // and a later non-append write fills the gap with zeros.
  buffer->data.resize(static_cast<std::size_t>(len), 0);
  buffer->modified = stamp;
  buffer->accessed = stamp;
  return {};
}

}  // namespace fs
