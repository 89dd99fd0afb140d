/*
 * Turns the path written in an include into an existing file and that file into decoded text.
 * include_file and include_file_unmapped share one route: resolve_include_path finds the file,
 * then read_decoded_file checks its size, reads it and decodes it, and a failure at either step
 * becomes a diagnostic. Wildcard names go through the same directories in the same order but are
 * matched against listings. Nothing is kept between calls: the include-once set, its flag and the
 * diagnostics sink belong to the caller. locate_diagnostics turns offsets in the text into file,
 * line and column.
 */
#include "asm-core/src/source/source_loading.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/source/source_encoding.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/path.hpp"
#include "fs/src/traits.hpp"

namespace asm_core {

namespace {

// The largest source or include file: the text's offsets are 32-bit.
constexpr std::uint64_t source_file_size_limit = 0xFFFFFFFFu;

} // namespace


namespace {

// The wildcard, mapping and cleaning code splits or compares at '/' alone, so paths must pass
// through here first: "gfx\logo.bin" becomes "gfx/logo.bin".
std::string with_forward_slashes(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    return out;
}

// Include paths are absolute with a leading separator; a drive prefix is
// handled by the resolver's own fallback.
bool is_absolute_include(std::string_view path) {
    return !path.empty() && fs::is_path_separator(path.front());
}

// Earlier places win: the absolute path itself, then the base directory, then the include
// directories in the order given. Changing that order changes which of two files with the same
// name is assembled.
std::optional<std::string> search_directories(const fs::FileSystem& files,
                                              std::string_view base_dir,
                                              std::span<const std::string> include_dirs,
                                              std::string_view path, bool try_absolute) {
    // An absolute path that does not exist is not a failure yet. find_in_directory drops leading
    // separators, so "/lib/a.asm" is then looked for as "lib/a.asm" below each directory.
    if (try_absolute && is_absolute_include(path) && files.exists(path)) {
        return std::string(path);
    }
    if (auto found = find_in_directory(files, base_dir, path)) {
        return found;
    }
    for (const std::string& directory : include_dirs) {
        if (auto found = find_in_directory(files, directory, path)) {
            return found;
        }
    }
    return std::nullopt;
}

// The first mapping whose prefix starts the path (letters in any case)
// rewrites it; none matches: none.
std::optional<std::string> map_include_path(std::string_view path,
                                            std::span<const PathMapping> path_map) {
    for (const PathMapping& mapping : path_map) {
        // The path arrives with forward slashes already, so the prefix needs the same conversion
        // or a mapping written with backslashes would not match.
        const std::string from = with_forward_slashes(mapping.from);
        if (path.size() < from.size() ||
            !equal_ignoring_ascii_case(path.substr(0, from.size()), from)) {
            continue;
        }
        const std::string_view rest = path.substr(from.size());
        std::string to = with_forward_slashes(mapping.to);
        // Trailing slashes of the target are dropped and one is put back only if the rest lacks
        // its own, so the join has a single slash. Mapping "lib" to "src/" turns "lib/a.asm" into
        // "src" plus "/a.asm"; mapping "lib/" to "src/" leaves "a.asm" and adds the slash, and
        // both give "src/a.asm".
        if (!to.empty() && to.back() == '/') {
            while (!to.empty() && to.back() == '/') to.pop_back();
            if (rest.empty() || rest.front() != '/') to.push_back('/');
        } else if (!rest.empty() && rest.front() != '/') {
            to.push_back('/');
        }
        to.append(rest);
        return to;
    }
    return std::nullopt;
}

}  // namespace

// Only an oversized file or undecodable data is explained in detail, under the resolved path.
// Other read errors give a general message that quotes the include as it was written.
std::string unreadable_include_message(std::string_view resolved, std::string_view include_text,
                                       const fs::IoError& error) {
    if (error.kind() != fs::IoErrorKind::FileTooLarge &&
        error.kind() != fs::IoErrorKind::InvalidData) {
        return fmt::format("include '{}': cannot read file", include_text);
    }
    std::string reason = error.to_string();
    // The error text may already begin with the path and a colon. It is then returned unchanged,
    // so that the path is not printed twice.
    if (reason.starts_with(resolved) && std::string_view(reason).substr(resolved.size()).starts_with(": ")) {
        return reason;
    }
    return fmt::format("{}: {}", resolved, reason);
}

namespace {

// Shared body of the mapped and unmapped entry points. It reports one error and returns none if
// the file is not found or not readable, so a caller need not report again.
std::optional<IncludedFile> include_file_impl(const fs::FileSystem& files,
                                              std::string_view including_file,
                                              std::string_view include_text,
                                              std::span<const std::string> include_dirs,
                                              std::span<const PathMapping> path_map,
                                              std::uint32_t start, std::uint32_t end,
                                              Diagnostics& sink) {
    // Relative includes start from the directory of the file holding the include, so a nested
    // include is searched beside its own parent file first.
    const std::string base = include_base_directory(including_file);
    const std::string path = normalize_include_path(include_text);
    std::optional<std::string> resolved =
        resolve_include_path(files, base, include_dirs, path_map, path);
    if (!resolved) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo, {including_file, start, end},
               fmt::format("include '{}': file not found", include_text));
        return std::nullopt;
    }
    auto text = read_decoded_file(files, *resolved);
    if (!text) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo, {including_file, start, end},
               unreadable_include_message(*resolved, include_text, text.error()));
        return std::nullopt;
    }
    // The resolved path goes out with the text, so it can serve as the including file for includes
    // found inside that text.
    return IncludedFile{std::move(*resolved), std::move(*text)};
}

// The directory one level above `directory`, lexically: "." and a path
// ending in ".." go up by a further "..", a root has none.
std::optional<std::string> parent_directory(std::string_view directory) {
    std::string_view trimmed = directory;
    while (trimmed.size() > 1 && fs::is_path_separator(trimmed.back())) trimmed.remove_suffix(1);
    // An empty name means the current directory here, just as "." does.
    if (trimmed.empty() || trimmed == ".") {
        return std::string("..");
    }
    const std::size_t cut = trimmed.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
    // Going up from ".." cannot drop a name, because that would lead back down. The path grows
    // instead: "../.." becomes "../../..".
    if (last == "..") {
        return std::string(trimmed) + "/..";
    }
    // After trimming, "C:/" is "C:" and "/" has nothing behind its separator. Both are tops with
    // no parent, and returning none lets find_in_directory stop there.
    if (last.empty() || (last.size() == 2 && last[1] == ':')) {
        return std::nullopt;  // "/" or a drive
    }
    if (last == ".") {
        return parent_directory(trimmed.substr(0, cut));
    }
    // A single plain name such as "src" lies in the current directory.
    if (cut == std::string_view::npos) {
        return std::string(".");
    }
    // A cut at 0 means the only separator is the leading one, so "/src" gives "/" and not an empty
    // string, which would mean the current directory.
    return cut == 0 ? std::string("/") : std::string(trimmed.substr(0, cut));
}

// '*' matches any run of characters, '?' any one; ASCII letters match in
// either case. The last '*' seen is retried one character further on a
// mismatch, which bounds the work by the product of the two lengths.
bool matches_wildcard(std::string_view pattern, std::string_view name) {
    auto same = [](char a, char b) { return to_ascii_lower(a) == to_ascii_lower(b); };
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        // The star is tested before the literal comparison. Otherwise a '*' in the file name would
        // pair with the one in the pattern and use it up as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The star takes one more character and matching restarts behind it. For "a*c" on
            // "abcc", the star first gives up 'b', then 'c' matches at index 2 but the pattern
            // ends too early; the retry from index 3 matches the last 'c' and succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match nothing and were skipped, but any other leftover fails: "a?" does not
    // match "a".
    return p == pattern.size();
}

// The matches of `pattern` among the files of one directory.
WildcardMatch match_in_directory(const fs::FileSystem& files, const std::string& directory,
                                 std::string_view pattern) {
    WildcardMatch result;
    auto entries = files.read_dir(directory.empty() ? std::string_view(".") : directory);
    // A directory that cannot be listed counts as having no match, so the search moves on to the
    // next one instead of failing.
    if (!entries) {
        return result;
    }
    for (const fs::FsDirEntry& entry : *entries) {
        if (entry.metadata.is_dir || !matches_wildcard(pattern, entry.name)) {
            continue;
        }
        // Counting goes on after the first match, so the caller can tell a unique file from an
        // ambiguous pattern. The path is kept only when the final count is exactly 1.
        if (++result.count == 1) {
            result.path = join_include_path(directory, entry.name);
        }
    }
    if (result.count != 1) {
        result.path.reset();
    }
    return result;
}

// The pattern below the directory part of `path`, searched in the base
// directory and then the include directories; the first with a match wins.
WildcardMatch match_in_search_directories(const fs::FileSystem& files, std::string_view base_dir,
                                          std::span<const std::string> include_dirs,
                                          std::string_view path) {
    const std::size_t cut = path.rfind('/');
    const std::string_view pattern = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
    auto search = [&](std::string_view directory) -> WildcardMatch {
        std::optional<std::string> listed;
        if (folder.empty()) {
            listed = std::string(directory);
        } else {
            listed = find_in_directory(files, directory, folder);
        }
        return listed ? match_in_directory(files, *listed, pattern) : WildcardMatch{};
    };
    // An absolute pattern is tried only in its own folder; the base and include directories are
    // not consulted.
    if (is_absolute_include(path)) {
        if (files.exists(folder)) {
            return match_in_directory(files, std::string(folder), pattern);
        }
        return {};
    }
    // A count above one also ends the search. An ambiguous pattern in the base directory is thus
    // returned as ambiguous, even if a later directory holds a single match.
    if (WildcardMatch found = search(base_dir); found.count != 0) {
        return found;
    }
    for (const std::string& directory : include_dirs) {
        if (WildcardMatch found = search(directory); found.count != 0) {
            return found;
        }
    }
    return {};
}

} // namespace

std::vector<std::string> include_search_directories(std::string_view main_file,
                                                    std::span<const std::string> include_dirs) {
    std::vector<std::string> directories;
    directories.reserve(include_dirs.size() + 1);
    // The main file's directory comes first, ahead of the include directories, which matches the
    // order used when resolving a path.
    directories.push_back(include_base_directory(main_file));
    directories.insert(directories.end(), include_dirs.begin(), include_dirs.end());
    return directories;
}

WildcardMatch match_wildcard_name(const fs::FileSystem& files, std::string_view base_dir,
                                  std::span<const std::string> include_dirs,
                                  std::span<const PathMapping> path_map,
                                  std::string_view include_path) {
    const std::string path = with_forward_slashes(include_path);
    const std::size_t cut = path.rfind('/');
    const std::string_view last = cut == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(cut + 1);
    if (last.find_first_of("*?") == std::string_view::npos) {
        return {};
    }
    if (!path_map.empty()) {
        if (auto mapped = map_include_path(path, path_map)) {
            // The mapped path is a first try, not a replacement: if it matches no file, the path
            // as written is searched below.
            if (WildcardMatch found = match_in_search_directories(files, base_dir, include_dirs, *mapped);
                found.count != 0) {
                return found;
            }
        }
    }
    return match_in_search_directories(files, base_dir, include_dirs, path);
}

// Gives the decoded text of a file, or the error of the step that failed. It reads at most twice:
// first as UTF-8 text and, only if the content is not valid UTF-8, again as raw bytes.
std::expected<std::string, fs::IoError> read_decoded_file(const fs::FileSystem& files,
                                                          std::string_view path) {
    // Offsets into the text are 32-bit: a larger file cannot be assembled,
    // and is refused before it is read.
    if (const auto metadata = files.metadata(path);
        metadata && metadata->len > source_file_size_limit) {
        // If the metadata cannot be had, the size test is skipped and the read itself reports what
        // is wrong.
        return std::unexpected(fs::IoError(fs::IoErrorKind::FileTooLarge,
                                           fmt::format("file too large ({} bytes)", metadata->len)));
    }
    // Most sources are ASCII or UTF-8 and decode to themselves; anything
    // else fails the UTF-8 read and is read again as bytes.
    if (auto text = files.read_to_string(path)) {
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        atari_text::DecodedText decoded = atari_text::decode_atari_text(bytes);
        // A borrowed result means decoding changed nothing, so the string just read is moved out
        // without a copy.
        if (decoded.is_borrowed()) {
            return std::move(*text);
        }
        return std::move(decoded).into_string();
    } else if (text.error().kind() != fs::IoErrorKind::InvalidData) {
        // Only invalid data is worth a second read. A missing or locked file would fail the same
        // way again.
        return std::unexpected(std::move(text.error()));
    }
    auto bytes = files.read_file(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    // The check sits on this branch alone because the bytes FF and FE never occur in valid UTF-8,
    // so a file with such a mark cannot have passed the first read.
    if (auto refused = refuse_utf16(*bytes); !refused) {
        return std::unexpected(std::move(refused.error()));
    }
    return atari_text::decode_atari_text(*bytes).into_string();
}


// For callers that need only success or failure: the reason for a failed read is dropped.
std::optional<std::string> read_source_file(const fs::FileSystem& files, std::string_view path) {
    auto text = read_decoded_file(files, path);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

// "." adds nothing, so that files found beside a source named without a
// directory keep plain names.
std::string join_include_path(std::string_view directory, std::string_view name) {
    if (directory.empty() || directory == ".") {
        return std::string(name);
    }
    std::string joined(directory);
    // The early return above guarantees a non-empty string, which back() requires. "src" and
    // "src/" both give "src/a.asm".
    if (!fs::is_path_separator(joined.back())) {
        joined.push_back('/');
    }
    joined.append(name);
    return joined;
}

std::string include_base_directory(std::string_view including_file) {
    return fs::parent_path(including_file).value_or(".");
}

std::optional<IncludedFile> include_file(const fs::FileSystem& files,
                                         std::string_view including_file,
                                         std::string_view include_text,
                                         std::span<const std::string> include_dirs,
                                         std::span<const PathMapping> path_map,
                                         std::uint32_t start, std::uint32_t end,
                                         Diagnostics& sink) {
    return include_file_impl(files, including_file, include_text, include_dirs, path_map, start,
                             end, sink);
}

std::optional<IncludedFile> include_file_unmapped(const fs::FileSystem& files,
                                                  std::string_view including_file,
                                                  std::string_view include_text,
                                                  std::span<const std::string> include_dirs,
                                                  std::uint32_t start, std::uint32_t end,
                                                  Diagnostics& sink) {
    // With an empty map, resolve_include_path skips its mapped pass and searches the path
    // directly.
    return include_file_impl(files, including_file, include_text, include_dirs, {}, start, end,
                             sink);
}

// Tries up to three forms of the path, each through the whole directory search: mapped, as
// written, and without its drive. An empty path is never found.
std::optional<std::string> resolve_include_path(const fs::FileSystem& files,
                                                std::string_view base_dir,
                                                std::span<const std::string> include_dirs,
                                                std::span<const PathMapping> path_map,
                                                std::string_view include_path) {
    if (include_path.empty()) {
        return std::nullopt;
    }
    const std::string path = with_forward_slashes(include_path);
    if (!path_map.empty()) {
        if (auto mapped = map_include_path(path, path_map)) {
            if (auto found = search_directories(files, base_dir, include_dirs, *mapped, true)) {
                return found;
            }
        }
    }
    if (auto found = search_directories(files, base_dir, include_dirs, path, true)) {
        return found;
    }
    // As a last resort the drive is cut off, so "C:\lib\a.asm" is searched as "lib/a.asm" below
    // the base and include directories. This lets a source written on another machine find its
    // files.
    if (fs::starts_with_drive(path)) {
        std::string_view rest = std::string_view(path).substr(2);
        while (!rest.empty() && fs::is_path_separator(rest.front())) rest.remove_prefix(1);
        return search_directories(files, base_dir, include_dirs, rest, false);
    }
    return std::nullopt;
}

// Finds a path below one directory, first as spelled and then name by name with ASCII letters in
// either case. The result carries the spelling found on disk, so a request for "GFX/Logo.bin" can
// return "gfx/logo.bin".
std::optional<std::string> find_in_directory(const fs::FileSystem& files,
                                             std::string_view directory,
                                             std::string_view relative) {
    while (!relative.empty() && fs::is_path_separator(relative.front())) relative.remove_prefix(1);
    std::string joined = join_include_path(directory, relative);
    if (files.exists(joined)) {
        return joined;
    }
    // Walk name by name, remembering how long the path was before each one
    // so that ".." can step back; above `directory` it steps to the parent.
    std::string current(directory);
    std::vector<std::size_t> lengths;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view name = relative.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!lengths.empty()) {
                current.resize(lengths.back());
                lengths.pop_back();
            } else if (auto parent = parent_directory(current)) {
                current = std::move(*parent);
            } else {
                // A root has no parent, so a path that climbs above it is not found.
                return std::nullopt;
            }
            continue;
        }
        lengths.push_back(current.size());
        std::string candidate = join_include_path(current, name);
        // The exact name is preferred at each level, and the directory is listed only when it is
        // absent. If several entries differ only in case, the first one listed is taken.
        if (!files.exists(candidate)) {
            auto entries = files.read_dir(current.empty() ? std::string_view(".") : current);
            if (!entries) {
                return std::nullopt;
            }
            auto match = std::ranges::find_if(*entries, [&](const fs::FsDirEntry& entry) {
                return equal_ignoring_ascii_case(entry.name, name);
            });
            if (match == entries->end()) {
                return std::nullopt;
            }
            candidate = join_include_path(current, match->name);
        }
        current = std::move(candidate);
    }
    // Steps through "." and ".." are not checked as they are taken, so a path ending in them needs
    // this last test.
    if (!files.exists(current)) {
        return std::nullopt;
    }
    return current;
}

// Works on the text alone and never asks the file system. "a/../b//./c" becomes "b/c", and a
// trailing slash is lost.
std::string clean_include_path(std::string_view text) {
    const std::string path = with_forward_slashes(text);
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A ".." removes the name before it but not another "..", so "../../x" stays as it is.
            // In an absolute path there is nothing above the root, and "/../x" becomes "/x".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    // A path that cancels itself out, such as "a/..", is the current directory, not an empty name.
    return out.empty() ? "." : out;
}

// Returns whether the file is to be included. The flag and the set are the caller's and must be
// passed to each call for the answers to fit together.
bool mark_include_once(IncludeOnceSet& included, bool& include_once_active, std::string_view path,
                       std::string_view text) {
    // Until a text with the option turns up, paths are not recorded here. From then on the flag
    // stays set, and each path is checked whether or not its own text has the option.
    if (!include_once_active && !has_include_once_option(text)) {
        return true;
    }
    if (!included) {
        included.emplace();
    }
    if (!insert_name(*included, path)) {
        return false;
    }
    include_once_active = true;
    return true;
}

void locate_diagnostics(std::span<Diagnostic> records, std::string_view text,
                        const SourceMap& map) {
    // Located in offset order, so one walk over the text serves all records.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indexes are sorted, not the records, so the caller's list keeps its order.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return records[i].start; });
    SourceLocator locator(map, text);
    for (std::size_t i : order) {
        Diagnostic& record = records[i];
        // Such a record already has its file position, which must not be overwritten by one worked
        // out from its offset.
        if (record.placed_in_file) {
            continue;
        }
        const SourceLocation location = locator.locate(record.start);
        record.file.assign(location.file);
        record.line = location.line;
        record.col = location.column;
    }
}

ExpandedSource expand_source_includes(const fs::FileSystem& files, std::string_view text,
                                      std::string_view file_name,
                                      std::span<const std::string> include_dirs,
                                      bool star_comments) {
    // The sink is local and dropped on return, so problems met while expanding do not reach the
    // caller; only the text and its map do.
    Diagnostics sink = new_diagnostics(category_levels_for(1));
    IncludeScanFlags flags;
    flags.star_comment_lines = star_comments ? 1 : 0;
    flags.percent_binary = 1;
    IncludeExpansion expansion =
        expand_includes(files, text, file_name, include_dirs, {}, flags, sink);
    return ExpandedSource{std::move(expansion.text), std::move(expansion.map)};
}

} // namespace asm_core
