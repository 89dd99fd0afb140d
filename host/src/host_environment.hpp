#pragma once

#include "host/src/environment.hpp"

namespace host {

// The environment of the running process. Stateless; usable from any thread.
class HostEnvironment final : public Environment {
 public:
  bool is_host() const override { return true; }
  std::expected<std::string, EnvError> var(std::string_view name) const override;
  // True when the variable is set at all, even to a value that is not UTF-8.
  bool has_var(std::string_view name) const override;
  // In the order of the process environment; pairs that are not UTF-8 are left out.
  std::vector<EnvVar> vars() const override;
  std::expected<std::string, EnvError> current_exe() const override;
  std::expected<std::string, EnvError> current_dir() const override;
  // $XDG_CONFIG_HOME, else ~/.config.
  std::optional<std::string> config_dir() const override;
  // $XDG_DATA_HOME, else ~/.local/share.
  std::optional<std::string> data_dir() const override;
  // $HOME, else the user's entry in the password database.
  std::optional<std::string> home_dir() const override;
  std::string os() const override;
  std::string arch() const override;
};

// The platform names this build reports: the system and the processor the
// compiler built it for, named as the environment names them.
inline constexpr std::string_view host_os_name = "linux";
inline constexpr std::string_view host_arch_name =
#if defined(__x86_64__)
    "x64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#elif defined(__powerpc64__)
    "powerpc64";
#elif defined(__s390x__)
    "s390x";
#else
    "unknown";
#endif

}  // namespace host
