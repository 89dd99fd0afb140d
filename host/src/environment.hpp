#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

enum class EnvErrorKind : std::uint8_t {
  NotPresent,
  NotUnicode,
  CurrentExe,
  CurrentDir,
  Io,
  Other,
};

// The failure of an Environment operation.
class EnvError {
 public:
  static EnvError not_present(std::string name);
  // `value` is already converted to text, ill-formed sequences replaced by U+FFFD.
  static EnvError not_unicode(std::string name, std::string value);
  static EnvError current_exe(std::string message);
  static EnvError current_dir(std::string message);
  static EnvError io(std::string message);
  static EnvError other(std::string message);

  EnvErrorKind kind() const { return kind_; }
  // The variable's name for NotPresent and NotUnicode, else empty.
  const std::string& name() const { return name_; }
  // The value of NotUnicode, else empty.
  const std::string& value() const { return value_; }
  // The message of the other variants, else empty.
  const std::string& message() const { return message_; }

  std::string to_string() const;

  friend bool operator==(const EnvError&, const EnvError&) = default;

 private:
  EnvError(EnvErrorKind kind, std::string name, std::string value, std::string message)
      : kind_(kind), name_(std::move(name)), value_(std::move(value)), message_(std::move(message)) {}

  EnvErrorKind kind_;
  std::string name_;
  std::string value_;
  std::string message_;
};

using EnvVar = std::pair<std::string, std::string>;

// The process environment as the tool sees it: variables, the current
// directory, its own executable, the user's folders and the platform names.
class Environment {
 public:
  virtual ~Environment() = default;

  virtual bool is_host() const = 0;
  virtual std::expected<std::string, EnvError> var(std::string_view name) const = 0;
  // The value when `var` succeeds; absent on any failure.
  virtual std::optional<std::string> var_opt(std::string_view name) const;
  // True exactly when `var` succeeds, so a non-Unicode value counts as absent.
  virtual bool has_var(std::string_view name) const;
  virtual std::vector<EnvVar> vars() const = 0;
  virtual std::expected<std::string, EnvError> current_exe() const = 0;
  virtual std::expected<std::string, EnvError> current_dir() const = 0;
  virtual std::optional<std::string> config_dir() const = 0;
  virtual std::optional<std::string> data_dir() const = 0;
  virtual std::optional<std::string> home_dir() const = 0;
  virtual std::string os() const = 0;
  virtual std::string arch() const = 0;
};

}  // namespace host
