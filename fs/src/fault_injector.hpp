#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fs/src/io_error.hpp"

namespace fs {

// The class of operation a fault rule applies to.
enum class FaultOp : std::uint8_t {
  Read = 0,
  Write = 1,
  Open = 2,
  CreateDir = 3,
  Delete = 4,
  Metadata = 5,
  All = 6,  // a rule of this class applies to every class
};

// "Read", "Write", ... "All".
std::string_view fault_op_name(FaultOp op);

// Which matching checks of a rule fail.
struct FaultTrigger {
  enum class Kind : std::uint8_t { Always, Nth, Once };
  Kind kind = Kind::Always;
  // Nth only: the number of the failing match, counting from 1; 0 never fails.
  std::uint64_t count = 0;

  static constexpr FaultTrigger always() { return {Kind::Always, 0}; }
  static constexpr FaultTrigger nth(std::uint64_t count) { return {Kind::Nth, count}; }
  static constexpr FaultTrigger once() { return {Kind::Once, 0}; }
};

// One injected failure.
struct FaultRule {
  FaultOp op = FaultOp::All;
  // Wildcard pattern ('*' any run of bytes, '/' included; '?' one byte);
  // empty matches every path; leading '/' of pattern and path are ignored.
  std::string path;
  FaultTrigger trigger;
  IoErrorKind kind = IoErrorKind::Other;
  // A host error code injected instead of kind and message.
  std::optional<std::int32_t> os_error;
  // How many checks the rule has matched so far.
  std::atomic<std::uint64_t> hits{0};

  FaultRule() = default;
  FaultRule(FaultOp op, std::string path, FaultTrigger trigger, IoErrorKind kind,
            std::optional<std::int32_t> os_error = std::nullopt)
      : op(op), path(std::move(path)), trigger(trigger), kind(kind), os_error(os_error) {}
  FaultRule(const FaultRule& other);
  FaultRule& operator=(const FaultRule& other);
};

// Whether the wildcard pattern matches the path, also with the leading '/'
// of both removed.
bool fault_pattern_matches(std::string_view pattern, std::string_view path);

// The injected failures, capacity limit and byte accounting of one in-memory
// file system. Its three parts have locks of their own; only check_capacity
// holds two, the counter's inside the limit's.
class FaultInjector {
 public:
  FaultInjector() = default;
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Appends a rule; rules are consulted in the order they were added, and the
  // added rule's hits start at 0.
  void add_rule(FaultRule rule);
  std::size_t rule_count() const;
  // The hits of the rule at `index` (in adding order), 0 when there is none.
  std::uint64_t rule_hits(std::size_t index) const;

  // The error of the first rule that fires for this check, if any.
  std::expected<void, IoError> check_fault(FaultOp op, std::string_view path) const;
  // StorageFull when `bytes` more would pass the capacity limit.
  std::expected<void, IoError> check_capacity(std::uint64_t bytes) const;

  void charge_bytes(std::uint64_t bytes);
  // Stops at 0.
  void release_bytes(std::uint64_t bytes);
  void set_bytes_used(std::uint64_t bytes);
  void set_capacity_limit(std::uint64_t bytes);
  // Removes every rule, clears the limit and sets the bytes used to 0.
  void reset_faults();

  std::uint64_t bytes_used() const;
  std::optional<std::uint64_t> capacity_limit() const;

  // "FaultInjector".
  void describe(std::string& out) const;

 private:
  mutable std::shared_mutex limit_lock_;
  std::optional<std::uint64_t> capacity_limit_;
  // Rules are held by pointer so that their atomic hit counters never move.
  mutable std::shared_mutex rules_lock_;
  std::vector<std::unique_ptr<FaultRule>> rules_;
  mutable std::shared_mutex used_lock_;
  std::uint64_t bytes_used_ = 0;
};

}  // namespace fs
