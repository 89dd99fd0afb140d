/*
 * Answers environment queries from the running Linux process, reading its state afresh on each
 * call. Variable lookups share one name check and one getenv call, while the folder queries call
 * getenv directly. The configuration and data folders fall back to the home folder, which itself
 * falls back to the password database. Queries whose result length is unknown retry with a doubled
 * buffer.
 */
#include "host/src/host_environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fs/src/host_io.hpp"
#include "fs/src/io_error.hpp"
#include "fs/src/utf8.hpp"

extern char** environ;

namespace host {

namespace {

// A name the process environment can hold: getenv would misread a name that
// is empty, holds '=' or is cut short by a NUL.
bool is_valid_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

const char* raw_var(std::string_view name) {
  // An unusable name yields null, so callers treat it exactly like an unset variable.
  if (!is_valid_name(name)) return nullptr;
  // The copy supplies the terminating NUL that a string_view need not have. The returned pointer
  // refers to the environment itself, so callers should copy the text before anything changes the
  // variable.
  return std::getenv(std::string(name).c_str());
}

// Call this directly after the failing call, before another one can overwrite errno.
std::string last_os_error_text() { return fs::IoError::last_os_error().to_string(); }

// An XDG base directory variable counts only when it holds an absolute path.
std::optional<std::string> xdg_dir(const char* variable, const char* home_relative,
                                   const HostEnvironment& env) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::string(value);
  }
  // An unset, empty or relative value falls through to here: "cfg" is ignored in favour of the
  // folder under home.
  auto home = env.home_dir();
  if (!home) return std::nullopt;
  return fs::host_io::join(*home, home_relative);
}

std::optional<std::string> password_home() {
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report, hence the 1024 default.
  std::size_t size = size_hint > 0 ? static_cast<std::size_t>(size_hint) : 1024;
  std::string buffer;
  // Bounds the growth: starting from 1024 bytes, the eighth and last attempt uses 131072.
  for (int attempt = 0; attempt < 8; ++attempt) {
    buffer.resize(size);
    passwd entry{};
    passwd* result = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE) {
      size *= 2;
      continue;
    }
    // A zero rc with a null result means the user has no entry, which is not an error for
    // getpwuid_r.
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into the local buffer, so the text must be copied out before returning.
    return std::string(result->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, EnvError> HostEnvironment::var(std::string_view name) const {
  const char* value = raw_var(name);
  if (value == nullptr) return std::unexpected(EnvError::not_present(std::string(name)));
  std::string_view text(value);
  // The bytes are checked before being returned; an ill-formed value survives only as lossy text
  // inside the error.
  if (!fs::is_valid_utf8(text)) {
    return std::unexpected(EnvError::not_unicode(std::string(name), fs::utf8_lossy(text)));
  }
  return std::string(text);
}

bool HostEnvironment::has_var(std::string_view name) const { return raw_var(name) != nullptr; }

std::vector<EnvVar> HostEnvironment::vars() const {
  std::vector<EnvVar> out;
  if (environ == nullptr) return out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    // A name is never empty, so the separator is searched from the second byte.
    std::size_t eq = pair.size() > 1 ? pair.find('=', 1) : std::string_view::npos;
    // Only the first separator found splits the pair: "A=b=c" gives name "A" and value "b=c".
    // Entries without one are skipped.
    if (eq == std::string_view::npos) continue;
    std::string_view name = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    if (!fs::is_valid_utf8(name) || !fs::is_valid_utf8(value)) continue;
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

std::expected<std::string, EnvError> HostEnvironment::current_exe() const {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t len = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (len < 0) return std::unexpected(EnvError::current_exe(last_os_error_text()));
    // readlink truncates silently and adds no NUL, so a completely filled buffer may hold a cut
    // path. A 256-byte path is therefore read again with 512 bytes.
    if (static_cast<std::size_t>(len) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(len));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<std::string, EnvError> HostEnvironment::current_dir() const {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Trims the unused tail after the NUL that getcwd writes.
      buffer.resize(std::char_traits<char>::length(buffer.data()));
      return buffer;
    }
    // ERANGE means only that the buffer was too small; any other error ends the loop.
    if (errno != ERANGE) return std::unexpected(EnvError::current_dir(last_os_error_text()));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> HostEnvironment::config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config", *this);
}

std::optional<std::string> HostEnvironment::data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share", *this);
}

std::optional<std::string> HostEnvironment::home_dir() const {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home);
  }
  return password_home();
}

std::string HostEnvironment::os() const { return std::string(host_os_name); }

std::string HostEnvironment::arch() const { return std::string(host_arch_name); }

}  // namespace host
