#include "asm/src/lsp/regular_file_guard.hpp"

#include "fs/src/host_io.hpp"

namespace asm_tool::lsp {

void RegularFileGuard::describe(std::string& out) const {
    out += "RegularFileGuard { base: ";
    base().describe(out);
    out += " }";
}

std::expected<void, fs::IoError> RegularFileGuard::check_regular(std::string_view path) const {
    // The host's metadata takes FIFOs and devices for files, so the host is asked itself.
    bool regular = true;
    if (base().is_host()) {
        regular = fs::host_io::is_regular_file(path).value_or(true);
    } else if (const auto metadata = base().metadata(path)) {
        regular = metadata->is_file;
    }
    if (!regular) {
        return fs::io_failure(fs::IoErrorKind::InvalidInput,
                              std::string(path) + ": not a regular file");
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, fs::IoError> RegularFileGuard::read_file(
    std::string_view path) const {
    if (auto checked = check_regular(path); !checked) return std::unexpected(checked.error());
    return base().read_file(path);
}

std::expected<std::string, fs::IoError> RegularFileGuard::read_to_string(
    std::string_view path) const {
    if (auto checked = check_regular(path); !checked) return std::unexpected(checked.error());
    return base().read_to_string(path);
}

std::expected<std::unique_ptr<fs::FileHandle>, fs::IoError> RegularFileGuard::open_with(
    std::string_view path, const fs::OpenOptions& options) const {
    if (options.read) {
        if (auto checked = check_regular(path); !checked) return std::unexpected(checked.error());
    }
    return base().open_with(path, options);
}

}  // namespace asm_tool::lsp
