/*
 * Makes a uniquely named directory on construction and deletes its tree on destruction. The
 * helpers between take names relative to it and go straight to the host or the standard library,
 * so a test can prepare and inspect files without the code under test.
 */
#pragma once

// A fresh host directory for one test, removed with everything in it after.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs::testing {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "fs-core-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made != nullptr) path_ = made;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

  // Check this first: with an empty path the helpers would work on names in the host's root.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view contents) const {
    std::ofstream(*this / name, std::ios::binary) << contents;
  }
  std::string read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void mkdir(std::string_view name) const { ::mkdir((*this / name).c_str(), 0755); }
  void symlink(std::string_view target, std::string_view name) const {
    (void)::symlink(std::string(target).c_str(), (*this / name).c_str());
  }
  // lstat does not follow links, so a dangling link counts as present.
  bool has(std::string_view name) const {
    struct stat st {};
    return ::lstat((*this / name).c_str(), &st) == 0;
  }
  unsigned mode(std::string_view name) const {
    struct stat st {};
    ::lstat((*this / name).c_str(), &st);
    return st.st_mode & 07777;
  }

 private:
  std::string path_;
};

}  // namespace fs::testing
