#include "asm/src/driver/run_fs.hpp"

#include <algorithm>

#include "fs/src/temp.hpp"

namespace asm_tool {

void RunFileSystem::describe(std::string& out) const {
    out += "RunFileSystem { base: ";
    base().describe(out);
    out += " }";
}

std::expected<void, fs::IoError> RunFileSystem::admit_read(std::string_view path, bool) const {
    const std::lock_guard lock(mutex_);
    // Few files are read in a run; a source that includes one file many
    // times finds it at the back.
    if (std::find(read_.rbegin(), read_.rend(), path) == read_.rend()) read_.emplace_back(path);
    return {};
}

std::string RunFileSystem::temp_dir() const { return base().temp_dir(); }

std::expected<fs::TempEntry, fs::IoError> RunFileSystem::create_temp_file(
    const fs::TempSpec& spec) const {
    return base().create_temp_file(spec);
}

std::expected<fs::TempEntry, fs::IoError> RunFileSystem::create_temp_dir(
    const fs::TempSpec& spec) const {
    return base().create_temp_dir(spec);
}

std::vector<std::string> RunFileSystem::read_paths() const {
    const std::lock_guard lock(mutex_);
    return read_;
}

}  // namespace asm_tool
