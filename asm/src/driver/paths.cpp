/*
 * Splits, rewrites and compares paths as plain bytes without asking the file system, so links and
 * missing files make no difference. name_span finds the last component and extension_dot the dot
 * inside it; the name and extension functions and with_extension build on these two, while
 * same_path_lexically compares lists from lexical_components. Returned views point into the
 * caller's path, which must outlive them.
 */
#include "asm/src/driver/paths.hpp"

#include <algorithm>
#include <vector>

#include "asm-core/src/util/name_hash.hpp"
#include "fs/src/utf8.hpp"

namespace asm_tool {
namespace {

// The range of the file name inside the path, trailing separators excluded.
struct NameSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// For "dir/a.s//" this gives 4 to 7. A last component "." is passed on as a name, so callers must
// turn it down themselves.
std::optional<NameSpan> name_span(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    // The search starts at the name's last byte, so trailing separators are not found; end is at
    // least 1 here.
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") return std::nullopt;
    return NameSpan{start, end};
}

// The position of the extension's dot inside the name, if it has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
    if (name == "." || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    // ".rc" has no extension, while "a." has an empty one, its dot being at 1.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

// The components of a path with "." dropped and ".." applied where a name
// precedes it; a leading ".." of a relative path stays, one above the root
// is dropped.
std::vector<std::string_view> lexical_components(std::string_view path) {
    std::vector<std::string_view> parts;
    const bool absolute = path.starts_with('/');
    std::size_t start = 0;
    // The extra step at the path's size closes the last component, which no separator follows.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string_view part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." is not cancelled by the next one: "../../a" stays three parts.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;
        }
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), asm_core::to_ascii_lower);
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), asm_core::to_ascii_upper);
    return out;
}

std::string display_text(std::string_view path) { return fs::utf8_lossy(path); }

std::optional<std::string_view> path_file_name(std::string_view path) {
    const auto span = name_span(path);
    if (!span) return std::nullopt;
    const std::string_view name = path.substr(span->start, span->end - span->start);
    if (name == ".") return std::nullopt;
    return name;
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    const auto dot = extension_dot(*name);
    if (!dot) return std::nullopt;
    return name->substr(*dot + 1);
}

std::optional<std::string> lowercase_extension(std::string_view path) {
    const auto extension = path_extension(path);
    if (!extension || !fs::is_valid_utf8(*extension)) return std::nullopt;
    return ascii_lowercase(*extension);
}

std::string with_extension(std::string_view path, std::string_view extension) {
    const auto span = name_span(path);
    if (!span) return std::string(path);
    const std::string_view name = path.substr(span->start, span->end - span->start);
    if (name == ".") return std::string(path);
    const auto dot = extension_dot(name);
    // Only the last extension goes: "x/a.tar.gz" with "o" becomes "x/a.tar.o". Trailing separators
    // are lost too, as the copy stops within the name.
    const std::size_t stem_end = dot ? span->start + *dot : span->end;
    std::string out(path.substr(0, stem_end));
    // An empty extension removes the dot as well, so "a.s" becomes "a".
    if (!extension.empty()) {
        out.push_back('.');
        out.append(extension);
    }
    return out;
}

bool same_path_lexically(std::string_view a, std::string_view b) {
    // The component lists do not record the root: "/a" and "a" both give the single part "a", so
    // this is compared apart.
    if (a.starts_with('/') != b.starts_with('/')) return false;
    return lexical_components(a) == lexical_components(b);
}

}  // namespace asm_tool
