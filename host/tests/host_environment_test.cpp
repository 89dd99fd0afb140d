/*
 * Runs the host environment against the real process: its variables, working directory,
 * executable, processor name and user folders. Tests that need certain variables change them
 * through `ScopedEnv`, which puts the old values back when it goes out of scope, and then compare
 * what `HostEnvironment` reports with what they set. Other expected values come from the system
 * itself, through `uname`, the password database, `/proc/self/exe` and `environ`. Variables and
 * the working directory belong to the whole process, so a test has to restore them before the next
 * one runs.
 */
#include "host/src/host_environment.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/tests/env_vars.hpp"

namespace host {
namespace {

using host::test_support::ScopedEnv;

TEST(HostEnvironment, ReadsVariables) {
  ScopedEnv env;
  // Cleared first, since the process running the tests could have been started with this variable.
  env.unset("RE_ROV_T_UNSET");
  env.set("RE_ROV_T_EMPTY", "");
  env.set("RE_ROV_T_TEXT", "Gr\u00FC\u00DFe");
  const HostEnvironment host;

  auto unset = host.var("RE_ROV_T_UNSET");
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().kind(), EnvErrorKind::NotPresent);
  EXPECT_EQ(unset.error().to_string(), "environment variable not found: RE_ROV_T_UNSET");
  EXPECT_FALSE(host.has_var("RE_ROV_T_UNSET"));
  EXPECT_EQ(host.var_opt("RE_ROV_T_UNSET"), std::nullopt);

  // The result equals a string only if it holds a value, so this also shows that an empty variable
  // is no error.
  EXPECT_EQ(host.var("RE_ROV_T_EMPTY"), std::string());
  EXPECT_TRUE(host.has_var("RE_ROV_T_EMPTY"));
  EXPECT_EQ(host.var("RE_ROV_T_TEXT"), std::string("Gr\u00FC\u00DFe"));
}

TEST(HostEnvironment, ValueThatIsNotTextIsPresentButUnreadable) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // The first literal is split because a hex escape takes as many hex digits as follow: "\xFFb"
  // would be read as one escape that includes the b.
  const Case cases[] = {
      {"a\xFF" "b", "a\uFFFDb"},
      // An encoded surrogate is three ill-formed bytes.
      {"x\xED\xA0\x80y", "x\uFFFD\uFFFD\uFFFDy"},
      // A character cut short is one ill-formed sequence.
      {"\xE2\x82" "z", "\uFFFDz"},
  };
  // Built before any of the values is set, so the cases pass only if `var` looks at the process
  // when it is called.
  const HostEnvironment host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ScopedEnv env;
    env.set("RE_ROV_T_BAD", c.value);
    auto value = host.var("RE_ROV_T_BAD");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind(), EnvErrorKind::NotUnicode);
    EXPECT_EQ(value.error().to_string(),
              std::string("environment variable 'RE_ROV_T_BAD' contains invalid unicode: ") + c.shown);
    // Presence and readability are separate answers here. The interface's default `has_var` would
    // say false, because it follows the failure of `var`.
    EXPECT_TRUE(host.has_var("RE_ROV_T_BAD"));
    EXPECT_EQ(host.var_opt("RE_ROV_T_BAD"), std::nullopt);
    auto all = host.vars();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const EnvVar& v) { return v.first == "RE_ROV_T_BAD"; }));
  }
}

TEST(HostEnvironment, NameThatCannotBeAVariableIsNotPresent) {
  ScopedEnv env;
  env.set("RE_ROV_T_EQ", "X=Y");
  const HostEnvironment host;
  // A lookup by "RE_ROV_T_EQ=X" must not find the tail of another variable.
  for (std::string_view name : {std::string_view("RE_ROV_T_EQ=X"), std::string_view(""),
                                std::string_view("RE_ROV_T_EQ\0junk", 16)}) {
    SCOPED_TRACE(std::string(name));
    // The third name is 11 bytes, a NUL and 4 more, hence the explicit length 16. Passed on as a C
    // string it would end at the NUL and wrongly find RE_ROV_T_EQ.
    auto value = host.var(name);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind(), EnvErrorKind::NotPresent);
    EXPECT_FALSE(host.has_var(name));
  }
}

TEST(HostEnvironment, VarsKeepTheProcessOrder) {
  ScopedEnv env;
  // Both are removed first because a variable that already exists can keep its old place when it
  // is set again, and the order checked below would then depend on the caller's environment.
  env.unset("RE_ROV_T_ZULU");
  env.unset("RE_ROV_T_ALPHA");
  env.set("RE_ROV_T_ZULU", "z");
  // The value has an equals sign of its own, so the entry "RE_ROV_T_ALPHA=a=b" must be split at
  // the first one after the name.
  env.set("RE_ROV_T_ALPHA", "a=b");
  auto all = HostEnvironment().vars();

  auto find = [&](std::string_view name) {
    return std::find_if(all.begin(), all.end(), [&](const EnvVar& v) { return v.first == name; });
  };
  auto zulu = find("RE_ROV_T_ZULU");
  auto alpha = find("RE_ROV_T_ALPHA");
  ASSERT_NE(zulu, all.end());
  ASSERT_NE(alpha, all.end());
  EXPECT_EQ(zulu->second, "z");
  EXPECT_EQ(alpha->second, "a=b");
  // Added later, listed later: not sorted.
  EXPECT_LT(zulu, alpha);

  // Counts the raw entries to show that none was dropped or merged. Values that are not text are
  // left out of `vars()`, so the counts agree only while the process holds none.
  std::size_t listed = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++listed;
  EXPECT_EQ(all.size(), listed);
}

TEST(HostEnvironment, ProcessFacts) {
  const HostEnvironment host;
  EXPECT_TRUE(host.is_host());
  EXPECT_EQ(host.os(), "linux");
  // The processor the program runs on, as the kernel names it.
  utsname machine{};
  ASSERT_EQ(::uname(&machine), 0);
  struct Name {
    std::string_view kernel, environment;
  };
  const Name names[] = {{"x86_64", "x64"},   {"aarch64", "arm64"},     {"i686", "x86"},
                        {"armv7l", "arm"},   {"riscv64", "riscv64"},   {"ppc64le", "powerpc64"},
                        {"s390x", "s390x"}};
  // Searches by the kernel's name. A processor missing from the table leaves `arch()` unchecked
  // instead of failing the test.
  const auto known = std::ranges::find(names, std::string_view(machine.machine), &Name::kernel);
  if (known != std::end(names)) {
    EXPECT_EQ(host.arch(), known->environment);
  }

  auto exe = host.current_exe();
  ASSERT_TRUE(exe) << exe.error().to_string();
  EXPECT_EQ(*exe, std::filesystem::canonical("/proc/self/exe").string());

  auto dir = host.current_dir();
  ASSERT_TRUE(dir) << dir.error().to_string();
  EXPECT_EQ(*dir, std::filesystem::current_path().string());
}

TEST(HostEnvironment, CurrentDirFailureIsReported) {
  // Remembered before the move, because the working directory cannot be asked for once it has been
  // removed.
  const auto start = std::filesystem::current_path();
  // The process id keeps test programs that run at the same time from sharing the directory.
  const auto gone = std::filesystem::temp_directory_path() / ("re-rov-host-cwd-" + std::to_string(getpid()));
  std::filesystem::create_directory(gone);
  // Linux lets a process remove the directory it stands in. Asking for its path then fails with
  // error 2, the one expected below.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);

  auto dir = HostEnvironment().current_dir();
  // Goes back before the result is checked: a failed assertion leaves the test at once, and later
  // tests would then run in a directory that is gone.
  ASSERT_EQ(chdir(start.c_str()), 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), EnvErrorKind::CurrentDir);
  EXPECT_EQ(dir.error().to_string(),
            "failed to determine current working directory: No such file or directory (os error 2)");
}

// The home directory the password database gives for the real user id, or an empty string if there
// is no entry. `KnownFolders` takes the empty string as its sign to skip.
std::string password_home() {
  passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(HostEnvironment, KnownFolders) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg_config;
    std::optional<std::string> xdg_data;
    std::string want_home;
    std::string want_config;
    std::string want_data;
  };
  const std::string pw = password_home();
  // A home of "/" is dropped before a folder is appended, so the expected path is "/.config" and
  // not "//.config".
  const std::string pw_base = pw == "/" ? "" : pw;
  const Case cases[] = {
      {"from HOME", "/h/me", std::nullopt, std::nullopt, "/h/me", "/h/me/.config", "/h/me/.local/share"},
      {"XDG variables win", "/h/me", "/x/cfg", "/x/data", "/h/me", "/x/cfg", "/x/data"},
      {"relative XDG paths are ignored", "/h/me", "cfg", "", "/h/me", "/h/me/.config", "/h/me/.local/share"},
      {"root home", "/", std::nullopt, std::nullopt, "/", "/.config", "/.local/share"},
      {"no HOME: password database", std::nullopt, std::nullopt, std::nullopt, pw, pw_base + "/.config",
       pw_base + "/.local/share"},
      {"empty HOME: password database", "", std::nullopt, std::nullopt, pw, pw_base + "/.config",
       pw_base + "/.local/share"},
  };
  const HostEnvironment host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one case, so the variables are restored before the next case sets its own.
    ScopedEnv env;
    auto apply = [&](const char* name, const std::optional<std::string>& value) {
      if (value) {
        env.set(name, *value);
      } else {
        env.unset(name);
      }
    };
    apply("HOME", c.home);
    apply("XDG_CONFIG_HOME", c.xdg_config);
    apply("XDG_DATA_HOME", c.xdg_data);
    // Skipping leaves the whole test, not just this case. The cases that take their home from HOME
    // stand first in the table and have been checked by then.
    if (c.want_home.empty()) {
      GTEST_SKIP() << "this user has no home in the password database";
    }
    EXPECT_EQ(host.home_dir(), c.want_home);
    EXPECT_EQ(host.config_dir(), c.want_config);
    EXPECT_EQ(host.data_dir(), c.want_data);
  }
}

}  // namespace
}  // namespace host
