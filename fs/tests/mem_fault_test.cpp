/*
 * Runs the in-memory file system with fault rules in place and checks where in each operation the
 * injector is asked. A call first has its path checked against the flavor, then asks the injector
 * under its operation class with the path as the caller wrote it, and only then touches the tree,
 * so an injected failure leaves the tree as it was. Operations with two paths ask about the source
 * and then the destination. Removal by kind goes round the Delete rules.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

// Rules stay in the injector of the fixture's file system until reset_fs_faults, so set up files
// before adding a rule that would hit them.
class MemFault : public MemFsTest {
 protected:
  // Defaults to a rule that fails each matching check with PermissionDenied, the kind the expected
  // messages in these tests spell out.
  void add(FaultOp op, std::string pattern, FaultTrigger trigger = FaultTrigger::always(),
           IoErrorKind kind = IoErrorKind::PermissionDenied) {
    fs.fault_injector().add_rule(FaultRule(op, std::move(pattern), trigger, kind));
  }
};

TEST_F(MemFault, EachOperationChecksItsClassOnTheCallersPath) {
  // Built before the catch-all rule below, which would make these calls fail as well.
  must(fs.create_dir("/d"));
  must(fs.create_dir("/e"));
  must(fs.write_file("/f", bytes("x")));
  must(fs.symlink_file("/f", "/l"));
  add(FaultOp::All, "");
  struct Case {
    std::string_view name;
    std::function<std::string()> call;
    std::string_view op, path;  // empty op: no fault check at all
  };
  // The rule matches everything, so each row shows the first check its operation makes: copy_file
  // stops at reading the source and rename at deleting it, and "/g" is never asked about. "f"
  // without a slash is reported as "f", because the caller's spelling is kept. create_dir_all
  // passes over the existing "/d" and fails at the first missing level, whose path is put together
  // with a backslash. Since every checked row fails, the rows do not disturb each other; the two
  // unchecked ones only read.
  const Case cases[] = {
      {"read_file", [&] { return message_of(fs.read_file("/f")); }, "Read", "/f"},
      {"read_to_string", [&] { return message_of(fs.read_to_string("f")); }, "Read", "f"},
      {"write_file", [&] { return message_of(fs.write_file("/f", bytes("y"))); }, "Write", "/f"},
      {"copy_file", [&] { return message_of(fs.copy_file("/f", "/g")); }, "Read", "/f"},
      {"rename", [&] { return message_of(fs.rename("/f", "/g")); }, "Delete", "/f"},
      {"remove_file", [&] { return message_of(fs.remove_file("/f")); }, "Delete", "/f"},
      {"remove_dir", [&] { return message_of(fs.remove_dir("/e")); }, "Delete", "/e"},
      {"remove_dir_all", [&] { return message_of(fs.remove_dir_all("/d")); }, "Delete", "/d"},
      {"create_dir", [&] { return message_of(fs.create_dir("/n")); }, "CreateDir", "/n"},
      {"create_dir_all", [&] { return message_of(fs.create_dir_all("/d/n/m")); }, "CreateDir",
       "/d\\n"},
      {"metadata", [&] { return message_of(fs.metadata("/f")); }, "Metadata", "/f"},
      {"symlink_metadata", [&] { return message_of(fs.symlink_metadata("/l")); }, "Metadata", "/l"},
      {"dos_attributes", [&] { return message_of(fs.dos_attributes("/f")); }, "Metadata", "/f"},
      {"set_readonly",
       [&] {
         return message_of(fs.set_readonly("/f", {0444, true}));
       },
       "Write", "/f"},
      {"set_dos_attributes", [&] { return message_of(fs.set_dos_attributes("/f", {})); }, "Write",
       "/f"},
      {"read_dir", [&] { return message_of(fs.read_dir("/d")); }, "Read", "/d"},
      {"symlink_dir", [&] { return message_of(fs.symlink_dir("/d", "/ld")); }, "Write", "/ld"},
      {"hard_link", [&] { return message_of(fs.hard_link("/f", "/h")); }, "Write", "/h"},
      {"open_with", [&] { return message_of(fs.open_file("/f")); }, "Open", "/f"},
      {"create_temp_dir",
       [&] {
         return message_of(fs.create_temp_dir(TempSpec{"t", "", std::nullopt}));
       },
       "CreateDir", "/tmp"},
      {"canonicalize", [&] { return message_of(fs.canonicalize("/l")); }, "", ""},
      {"read_link", [&] { return message_of(fs.read_link("/l")); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.op.empty() ? "<ok>"
                                        : "Injected fault: op=" + std::string(c.op) + ", path='" +
                                              std::string(c.path) + "', kind=PermissionDenied";
    EXPECT_EQ(c.call(), expected);
  }
  // Asked while the catch-all rule is still in force: exists has no fault check. It also shows
  // that the failed remove_file and rename left the file in place.
  EXPECT_TRUE(fs.exists("/f"));
  fs.reset_fs_faults();
  EXPECT_TRUE(fs.exists("/f"));
  // After the reset these show that the failed copy, rename and create_dir made nothing.
  EXPECT_FALSE(fs.exists("/g"));
  EXPECT_FALSE(fs.exists("/n"));
}

TEST_F(MemFault, DestinationSidesCheckWrite) {
  must(fs.write_file("/f", bytes("x")));
  // Limited to Write on "/g", so the check on the source passes and the one on the destination is
  // reached.
  add(FaultOp::Write, "/g");
  EXPECT_EQ(message_of(fs.copy_file("/f", "/g")),
            "Injected fault: op=Write, path='/g', kind=PermissionDenied");
  EXPECT_EQ(message_of(fs.rename("/f", "/g")),
            "Injected fault: op=Write, path='/g', kind=PermissionDenied");
  // The source must survive, so the destination is checked before the old name is taken away.
  EXPECT_TRUE(fs.exists("/f"));
}

TEST_F(MemFault, PatternsMatchWithOrWithoutLeadingSlash) {
  must(fs.create_dir_all("/src/x"));
  must(fs.write_file("/src/main.s", bytes("m")));
  must(fs.write_file("/src/x/y.s", bytes("y")));
  add(FaultOp::Write, "src/main.s");
  auto failed = fs.write_file("/src/main.s", bytes("new"));
  EXPECT_EQ(kind_of(failed), IoErrorKind::PermissionDenied);
  EXPECT_EQ(message_of(failed),
            "Injected fault: op=Write, path='/src/main.s', kind=PermissionDenied");
  // The refused write must leave the old contents, so the fault comes before the file is cut to
  // zero length.
  EXPECT_EQ(text_of(*fs.read_file("/src/main.s")), "m");
  // A sibling path outside the pattern is still writable.
  must(fs.write_file("/src/x/y.s", bytes("ok")));

  // The star also covers the further slash in "src/x/y.s", and the missing leading slash on the
  // caller's side does not matter.
  add(FaultOp::Read, "/src/*", FaultTrigger::always(), IoErrorKind::NotFound);
  EXPECT_EQ(message_of(fs.read_file("src/x/y.s")),
            "Injected fault: op=Read, path='src/x/y.s', kind=NotFound");
}

TEST_F(MemFault, NthRuleFailsOnlyTheThirdMatchingCall) {
  must(fs.write_file("/f", bytes("x")));
  add(FaultOp::Read, "/f", FaultTrigger::nth(3));
  std::vector<bool> failed;
  for (int i = 0; i < 5; ++i) {
    (void)fs.read_file("/other");  // not matching, not counted
    // Five reads of "/f" give hits 1 to 5 and only hit 3 fails. Had the reads of "/other" counted,
    // the third hit would have come in the second round.
    failed.push_back(!fs.read_file("/f").has_value());
  }
  EXPECT_EQ(failed, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(fs.fault_injector().rule_hits(0), 5u);
}

TEST_F(MemFault, CreateDirAllChecksOnlyWhatItCreates) {
  // Matches the last level only: "/a" is created, and the failure at "/a\b" does not undo it.
  add(FaultOp::CreateDir, "*b");
  auto failed = fs.create_dir_all("/a/b");
  EXPECT_EQ(message_of(failed),
            "Injected fault: op=CreateDir, path='/a\\b', kind=PermissionDenied");
  EXPECT_TRUE(fs.exists("/a"));
  EXPECT_FALSE(fs.exists("/a/b"));

  fs.reset_fs_faults();
  must(fs.create_dir_all("/a/b"));
  add(FaultOp::CreateDir, "");
  must(fs.create_dir_all("/a/b"));  // nothing to create, nothing checked
  // Zero hits although the rule matches any path: levels that already exist are skipped before the
  // injector is asked.
  EXPECT_EQ(fs.fault_injector().rule_hits(0), 0u);
}

TEST_F(MemFault, UncheckedRemovalBypassesDeleteRules) {
  must(fs.create_dir_all("/d/sub"));
  must(fs.write_file("/d/sub/f", bytes("1234")));
  must(fs.write_file("/f", bytes("x")));
  // An empty pattern refuses each ordinary removal, which the next two calls confirm before the
  // unchecked one is tried.
  add(FaultOp::Delete, "");
  EXPECT_FALSE(fs.remove_dir_all("/d"));
  EXPECT_FALSE(fs.remove_file("/f"));
  must(fs.remove_entry_by_kind("/d", true));
  must(fs.remove_entry_by_kind("/f", false));
  EXPECT_FALSE(fs.exists("/d"));
  EXPECT_FALSE(fs.exists("/f"));
  // The 4 bytes deep inside "/d" and the 1 byte of "/f" are both given back, so skipping the
  // faults does not skip the accounting.
  EXPECT_EQ(fs.fault_injector().bytes_used(), 0u);

  ClockedFs atari(PathFlavor::atari_tos(true, true));
  // Only the fault check is skipped. The flavor's name rules still apply, and the 11 characters of
  // "TOOLONGNAME" exceed the stem limit of 8.
  EXPECT_EQ(kind_of(atari.fs.remove_entry_by_kind("TOOLONGNAME", false)),
            IoErrorKind::InvalidFilename);
}

TEST_F(MemFault, NameCheckComesBeforeFaults) {
  ClockedFs atari(PathFlavor::atari_tos(true, true));
  atari.fs.fault_injector().add_rule(
      FaultRule(FaultOp::All, "", FaultTrigger::always(), IoErrorKind::Other));
  // Both the drive letter and the rule would refuse this write. The name error wins, and the rule
  // does not even count a hit, so counted triggers see only calls with valid names.
  EXPECT_EQ(message_of(atari.fs.write_file("Q:X", bytes("x"))),
            "Invalid Atari GEMDOS drive letter: Q:");
  EXPECT_EQ(atari.fs.fault_injector().rule_hits(0), 0u);
}

}  // namespace
}  // namespace fs::test
