#include "asm/src/lsp/regular_file_guard.hpp"

#include <fmt/format.h>

#include "asm/src/lsp/document.hpp"
#include "fs/src/regular_file.hpp"

namespace asm_tool::lsp {

void RegularFileGuard::describe(std::string& out) const {
    out += "RegularFileGuard { base: ";
    base().describe(out);
    out += " }";
}

std::expected<void, fs::IoError> RegularFileGuard::check_regular(std::string_view path) const {
    return fs::require_regular_file(base(), path);
}

std::expected<void, fs::IoError> RegularFileGuard::check_whole_read(std::string_view path) const {
    if (auto checked = check_regular(path); !checked) return checked;
    if (const auto metadata = base().metadata(path); metadata && metadata->len > kMaxDocumentBytes) {
        return fs::io_failure(fs::IoErrorKind::FileTooLarge,
                              fmt::format("{}: file too large ({} bytes)", path, metadata->len));
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, fs::IoError> RegularFileGuard::read_file(
    std::string_view path) const {
    if (auto checked = check_whole_read(path); !checked) return std::unexpected(checked.error());
    return base().read_file(path);
}

std::expected<std::string, fs::IoError> RegularFileGuard::read_to_string(
    std::string_view path) const {
    if (auto checked = check_whole_read(path); !checked) return std::unexpected(checked.error());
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
