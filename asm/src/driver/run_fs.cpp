#include "asm/src/driver/run_fs.hpp"

#include <algorithm>

#include "fs/src/regular_file.hpp"
#include "fs/src/temp.hpp"

namespace asm_tool {

void RunFileSystem::describe(std::string& out) const {
    out += "RunFileSystem { base: ";
    base().describe(out);
    out += " }";
}

std::expected<void, fs::IoError> RunFileSystem::admit_read(std::string_view path) const {
    if (auto checked = fs::require_regular_file(base(), path); !checked) return checked;
    const std::lock_guard lock(mutex_);
    // Few files are read in a run; a source that includes one file many
    // times finds it at the back.
    if (std::find(read_.rbegin(), read_.rend(), path) == read_.rend()) read_.emplace_back(path);
    return {};
}

std::expected<std::vector<std::uint8_t>, fs::IoError> RunFileSystem::read_file(
    std::string_view path) const {
    if (auto admitted = admit_read(path); !admitted) return std::unexpected(admitted.error());
    return base().read_file(path);
}

std::expected<std::string, fs::IoError> RunFileSystem::read_to_string(
    std::string_view path) const {
    if (auto admitted = admit_read(path); !admitted) return std::unexpected(admitted.error());
    return base().read_to_string(path);
}

std::expected<std::unique_ptr<fs::FileHandle>, fs::IoError> RunFileSystem::open_with(
    std::string_view path, const fs::OpenOptions& options) const {
    if (options.read && !options.write && !options.append) {
        if (auto admitted = admit_read(path); !admitted) return std::unexpected(admitted.error());
    }
    return base().open_with(path, options);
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
