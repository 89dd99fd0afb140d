/*
 * Builds and words the errors of environment queries, and derives two lookups from the virtual
 * var. Each factory leaves the strings its kind does not use empty, so two errors of one kind are
 * equal when the parts they do use match. Both lookups drop the error and keep only success or its
 * value.
 */
#include "host/src/environment.hpp"

namespace host {

EnvError EnvError::not_present(std::string name) {
  return EnvError(EnvErrorKind::NotPresent, std::move(name), {}, {});
}

EnvError EnvError::not_unicode(std::string name, std::string value) {
  return EnvError(EnvErrorKind::NotUnicode, std::move(name), std::move(value), {});
}

EnvError EnvError::current_exe(std::string message) {
  return EnvError(EnvErrorKind::CurrentExe, {}, {}, std::move(message));
}

EnvError EnvError::current_dir(std::string message) {
  return EnvError(EnvErrorKind::CurrentDir, {}, {}, std::move(message));
}

EnvError EnvError::io(std::string message) {
  return EnvError(EnvErrorKind::Io, {}, {}, std::move(message));
}

EnvError EnvError::other(std::string message) {
  return EnvError(EnvErrorKind::Other, {}, {}, std::move(message));
}

std::string EnvError::to_string() const {
  switch (kind_) {
    case EnvErrorKind::NotPresent:
      return "environment variable not found: " + name_;
    case EnvErrorKind::NotUnicode:
      return "environment variable '" + name_ + "' contains invalid unicode: " + value_;
    case EnvErrorKind::CurrentExe:
      return "failed to determine current executable: " + message_;
    case EnvErrorKind::CurrentDir:
      return "failed to determine current working directory: " + message_;
    case EnvErrorKind::Io:
      return "environment I/O error: " + message_;
    case EnvErrorKind::Other:
      return message_;
  }
  // Reached only if kind_ holds a value outside the enumerators, as each of them returns above.
  return message_;
}

// Dispatches to the derived class's var, so an implementation that overrides only var gets
// matching behaviour here.
std::optional<std::string> Environment::var_opt(std::string_view name) const {
  auto value = var(name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool Environment::has_var(std::string_view name) const { return var(name).has_value(); }

}  // namespace host
