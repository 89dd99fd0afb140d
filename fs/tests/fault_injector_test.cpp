/*
 * Exercises the injector on its own, without a file system behind it. Rules pair an operation
 * class and a path pattern with a trigger; check_fault looks through them in the order they were
 * added and answers the error of the first one that fires. Next to the rules, the injector keeps a
 * byte count and an optional limit that check_capacity compares a request against. The tests cover
 * matching, trigger counting across threads, the error texts and the arithmetic at the edges of
 * the limit.
 */
#include "fs/src/fault_injector.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace fs {
namespace {

TEST(FaultPattern, WildcardsAndLeadingSlashes) {
  struct Case {
    std::string_view pattern;
    std::string_view path;
    bool matches;
  };
  // An empty pattern matches any path, and one leading slash more or less on either side makes no
  // difference. '?' takes exactly one character, so "src/?.s" refuses "src/ab.s". In "a*b*c"
  // against "a-bb-xc" the stars have to stretch over "-" and "b-x" for the last 'c' to meet the
  // end of the path.
  const Case cases[] = {
      {"", "/anything", true},       {"src/a.s", "/src/a.s", true},  {"src/a.s", "src/a.s", true},
      {"/src/a.s", "src/a.s", true}, {"/src/*", "src/x/y.s", true},  // '*' crosses '/'
      {"src/?.s", "src/a.s", true},  {"src/?.s", "src/ab.s", false}, {"*b", "/a/b", true},
      {"*b", "/a", false},           {"SRC/A.S", "src/a.s", false},  // case-sensitive
      {"a*b*c", "a-bb-xc", true},    {"a*b*c", "a-bb-xd", false},    {"**", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.path));
    EXPECT_EQ(fault_pattern_matches(c.pattern, c.path), c.matches);
  }
}

TEST(FaultInjector, RuleAppliesToItsClassOrAll) {
  FaultInjector injector;
  injector.add_rule(FaultRule(FaultOp::Write, "src/main.s", FaultTrigger::always(),
                              IoErrorKind::PermissionDenied));
  auto failed = injector.check_fault(FaultOp::Write, "/src/main.s");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), IoErrorKind::PermissionDenied);
  EXPECT_EQ(failed.error().to_string(),
            "Injected fault: op=Write, path='/src/main.s', kind=PermissionDenied");
  // Same path but another class, so the Write rule stays out of it.
  EXPECT_TRUE(injector.check_fault(FaultOp::Read, "/src/main.s"));

  injector.add_rule(FaultRule(FaultOp::All, "x", FaultTrigger::always(), IoErrorKind::Other));
  auto all = injector.check_fault(FaultOp::Metadata, "x");
  ASSERT_FALSE(all);
  // The text names the operation that was checked, Metadata, and not the All of the rule.
  EXPECT_EQ(all.error().to_string(), "Injected fault: op=Metadata, path='x', kind=Other");
}

TEST(FaultInjector, TriggersCountMatchingChecks) {
  struct Case {
    FaultTrigger trigger;
    std::vector<bool> fails;  // outcome of successive matching checks
  };
  // nth counts from 1, so nth(3) fails the third matching check alone, and nth(0) never fires
  // because no check has that number.
  const Case cases[] = {
      {FaultTrigger::always(), {true, true, true}},
      {FaultTrigger::once(), {true, false, false}},
      {FaultTrigger::nth(3), {false, false, true, false, false}},
      {FaultTrigger::nth(0), {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger.kind));
    // A new injector for each row, since hits build up in the rule and would shift the counts of
    // the next row.
    FaultInjector injector;
    injector.add_rule(FaultRule(FaultOp::Read, "f", c.trigger, IoErrorKind::Other));
    for (std::size_t i = 0; i < c.fails.size(); ++i) {
      EXPECT_TRUE(injector.check_fault(FaultOp::Read, "g"));  // no match, no count
      EXPECT_EQ(!injector.check_fault(FaultOp::Read, "f").has_value(), c.fails[i]) << i;
    }
    // Hits count each matching check, whether it failed or passed: once() fails one of three
    // checks and still ends with 3 hits.
    EXPECT_EQ(injector.rule_hits(0), c.fails.size());
  }
}

TEST(FaultInjector, FirstFiringRuleWinsInOrder) {
  FaultInjector injector;
  injector.add_rule(FaultRule(FaultOp::Read, "p", FaultTrigger::once(), IoErrorKind::NotFound));
  injector.add_rule(
      FaultRule(FaultOp::Read, "p", FaultTrigger::always(), IoErrorKind::PermissionDenied));
  // Both rules match each check. The first call goes to the once rule; after that it is spent, and
  // the search moves on to the always rule behind it.
  EXPECT_EQ(injector.check_fault(FaultOp::Read, "p").error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(injector.check_fault(FaultOp::Read, "p").error().kind(), IoErrorKind::PermissionDenied);
  EXPECT_EQ(injector.check_fault(FaultOp::Read, "p").error().kind(), IoErrorKind::PermissionDenied);
}

TEST(FaultInjector, OsErrorRuleAnswersTheHostError) {
  FaultInjector injector;
  // The trailing 5 is a host error code. It takes over from the kind, so the caller sees just what
  // a real host failure would give, without the "Injected fault" text.
  injector.add_rule(FaultRule(FaultOp::Open, "", FaultTrigger::always(), IoErrorKind::Other, 5));
  auto failed = injector.check_fault(FaultOp::Open, "any");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().raw_os_error(), 5);
  EXPECT_EQ(failed.error().to_string(), IoError::from_os_error(5).to_string());
}

// Four threads make 250 checks each, 1000 in all, against a rule for check 500. Counting a hit and
// deciding whether it is the chosen one must be a single step: if two threads could see the same
// count, the rule might fire twice or not at all.
TEST(FaultInjector, NthRuleFiresExactlyOnceUnderContention) {
  FaultInjector injector;
  injector.add_rule(FaultRule(FaultOp::Write, "", FaultTrigger::nth(500), IoErrorKind::Other));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        if (!injector.check_fault(FaultOp::Write, "x")) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Read only after the joins, when no thread can still add to it.
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(injector.rule_hits(0), 1000u);
}

TEST(FaultInjector, CapacityAndAccounting) {
  FaultInjector injector;
  EXPECT_TRUE(injector.check_capacity(UINT64_MAX));  // no limit
  injector.set_capacity_limit(100);
  injector.charge_bytes(60);
  // 60 + 40 reaches the limit of 100 exactly and passes; 60 + 41 = 101 does not. Asking charges
  // nothing, which is why the next message still says "currently 60".
  EXPECT_TRUE(injector.check_capacity(40));
  auto full = injector.check_capacity(41);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(full.error().to_string(),
            "Injected disk full: capacity limit 100 bytes exceeded (currently 60 + 41 bytes)");
  // A plain 64-bit sum of 60 and UINT64_MAX would wrap to 59 and slip under the limit.
  EXPECT_FALSE(injector.check_capacity(UINT64_MAX));  // no wrap-around

  injector.set_bytes_used(30);
  // Releasing 100 of 30 bytes stops at 0 instead of wrapping to a huge count.
  injector.release_bytes(100);
  EXPECT_EQ(injector.bytes_used(), 0u);

  injector.add_rule(FaultRule(FaultOp::All, "", FaultTrigger::always(), IoErrorKind::Other));
  injector.charge_bytes(7);
  // One call clears the rules, the limit and the byte count together, so that the following checks
  // start as on a new injector.
  injector.reset_faults();
  EXPECT_EQ(injector.rule_count(), 0u);
  EXPECT_EQ(injector.capacity_limit(), std::nullopt);
  EXPECT_EQ(injector.bytes_used(), 0u);
  EXPECT_TRUE(injector.check_fault(FaultOp::Read, "x"));
}

}  // namespace
}  // namespace fs
