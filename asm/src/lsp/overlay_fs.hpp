#pragma once

// The file system an analysis reads through: the open documents' current
// texts laid over the server's file system. Reading operations on the path
// of an open document answer its editor text; everything else goes to the
// base. Built for one analysis and never changed.

#include <map>
#include <string>
#include <string_view>

#include "asm/src/lsp/document.hpp"
#include "fs/src/forwarding_fs.hpp"

namespace asm_tool::lsp {

// The overlay's key of a path: relative paths joined to the process's
// current directory, then "/" alone separating, repeated and trailing
// separators and "." components dropped; ".." is kept and bytes compare
// exactly.
std::string overlay_key(std::string_view path);

class OverlayFs final : public fs::ForwardingFs {
 public:
    // Documents whose URI names no file are left out; the texts are borrowed.
    OverlayFs(const fs::FileSystem& base, const std::map<std::string, Document>& documents);

    const Document* lookup(std::string_view path) const;

    void describe(std::string& out) const override;
    bool is_host() const override;
    std::expected<std::vector<std::uint8_t>, fs::IoError> read_file(
        std::string_view path) const override;
    std::expected<std::string, fs::IoError> read_to_string(std::string_view path) const override;
    bool exists(std::string_view path) const override;
    std::expected<fs::FsMetadata, fs::IoError> metadata(std::string_view path) const override;
    std::expected<fs::FsMetadata, fs::IoError> symlink_metadata(
        std::string_view path) const override;
    std::expected<std::string, fs::IoError> canonicalize(std::string_view path) const override;
    std::expected<fs::DosAttributes, fs::IoError> dos_attributes(
        std::string_view path) const override;

 private:
    std::map<std::string, const Document*> overlays_;
};

}  // namespace asm_tool::lsp
