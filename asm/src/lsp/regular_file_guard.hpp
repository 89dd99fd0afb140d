#pragma once

// The language server's view of the host file system: reading a path that
// is not a regular file (the protocol's own standard input, a FIFO, a
// device) fails instead of stealing frames, blocking, or filling memory on
// every keystroke. A file larger than a document may be is refused before
// it is read.

#include <memory>

#include "fs/src/forwarding_fs.hpp"

namespace asm_tool::lsp {

class RegularFileGuard final : public fs::ForwardingFs {
 public:
    explicit RegularFileGuard(std::shared_ptr<fs::FileSystem> base)
        : ForwardingFs(*base), owner_(std::move(base)) {}

    void describe(std::string& out) const override;
    std::expected<std::vector<std::uint8_t>, fs::IoError> read_file(
        std::string_view path) const override;
    std::expected<std::string, fs::IoError> read_to_string(std::string_view path) const override;
    std::expected<std::unique_ptr<fs::FileHandle>, fs::IoError> open_with(
        std::string_view path, const fs::OpenOptions& options) const override;

 private:
    // InvalidInput "<path>: not a regular file" when the path, links
    // followed, names something else; nothing when it names a regular file
    // or cannot be examined (the read then fails on its own).
    std::expected<void, fs::IoError> check_regular(std::string_view path) const;
    // check_regular, then FileTooLarge "<path>: file too large (<N> bytes)"
    // for a file past the document limit: it is read whole or not at all.
    std::expected<void, fs::IoError> check_whole_read(std::string_view path) const;

    std::shared_ptr<fs::FileSystem> owner_;
};

}  // namespace asm_tool::lsp
