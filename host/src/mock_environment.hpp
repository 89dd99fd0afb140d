#pragma once

#include <map>
#include <memory>
#include <shared_mutex>

#include "host/src/environment.hpp"

namespace host {

// Everything a MockEnvironment answers.
struct MockEnvironmentState {
  std::optional<std::string> current_exe = std::nullopt;
  std::optional<std::string> current_dir = std::nullopt;
  std::optional<std::string> config_dir = std::nullopt;
  std::optional<std::string> data_dir = std::nullopt;
  std::optional<std::string> home_dir = std::nullopt;
  std::string os = {};
  std::string arch = {};
  // Sorted by the names' bytes; names compare exactly.
  std::map<std::string, std::string, std::less<>> vars = {};
};

// An environment answered from preset values, for runs that must not see the
// real process. Its values may be changed while it is shared; each operation
// takes the lock for just its one read or change.
class MockEnvironment final : public Environment {
 public:
  explicit MockEnvironment(MockEnvironmentState state) : state_(std::move(state)) {}

  bool is_host() const override { return false; }
  std::expected<std::string, EnvError> var(std::string_view name) const override;
  std::vector<EnvVar> vars() const override;
  std::expected<std::string, EnvError> current_exe() const override;
  std::expected<std::string, EnvError> current_dir() const override;
  std::optional<std::string> config_dir() const override;
  std::optional<std::string> data_dir() const override;
  std::optional<std::string> home_dir() const override;
  std::string os() const override;
  std::string arch() const override;

  void set_os(std::string os);
  void set_arch(std::string arch);
  void clear_vars();
  // The removed variable's former value, or absent when it was not set.
  std::optional<std::string> remove_var(std::string_view name);

 private:
  mutable std::shared_mutex mutex_;
  MockEnvironmentState state_;
};

using MockEnvironmentHandle = std::shared_ptr<MockEnvironment>;

// The default profile: a Linux user's machine.
MockEnvironmentHandle new_mock_environment();
MockEnvironmentHandle mock_environment_linux();
// Linux with no executable, directory or user folders.
MockEnvironmentHandle mock_environment_bare();
MockEnvironmentHandle mock_environment_macos();
MockEnvironmentHandle mock_environment_windows();
// A snapshot of the running process: its paths, folders, platform names and
// every variable whose name and value are UTF-8.
MockEnvironmentHandle mock_environment_from_host();

// Set-up helpers that change the shared environment and answer it again.
MockEnvironmentHandle with_os(MockEnvironmentHandle env, std::string os);
MockEnvironmentHandle with_arch(MockEnvironmentHandle env, std::string arch);

}  // namespace host
