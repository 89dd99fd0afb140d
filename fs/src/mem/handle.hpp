#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fs/src/fault_injector.hpp"
#include "fs/src/mem/nodes.hpp"
#include "fs/src/time.hpp"
#include "fs/src/traits.hpp"

namespace fs {

// Largest size of one in-memory file (512 MiB); separate from, and checked
// before, the injector's capacity limit.
inline constexpr std::uint64_t max_mem_file_size = std::uint64_t{1} << 29;

// An open in-memory file: reads and writes the shared buffer at its own
// cursor, so every other handle and every name of the file sees a change at
// once. It holds the buffer, not the name, and stays usable after the file is
// removed or replaced. The compositions (read_exact, write_all, stream_len,
// the vectored forms and the rest) are the interface's own, over read, write
// and seek.
class MemFileHandle final : public FileHandle {
 public:
  MemFileHandle(std::string path, SharedFile buffer, OpenOptions options,
                std::shared_ptr<FaultInjector> fault, std::shared_ptr<Clock> clock,
                std::uint64_t cursor);

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override;

  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> buf) override;

  std::expected<std::uint64_t, IoError> seek(SeekFrom target) override;
  // The cursor; nothing else is touched.
  std::expected<std::uint64_t, IoError> stream_position() override;

  void describe(std::string& out) const override;

  std::expected<FsMetadata, IoError> metadata() override;
  std::expected<void, IoError> set_len(std::uint64_t len) override;
  // No effect and no fault check; the locks exclude nobody.
  std::expected<void, IoError> sync_all() override { return {}; }
  std::expected<void, IoError> sync_data() override { return {}; }
  std::expected<void, IoError> try_lock() override { return {}; }
  std::expected<void, IoError> try_lock_shared() override { return {}; }
  std::expected<void, IoError> unlock() override { return {}; }

  const std::string& path() const { return path_; }
  std::uint64_t cursor() const { return cursor_; }

 private:
  FileTime now() const;

  std::string path_;  // used only for fault checks
  SharedFile buffer_;
  std::uint64_t cursor_ = 0;
  OpenOptions options_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
};

// A handle whose cursor starts at the end of the data with `append`, else 0.
std::unique_ptr<MemFileHandle> new_mem_file_handle(std::string path, SharedFile buffer,
                                                   OpenOptions options,
                                                   std::shared_ptr<FaultInjector> fault,
                                                   std::shared_ptr<Clock> clock);

}  // namespace fs
