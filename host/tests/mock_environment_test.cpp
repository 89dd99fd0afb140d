/*
 * Checks the environment used in place of the host: its ready-made profiles, its variable table,
 * its setters and the copy it can take of the real process. Most tests build a mock through a
 * factory or `with_vars` and compare its answers with literal values. Handles are shared pointers,
 * so a change made through one is expected to show through the others. The snapshot test is the
 * exception to the literal values: it sets process variables, takes the copy, and compares it with
 * a live `HostEnvironment`.
 */
#include "host/src/mock_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/src/host_environment.hpp"
#include "host/tests/env_vars.hpp"

namespace host {
namespace {

using Path = std::optional<std::string>;

TEST(MockEnvironment, Profiles) {
  struct Case {
    const char* name;
    MockEnvironmentHandle env;
    Path exe, dir, config, data, home;
    const char* os;
    const char* arch;
  };
  // "default" and "linux" expect the same values. "bare" lacks the paths but still names a system
  // and a processor. On macOS and Windows the configuration and data folders are one and the same.
  const Case cases[] = {
      {"default", new_mock_environment(), "/usr/local/bin/zi-rara", "/home/user/workspace",
       "/home/user/.config", "/home/user/.local/share", "/home/user", "linux", "x64"},
      {"linux", mock_environment_linux(), "/usr/local/bin/zi-rara", "/home/user/workspace",
       "/home/user/.config", "/home/user/.local/share", "/home/user", "linux", "x64"},
      {"bare", mock_environment_bare(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "linux", "x64"},
      {"macos", mock_environment_macos(), "/Applications/zi-rara.app/Contents/MacOS/zi-rara",
       "/Users/user/workspace", "/Users/user/Library/Application Support",
       "/Users/user/Library/Application Support", "/Users/user", "macos", "arm64"},
      {"windows", mock_environment_windows(), "C:\\Program Files\\zi-rara\\zi-rara.exe",
       "C:\\Users\\user\\workspace", "C:\\Users\\user\\AppData\\Roaming",
       "C:\\Users\\user\\AppData\\Roaming", "C:\\Users\\user", "windows", "x64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment& env = *c.env;
    EXPECT_FALSE(env.is_host());
    auto exe = env.current_exe();
    // Turns a failure into an empty optional, so a profile with a path and one without can be
    // compared in the same way. The error texts have a test of their own.
    EXPECT_EQ(exe ? Path(*exe) : std::nullopt, c.exe);
    auto dir = env.current_dir();
    EXPECT_EQ(dir ? Path(*dir) : std::nullopt, c.dir);
    EXPECT_EQ(env.config_dir(), c.config);
    EXPECT_EQ(env.data_dir(), c.data);
    EXPECT_EQ(env.home_dir(), c.home);
    EXPECT_EQ(env.os(), c.os);
    EXPECT_EQ(env.arch(), c.arch);
    // No profile carries variables.
    EXPECT_TRUE(env.vars().empty());
    auto path = env.var("PATH");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().to_string(), "environment variable not found: PATH");
  }
}

TEST(MockEnvironment, MissingPathsFailWithTheirMessages) {
  auto env = mock_environment_bare();
  auto exe = env->current_exe();
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error().kind(), EnvErrorKind::CurrentExe);
  // `message()` is the bare reason, while `to_string()` puts the text for the error kind in front
  // of it.
  EXPECT_EQ(exe.error().message(), "current_exe not set in MockEnvironment");
  EXPECT_EQ(exe.error().to_string(),
            "failed to determine current executable: current_exe not set in MockEnvironment");
  auto dir = env->current_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), EnvErrorKind::CurrentDir);
  EXPECT_EQ(dir.error().to_string(),
            "failed to determine current working directory: current_dir not set in MockEnvironment");
}

// Builds a mock with the given variables and names no paths. It returns the object itself, not a
// shared handle, so a test can hold it as a constant or change it directly.
MockEnvironment with_vars(std::map<std::string, std::string, std::less<>> vars) {
  return MockEnvironment(MockEnvironmentState{.os = "linux", .arch = "x64", .vars = std::move(vars)});
}

TEST(MockEnvironment, VariablesAreExactAndSortedByBytes) {
  // Sorted by byte value: B is 0x42, the underscore 0x5F, a is 0x61, and the last name starts with
  // 0xC3. Sorting without regard to case would put a before B.
  const MockEnvironment env = with_vars({{"a", "1"}, {"B", "2"}, {"_", "3"}, {"\xC3\x84", "4"}});
  EXPECT_EQ(env.vars(), (std::vector<EnvVar>{{"B", "2"}, {"_", "3"}, {"a", "1"}, {"\xC3\x84", "4"}}));
  EXPECT_EQ(env.var("a"), std::string("1"));
  // Names are case-sensitive.
  EXPECT_FALSE(env.var("A"));
  EXPECT_FALSE(env.has_var("b"));
  EXPECT_TRUE(env.has_var("B"));
  EXPECT_EQ(env.var_opt("B"), std::optional<std::string>("2"));
}

TEST(MockEnvironment, RemoveAndClearVariables) {
  MockEnvironment env = with_vars({{"KEEP", "k"}, {"GONE", "g"}});
  // Removal hands back the old value, which tells a variable that was there from one that was not;
  // removing it again gives nothing.
  EXPECT_EQ(env.remove_var("GONE"), std::optional<std::string>("g"));
  auto gone = env.var("GONE");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), EnvErrorKind::NotPresent);
  EXPECT_FALSE(env.has_var("GONE"));
  EXPECT_EQ(env.remove_var("GONE"), std::nullopt);
  EXPECT_EQ(env.remove_var("NEVER"), std::nullopt);
  EXPECT_EQ(env.vars(), (std::vector<EnvVar>{{"KEEP", "k"}}));

  env.clear_vars();
  EXPECT_TRUE(env.vars().empty());
  EXPECT_FALSE(env.has_var("KEEP"));
}

TEST(MockEnvironment, ChangesReachEveryHolder) {
  MockEnvironmentHandle env = new_mock_environment();
  // Holds the same object through the read-only interface, as code under test would, and so shows
  // whether a change reaches others.
  std::shared_ptr<const Environment> other_holder = env;

  MockEnvironmentHandle same = with_os(env, "tos");
  // Compares the pointers: `with_os` changes the object it is given and returns the same handle,
  // not a modified copy.
  EXPECT_EQ(same, env);
  EXPECT_EQ(other_holder->os(), "tos");

  EXPECT_EQ(with_arch(env, "m68k"), env);
  EXPECT_EQ(other_holder->arch(), "m68k");

  env->set_os("mint");
  env->set_arch("coldfire");
  EXPECT_EQ(other_holder->os(), "mint");
  EXPECT_EQ(other_holder->arch(), "coldfire");
}

TEST(MockEnvironment, SnapshotOfTheHost) {
  test_support::ScopedEnv scoped;
  // Set in the reverse of byte order, since A (0x41) sorts before b (0x62). A copy that kept the
  // order of the process would fail the sorting check below.
  scoped.set("RE_ROV_T_b", "lower");
  scoped.set("RE_ROV_T_A", "upper");
  scoped.set("RE_ROV_T_BAD", "\xFF");
  const HostEnvironment host;
  MockEnvironmentHandle env = mock_environment_from_host();

  EXPECT_FALSE(env->is_host());
  EXPECT_EQ(env->os(), host.os());
  EXPECT_EQ(env->arch(), host.arch());
  // Equal if both hold the same path or both failed with equal errors, so the check does not need
  // the lookup to succeed.
  EXPECT_EQ(env->current_exe(), host.current_exe());
  EXPECT_EQ(env->current_dir(), host.current_dir());
  EXPECT_EQ(env->config_dir(), host.config_dir());
  EXPECT_EQ(env->data_dir(), host.data_dir());
  EXPECT_EQ(env->home_dir(), host.home_dir());

  EXPECT_EQ(env->var("RE_ROV_T_b"), std::string("lower"));
  EXPECT_EQ(env->var("RE_ROV_T_A"), std::string("upper"));
  // Left out, not kept as an unreadable value.
  EXPECT_FALSE(env->has_var("RE_ROV_T_BAD"));

  auto listed = env->vars();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  auto expected = host.vars();
  // The host lists variables in process order and the mock by bytes, so the host's list is sorted
  // before the two are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // A snapshot: later changes of the process do not reach it.
  scoped.set("RE_ROV_T_A", "changed");
  EXPECT_EQ(env->var("RE_ROV_T_A"), std::string("upper"));
}

}  // namespace
}  // namespace host
