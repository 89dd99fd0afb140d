/*
 * Finds an include file, reads and decodes it, and runs its lines as a nested part of the current
 * run. The search tries exact paths first and then a case-insensitive match in the same
 * directories. Results are kept in the state by including file and written name, and the stack of
 * open files guards against circular includes. A failure is reported at the include line, and that
 * include adds nothing.
 */
#include "dsp-asm-core/src/dsp_preprocess_includes.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "atari-text/src/codec.hpp"
#include "atari-text/src/utf8.hpp"
#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_preprocess_loop.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"
#include "fs/src/traits.hpp"

namespace dsp_asm_core {
namespace {

// Paths follow the host's rules: '/' separates, a leading '/' is the root.
bool is_absolute_include_path(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// The directory of a file path; empty (the current directory) for a bare name.
std::string_view include_parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // For a file in the root the slash itself is the directory: "/a.asm" gives "/", while
    // "inc/a.asm" gives "inc".
    if (slash == 0) return path.substr(0, 1);
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return parent;
}

std::string join_include_path(std::string_view dir, std::string_view name) {
    // An absolute name ignores the directory, so it gives the same path for every one searched.
    if (dir.empty() || is_absolute_include_path(name)) return std::string(name);
    if (dir.back() == '/') return fmt::format("{}{}", dir, name);
    return fmt::format("{}/{}", dir, name);
}

bool is_file_at(const fs::FileSystem& file_system, std::string_view path) {
    // Failed metadata counts as no file, and so does a directory of that name.
    const auto metadata = file_system.metadata(path);
    return metadata && metadata->is_file;
}

std::string lower_ascii(std::string_view text) {
    return dsp56k::ascii_lowercase(text);
}

// The names the case-insensitive search accepts for a written name: the
// lower-cased base name, then with .asm, .inc and .s56 added to it and to
// its stem.
std::vector<std::string> accepted_include_names(std::string_view name) {
    // Drops everything up to the last ':' and then up to the last slash of either kind, so
    // "D:\Inc\Foo.Asm" becomes "foo.asm" with the stem "foo". The order of the list gives no
    // priority, since a directory entry may match any of the names.
    std::string_view base = name;
    if (const std::size_t colon = base.rfind(':'); colon != std::string_view::npos) {
        base.remove_prefix(colon + 1);
    }
    if (const std::size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos) {
        base.remove_prefix(slash + 1);
    }
    base = trim_dsp(base);
    // A name that ends in a separator leaves nothing to search for.
    if (base.empty()) return {};
    const std::string lower = lower_ascii(base);
    // The stem ends at the first dot, so "a.b.inc" has the stem "a"; without a dot it is the whole
    // name.
    const std::string stem = lower.substr(0, lower.find('.'));
    return {lower,
            fmt::format("{}.asm", lower),
            fmt::format("{}.inc", lower),
            fmt::format("{}.s56", lower),
            fmt::format("{}.asm", stem),
            fmt::format("{}.inc", stem),
            fmt::format("{}.s56", stem)};
}

} // namespace

// Compares the written components only: "./a//b.asm" equals "a/b.asm", but ".." is not resolved,
// links are not followed and case matters.
bool same_dsp_path(std::string_view a, std::string_view b) {
    if (is_absolute_include_path(a) != is_absolute_include_path(b)) return false;
    const auto components = [](std::string_view path) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= path.size(); ++i) {
            if (i < path.size() && path[i] != '/') continue;
            const std::string_view part = path.substr(start, i - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = i + 1;
        }
        return parts;
    };
    return components(a) == components(b);
}

std::optional<std::string> resolve_dsp_include(const DspPreprocessor& state,
                                               std::string_view name,
                                               std::string_view including_file) {
    const fs::FileSystem& file_system = *state.file_system;
    // An absolute path that names no file is not the end: its base name still goes through the
    // case-insensitive search below.
    if (is_absolute_include_path(name) && is_file_at(file_system, name)) {
        return std::string(name);
    }

    std::vector<std::string_view> directories;
    directories.reserve(state.include_dirs.size() + 1);
    // The including file's own directory comes before the configured ones, in both passes.
    directories.push_back(include_parent(including_file));
    for (const std::string& dir : state.include_dirs) directories.push_back(dir);

    // Exact names are tried in all directories before any folded one, so an exact match in a later
    // directory beats a case-insensitive match in an earlier one.
    for (const std::string_view dir : directories) {
        std::string candidate = join_include_path(dir, name);
        if (is_file_at(file_system, candidate)) return candidate;
    }

    const std::vector<std::string> accepted = accepted_include_names(name);
    if (accepted.empty()) return std::nullopt;
    for (const std::string_view dir : directories) {
        // An empty directory is the file system's current directory.
        auto entries = file_system.read_dir(dir.empty() ? std::string_view(".") : dir);
        // A directory that cannot be listed is skipped without a message.
        if (!entries) continue;
        for (const fs::FsDirEntry& entry : *entries) {
            const std::string entry_name = atari_text::utf8::is_valid(entry.name)
                                               ? lower_ascii(entry.name)
                                               : lower_ascii(atari_text::utf8::lossy(entry.name));
            // The first fitting entry in the listing's order wins, provided that it proves to be a
            // file.
            if (std::find(accepted.begin(), accepted.end(), entry_name) == accepted.end()) continue;
            // The path as the exact search would have joined it, so that
            // messages name the file the way the source's directory does.
            std::string path = atari_text::utf8::is_valid(entry.name)
                                   ? join_include_path(dir, entry.name)
                                   : entry.path;
            // The entry's own metadata does not follow a link; the file it
            // names is what counts, as for the exact search.
            if (is_file_at(file_system, path)) return path;
        }
    }
    return std::nullopt;
}

void include_dsp_file(DspPreprocessor& state, std::string_view name, const DspSourceLine& at) {
    // A line without a file gives an empty name, which makes the current directory the first one
    // searched.
    const std::string_view including = at.file ? std::string_view(*at.file) : std::string_view();
    std::string key;
    key.reserve(including.size() + 1 + name.size());
    // The NUL keeps the two parts apart: without it "a" with "bc" and "ab" with "c" would share
    // one key.
    key.append(including).push_back('\0');
    key.append(name);
    auto [lookup, fresh] = state.include_lookups.try_emplace(std::move(key));
    // Misses are stored too, so a repeated include of an absent file skips the search but still
    // reports its error.
    if (fresh) {
        lookup->second = resolve_dsp_include(state, name, including);
    }
    // A copy, so that the path does not depend on the table while nested includes may add entries
    // to it.
    const std::optional<std::string> resolved = lookup->second;
    if (!resolved) {
        state.error(at, fmt::format("include file not found: {}", name));
        return;
    }
    // Only files still open count, so including the same file twice in a row is allowed.
    if (std::any_of(state.include_stack.begin(), state.include_stack.end(),
                    [&](const std::string& open) { return same_dsp_path(open, *resolved); })) {
        state.error(at, fmt::format("circular include: {}", name));
        return;
    }
    const auto bytes = state.file_system->read_file(*resolved);
    if (!bytes) {
        state.error(at, fmt::format("cannot read include {}: {}", *resolved, bytes.error().to_string()));
        return;
    }
    const atari_text::DecodedText decoded = atari_text::decode_atari_text(*bytes);
    // The lines share one name in valid UTF-8 for messages, while the stack below keeps the path
    // as resolved for comparing.
    const auto file = std::make_shared<const std::string>(
        atari_text::utf8::is_valid(*resolved) ? *resolved : atari_text::utf8::lossy(*resolved));
    const std::vector<DspSourceLine> lines = split_dsp_lines(decoded.text(), file);

    // The file must be on the stack before its lines run, or an include of itself would go
    // unnoticed, and must come off afterwards so that later includes of it work.
    state.include_stack.push_back(*resolved);
    run_nested_dsp_lines(state, lines);
    state.include_stack.pop_back();
}

} // namespace dsp_asm_core
