#include "host/src/environment.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(EnvError, DisplaysEachVariant) {
  struct Case {
    EnvError error;
    EnvErrorKind kind;
    const char* text;
  };
  // The factories differ in what they add: `not_unicode` names the variable and shows the text as
  // given, while `other` passes its message through with no prefix.
  const Case cases[] = {
      {EnvError::not_present("HOME"), EnvErrorKind::NotPresent, "environment variable not found: HOME"},
      {EnvError::not_unicode("X", "a\uFFFDb"), EnvErrorKind::NotUnicode,
       "environment variable 'X' contains invalid unicode: a\uFFFDb"},
      {EnvError::current_exe("gone"), EnvErrorKind::CurrentExe,
       "failed to determine current executable: gone"},
      {EnvError::current_dir("gone"), EnvErrorKind::CurrentDir,
       "failed to determine current working directory: gone"},
      {EnvError::io("broken"), EnvErrorKind::Io, "environment I/O error: broken"},
      {EnvError::other("just this"), EnvErrorKind::Other, "just this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

// An environment that keeps the interface's default bodies and fails `var`
// the way a variable holding bytes that are not text does.
class OneVariable final : public Environment {
 public:
  bool is_host() const override { return false; }
  std::expected<std::string, EnvError> var(std::string_view name) const override {
    // Set but empty, so a default body that took an empty value for a missing one would be caught.
    if (name == "SET") return std::string();
    if (name == "BAD") return std::unexpected(EnvError::not_unicode("BAD", "\uFFFD"));
    return std::unexpected(EnvError::not_present(std::string(name)));
  }
  std::vector<EnvVar> vars() const override { return {}; }
  std::expected<std::string, EnvError> current_exe() const override {
    return std::unexpected(EnvError::other("none"));
  }
  std::expected<std::string, EnvError> current_dir() const override {
    return std::unexpected(EnvError::other("none"));
  }
  std::optional<std::string> config_dir() const override { return std::nullopt; }
  std::optional<std::string> data_dir() const override { return std::nullopt; }
  std::optional<std::string> home_dir() const override { return std::nullopt; }
  std::string os() const override { return "test"; }
  std::string arch() const override { return "test"; }
};

TEST(Environment, DefaultBodiesFollowVar) {
  const OneVariable env;
  // The expected optional is engaged and holds "", which is not equal to `std::nullopt`.
  EXPECT_EQ(env.var_opt("SET"), std::optional<std::string>(""));
  EXPECT_TRUE(env.has_var("SET"));
  // A failure of any kind is absence.
  EXPECT_EQ(env.var_opt("BAD"), std::nullopt);
  EXPECT_FALSE(env.has_var("BAD"));
  EXPECT_EQ(env.var_opt("MISSING"), std::nullopt);
  EXPECT_FALSE(env.has_var("MISSING"));
}

}  // namespace
}  // namespace host
