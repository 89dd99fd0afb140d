/*
 * Makes operations fail on demand and keeps count of the bytes in use against an optional limit.
 * check_fault takes the rules in order, filters them by operation and path, counts a hit and lets
 * the trigger decide whether the rule fires. check_capacity only compares and reserves nothing, so
 * the bytes have to be charged and released by separate calls. Rules, limit and byte count each
 * have their own lock, shared for reading and exclusive for changes.
 */
#include "fs/src/fault_injector.hpp"

#include <memory>
#include <mutex>

#include "fs/src/path.hpp"
#include "fs/src/utf8.hpp"

namespace fs {

std::string_view fault_op_name(FaultOp op) {
  switch (op) {
    case FaultOp::Read:
      return "Read";
    case FaultOp::Write:
      return "Write";
    case FaultOp::Open:
      return "Open";
    case FaultOp::CreateDir:
      return "CreateDir";
    case FaultOp::Delete:
      return "Delete";
    case FaultOp::Metadata:
      return "Metadata";
    case FaultOp::All:
      return "All";
  }
  return "?";
}

// Written out because std::atomic can't be copied; the count is carried over by value, so a copy
// starts with the hits of its source.
FaultRule::FaultRule(const FaultRule& other)
    : op(other.op),
      path(other.path),
      trigger(other.trigger),
      kind(other.kind),
      os_error(other.os_error),
      hits(other.hits.load()) {}

FaultRule& FaultRule::operator=(const FaultRule& other) {
  op = other.op;
  path = other.path;
  trigger = other.trigger;
  kind = other.kind;
  os_error = other.os_error;
  hits.store(other.hits.load());
  return *this;
}

namespace {

// Byte-wise, case-sensitive wildcard match: greedy, backtracking to the last
// '*', which also crosses '/'.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // While matching, star is the place of the last '*' and mark the place in the text where its run
  // ends for now. On a mismatch the run grows by one byte and matching resumes after the star. For
  // "*b" and "abb", the first 'b' uses up the pattern too early, so the run grows to "ab" and the
  // last 'b' matches.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  // Stars left over match an empty run, so "a*" matches "a".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::string_view without_leading_slashes(std::string_view text) {
  std::size_t start = text.find_first_not_of('/');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

bool fault_pattern_matches(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || wildcard_match(pattern, path)) {
    return true;
  }
  return wildcard_match(without_leading_slashes(pattern), without_leading_slashes(path));
}

void FaultInjector::add_rule(FaultRule rule) {
  auto stored = std::make_unique<FaultRule>(rule);
  // The copy brought the caller's hit count along; a used rule added again would otherwise miss
  // its Once or Nth moment.
  stored->hits.store(0);
  std::unique_lock lock(rules_lock_);
  rules_.push_back(std::move(stored));
}

std::size_t FaultInjector::rule_count() const {
  std::shared_lock lock(rules_lock_);
  return rules_.size();
}

std::uint64_t FaultInjector::rule_hits(std::size_t index) const {
  std::shared_lock lock(rules_lock_);
  return index < rules_.size() ? rules_[index]->hits.load() : 0;
}

std::expected<void, IoError> FaultInjector::check_fault(FaultOp op, std::string_view path) const {
  // A shared lock is enough although hits change below: the counters are atomic, and the list
  // itself stays as it is.
  std::shared_lock lock(rules_lock_);
  if (rules_.empty()) {
    return {};
  }
  std::string text = utf8_lossy(path);
  for (const auto& rule : rules_) {
    if (rule->op != FaultOp::All && rule->op != op) {
      continue;
    }
    if (!fault_pattern_matches(rule->path, text)) {
      continue;
    }
    // fetch_add returns the count before this match, so nth(3) fires when before is 2, and only
    // then. A match counts even if the trigger holds back, but rules after one that fires aren't
    // reached and don't count.
    std::uint64_t before = rule->hits.fetch_add(1);
    bool fires = false;
    switch (rule->trigger.kind) {
      case FaultTrigger::Kind::Always:
        fires = true;
        break;
      case FaultTrigger::Kind::Nth:
        fires = rule->trigger.count != 0 && before + 1 == rule->trigger.count;
        break;
      case FaultTrigger::Kind::Once:
        fires = before == 0;
        break;
    }
    if (!fires) {
      continue;
    }
    if (rule->os_error) {
      return std::unexpected(IoError::from_os_error(*rule->os_error));
    }
    return std::unexpected(
        IoError(rule->kind, "Injected fault: op=" + std::string(fault_op_name(op)) + ", path='" +
                                text + "', kind=" + std::string(io_error_kind_name(rule->kind))));
  }
  return {};
}

std::expected<void, IoError> FaultInjector::check_capacity(std::uint64_t bytes) const {
  std::shared_lock limit_guard(limit_lock_);
  if (!capacity_limit_) {
    return {};
  }
  std::uint64_t limit = *capacity_limit_;
  std::uint64_t used = 0;
  {
    std::shared_lock used_guard(used_lock_);
    used = bytes_used_;
  }
  // Compared without overflow: limit < used + bytes.
  if (used > limit || bytes > limit - used) {
    return std::unexpected(IoError(
        IoErrorKind::StorageFull, "Injected disk full: capacity limit " + std::to_string(limit) +
                                      " bytes exceeded (currently " + std::to_string(used) + " + " +
                                      std::to_string(bytes) + " bytes)"));
  }
  return {};
}

void FaultInjector::charge_bytes(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  bytes_used_ += bytes;
}

void FaultInjector::release_bytes(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  // Releasing more than is charged gives 0, where a plain subtraction would wrap round.
  bytes_used_ = bytes >= bytes_used_ ? 0 : bytes_used_ - bytes;
}

void FaultInjector::set_bytes_used(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  bytes_used_ = bytes;
}

void FaultInjector::set_capacity_limit(std::uint64_t bytes) {
  std::unique_lock lock(limit_lock_);
  capacity_limit_ = bytes;
}

// The locks are taken one after the other, never together, so this can't deadlock with
// check_capacity. Another thread may meanwhile see the rules gone but the old limit still in
// force.
void FaultInjector::reset_faults() {
  {
    std::unique_lock lock(rules_lock_);
    rules_.clear();
  }
  {
    std::unique_lock lock(limit_lock_);
    capacity_limit_.reset();
  }
  std::unique_lock lock(used_lock_);
  bytes_used_ = 0;
}

std::uint64_t FaultInjector::bytes_used() const {
  std::shared_lock lock(used_lock_);
  return bytes_used_;
}

std::optional<std::uint64_t> FaultInjector::capacity_limit() const {
  std::shared_lock lock(limit_lock_);
  return capacity_limit_;
}

void FaultInjector::describe(std::string& out) const { out.append("FaultInjector"); }

}  // namespace fs
