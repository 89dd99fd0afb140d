#pragma once

// Helpers shared by the in-memory file-system tests.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/byte_text.hpp"

namespace fs::test {

// A clock that answers a settable second count, so every stamp is known.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t secs = 1000) : secs_(secs) {}
  void describe(std::string& out) const override { out.append("ManualClock"); }
  Timestamp now() const override { return {secs_.load(), 0}; }
  void set(std::int64_t secs) { secs_.store(secs); }

 private:
  std::atomic<std::int64_t> secs_;
};

inline FileTime ticks_at(std::int64_t secs) { return file_time_from_timestamp(secs, 0); }

inline std::span<const std::uint8_t> bytes(std::string_view text) { return testing::bytes_of(text); }

inline std::string text_of(const std::vector<std::uint8_t>& data) {
  return {data.begin(), data.end()};
}

// An in-memory file system over a manual clock.
struct ClockedFs {
  explicit ClockedFs(PathFlavor flavor = PathFlavor::posix())
      : clock(std::make_shared<ManualClock>()), fs(new_mem_fs_with_clock(flavor, clock)) {}

  std::shared_ptr<ManualClock> clock;
  MemFs fs;
};

// A test over a ClockedFs, with the injector's byte count at hand.
class MemFsTest : public ::testing::Test {
 protected:
  std::uint64_t used() const { return fs.fault_injector().bytes_used(); }

  ClockedFs t;
  MemFs& fs = t.fs;
};

// The message of a failed result, or "<ok>".
template <class T>
std::string message_of(const std::expected<T, IoError>& result) {
  return result ? std::string("<ok>") : result.error().to_string();
}

template <class T>
IoErrorKind kind_of(const std::expected<T, IoError>& result) {
  return result ? IoErrorKind::Uncategorized : result.error().kind();
}

inline void must(const std::expected<void, IoError>& result) {
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
}

}  // namespace fs::test
