/*
 * Answers questions about the process environment from a stored state, and builds such states for
 * preset Linux, macOS, Windows and bare machines or from the real host. Each builder fills a
 * `MockEnvironmentState` and moves it into a new shared object, whose getters hand out copies.
 * Reads take the mutex shared and changes take it exclusively, so one call sees a whole value,
 * while two calls in a row may see a change between them. After construction the platform names
 * can be replaced and variables removed; the paths stay as built.
 */
#include "host/src/mock_environment.hpp"

#include <mutex>

#include "host/src/host_environment.hpp"

namespace host {

std::expected<std::string, EnvError> MockEnvironment::var(std::string_view name) const {
  std::shared_lock lock(mutex_);
  // The map's transparent comparator accepts the view itself, so no string is built for the
  // search. Case counts in any profile: with "PATH" stored, "Path" is not present, even under
  // "windows".
  auto it = state_.vars.find(name);
  if (it == state_.vars.end()) return std::unexpected(EnvError::not_present(std::string(name)));
  return it->second;
}

std::vector<EnvVar> MockEnvironment::vars() const {
  std::shared_lock lock(mutex_);
  // Copied in the map's order, sorted by name, so the result does not depend on the order in which
  // variables were inserted.
  return std::vector<EnvVar>(state_.vars.begin(), state_.vars.end());
}

std::expected<std::string, EnvError> MockEnvironment::current_exe() const {
  std::shared_lock lock(mutex_);
  if (!state_.current_exe) {
    return std::unexpected(EnvError::current_exe("current_exe not set in MockEnvironment"));
  }
  return *state_.current_exe;
}

std::expected<std::string, EnvError> MockEnvironment::current_dir() const {
  std::shared_lock lock(mutex_);
  if (!state_.current_dir) {
    return std::unexpected(EnvError::current_dir("current_dir not set in MockEnvironment"));
  }
  return *state_.current_dir;
}

std::optional<std::string> MockEnvironment::config_dir() const {
  std::shared_lock lock(mutex_);
  return state_.config_dir;
}

std::optional<std::string> MockEnvironment::data_dir() const {
  std::shared_lock lock(mutex_);
  return state_.data_dir;
}

std::optional<std::string> MockEnvironment::home_dir() const {
  std::shared_lock lock(mutex_);
  return state_.home_dir;
}

std::string MockEnvironment::os() const {
  std::shared_lock lock(mutex_);
  return state_.os;
}

std::string MockEnvironment::arch() const {
  std::shared_lock lock(mutex_);
  return state_.arch;
}

void MockEnvironment::set_os(std::string os) {
  std::unique_lock lock(mutex_);
  state_.os = std::move(os);
}

void MockEnvironment::set_arch(std::string arch) {
  std::unique_lock lock(mutex_);
  state_.arch = std::move(arch);
}

void MockEnvironment::clear_vars() {
  std::unique_lock lock(mutex_);
  state_.vars.clear();
}

std::optional<std::string> MockEnvironment::remove_var(std::string_view name) {
  std::unique_lock lock(mutex_);
  auto it = state_.vars.find(name);
  if (it == state_.vars.end()) return std::nullopt;
  // The value is moved out before the erase, which destroys the node that `it` points to.
  std::string value = std::move(it->second);
  state_.vars.erase(it);
  return value;
}

MockEnvironmentHandle new_mock_environment() { return mock_environment_linux(); }

MockEnvironmentHandle mock_environment_linux() {
  return std::make_shared<MockEnvironment>(MockEnvironmentState{
      .current_exe = "/usr/local/bin/zi-rara",
      .current_dir = "/home/user/workspace",
      .config_dir = "/home/user/.config",
      .data_dir = "/home/user/.local/share",
      .home_dir = "/home/user",
      .os = "linux",
      .arch = "x64",
      .vars = {},
  });
}

// The fields left out keep their `nullopt` defaults, so `current_exe` and `current_dir` answer
// with errors and the folder getters with an absent value.
MockEnvironmentHandle mock_environment_bare() {
  return std::make_shared<MockEnvironment>(MockEnvironmentState{.os = "linux", .arch = "x64"});
}

MockEnvironmentHandle mock_environment_macos() {
  return std::make_shared<MockEnvironment>(MockEnvironmentState{
      .current_exe = "/Applications/zi-rara.app/Contents/MacOS/zi-rara",
      .current_dir = "/Users/user/workspace",
      .config_dir = "/Users/user/Library/Application Support",
      .data_dir = "/Users/user/Library/Application Support",
      .home_dir = "/Users/user",
      .os = "macos",
      .arch = "arm64",
      .vars = {},
  });
}

MockEnvironmentHandle mock_environment_windows() {
  return std::make_shared<MockEnvironment>(MockEnvironmentState{
      .current_exe = "C:\\Program Files\\zi-rara\\zi-rara.exe",
      .current_dir = "C:\\Users\\user\\workspace",
      .config_dir = "C:\\Users\\user\\AppData\\Roaming",
      .data_dir = "C:\\Users\\user\\AppData\\Roaming",
      .home_dir = "C:\\Users\\user",
      .os = "windows",
      .arch = "x64",
      .vars = {},
  });
}

MockEnvironmentHandle mock_environment_from_host() {
  HostEnvironment host;
  MockEnvironmentState state;
  // A failed host lookup leaves the field absent. The mock then reports its own "not set" error,
  // not the one the host gave.
  if (auto exe = host.current_exe()) state.current_exe = std::move(*exe);
  if (auto dir = host.current_dir()) state.current_dir = std::move(*dir);
  state.config_dir = host.config_dir();
  state.data_dir = host.data_dir();
  state.home_dir = host.home_dir();
  state.os = host.os();
  state.arch = host.arch();
  // A repeated name keeps the value listed last.
  for (auto& [name, value] : host.vars()) state.vars.insert_or_assign(std::move(name), std::move(value));
  return std::make_shared<MockEnvironment>(std::move(state));
}

// Changes the object behind the handle, not a copy, so other holders see the new name too. `env`
// must not be null. Just the name changes: a Linux profile renamed to "windows" still has
// "/home/user" as its home.
MockEnvironmentHandle with_os(MockEnvironmentHandle env, std::string os) {
  env->set_os(std::move(os));
  return env;
}

MockEnvironmentHandle with_arch(MockEnvironmentHandle env, std::string arch) {
  env->set_arch(std::move(arch));
  return env;
}

}  // namespace host
