/*
 * Adds a size limit to the base class's reads: a whole-file read longer than kMaxDocumentBytes is
 * refused from the file's metadata, before its bytes are loaded.
 */
#include "asm/src/lsp/regular_file_guard.hpp"

#include <fmt/format.h>

#include "asm/src/lsp/document.hpp"

namespace asm_tool::lsp {

void RegularFileGuard::describe(std::string& out) const {
    out += "RegularFileGuard { base: ";
    base().describe(out);
    out += " }";
}

std::expected<void, fs::IoError> RegularFileGuard::admit_read(std::string_view path,
                                                              bool whole) const {
    if (!whole) return {};
    // A failed metadata lookup is let through here, and so is a length exactly at the limit.
    if (const auto metadata = base().metadata(path); metadata && metadata->len > kMaxDocumentBytes) {
        return fs::io_failure(fs::IoErrorKind::FileTooLarge,
                              fmt::format("{}: file too large ({} bytes)", path, metadata->len));
    }
    return {};
}

}  // namespace asm_tool::lsp
