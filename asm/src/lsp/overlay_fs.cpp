/*
 * Answers file reads from open editor texts where a path matches, and from the base file system
 * otherwise. The constructor turns document URIs into normalised path keys, and lookup normalises
 * each queried path in the same way, so differently spelled paths can meet. The map holds
 * pointers, so the documents must outlive the overlay and stay in place.
 */
#include "asm/src/lsp/overlay_fs.hpp"

#include "asm/src/lsp/uri.hpp"

namespace asm_tool::lsp {
namespace {

// A plain, writable regular file of the document's length, stamped at the Unix epoch.
fs::FsMetadata overlay_metadata(const Document& document) {
    fs::FsMetadata metadata;
    metadata.permissions = fs::FsPermissions{0644, false};
    metadata.len = document.text().size();
    const fs::FileTime epoch{fs::unix_epoch_ticks};
    metadata.created = epoch;
    metadata.modified = epoch;
    metadata.accessed = epoch;
    metadata.changed = epoch;
    metadata.nlink = 1;
    metadata.is_file = true;
    return metadata;
}

}  // namespace

// Purely textual, without asking the file system: "/a//b/./c/" becomes "/a/b/c", while "/a/../b"
// stays as it is because dropping ".." could be wrong across links.
std::string overlay_key(std::string_view path) {
    std::string joined;
    if (!path.starts_with('/')) {
        joined = process_directory();
        joined.push_back('/');
    }
    joined.append(path);
    std::string key;
    key.reserve(joined.size());
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        key.push_back('/');
        key.append(part);
    }
    // A path with no components left, such as "/" or "/./", is the root.
    return key.empty() ? std::string("/") : key;
}

OverlayFs::OverlayFs(const fs::FileSystem& base, const std::map<std::string, Document>& documents)
    : ForwardingFs(base) {
    for (const auto& [uri, document] : documents) {
        // When two URIs reduce to one key, the document visited last replaces the earlier one.
        if (auto path = uri_to_path(uri)) overlays_.insert_or_assign(overlay_key(*path), &document);
    }
}

const Document* OverlayFs::lookup(std::string_view path) const {
    // With nothing overlaid, no key is built and the current directory is not asked for.
    if (overlays_.empty()) return nullptr;
    const auto found = overlays_.find(overlay_key(path));
    return found == overlays_.end() ? nullptr : found->second;
}

void OverlayFs::describe(std::string& out) const {
    out += "OverlayFs { base: ";
    base().describe(out);
    out += ", overlays: {";
    bool first = true;
    for (const auto& [key, document] : overlays_) {
        out += first ? " \"" : ", \"";
        first = false;
        out += key;
        out += "\": ";
        out += document->uri();
    }
    // `first` is still true when no entry was written, which gives "{} }"; otherwise a space
    // precedes the inner brace.
    out += first ? "} }" : " } }";
}

// False whatever the base says, since reads may be answered from memory.
bool OverlayFs::is_host() const { return false; }

std::expected<std::vector<std::uint8_t>, fs::IoError> OverlayFs::read_file(
    std::string_view path) const {
    if (const Document* document = lookup(path)) {
        const std::string& text = document->text();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    return base().read_file(path);
}

std::expected<std::string, fs::IoError> OverlayFs::read_to_string(std::string_view path) const {
    if (const Document* document = lookup(path)) return document->text();
    return base().read_to_string(path);
}

bool OverlayFs::exists(std::string_view path) const {
    return lookup(path) != nullptr || base().exists(path);
}

std::expected<fs::FsMetadata, fs::IoError> OverlayFs::metadata(std::string_view path) const {
    if (const Document* document = lookup(path)) return overlay_metadata(*document);
    return base().metadata(path);
}

// Links are followed for paths the overlay does not hold, as for metadata.
std::expected<fs::FsMetadata, fs::IoError> OverlayFs::symlink_metadata(
    std::string_view path) const {
    if (const Document* document = lookup(path)) return overlay_metadata(*document);
    return base().metadata(path);
}

std::expected<std::string, fs::IoError> OverlayFs::canonicalize(std::string_view path) const {
    // An open document may have no file on disk to resolve, so its path comes back exactly as
    // spelled, not as its key.
    if (lookup(path) != nullptr) return std::string(path);
    return base().canonicalize(path);
}

std::expected<fs::DosAttributes, fs::IoError> OverlayFs::dos_attributes(
    std::string_view path) const {
    // An overlaid document gets default attributes, even if a file on disk has others.
    if (lookup(path) != nullptr) return fs::DosAttributes{};
    auto metadata = base().metadata(path);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    return metadata->dos_attributes;
}

}  // namespace asm_tool::lsp
