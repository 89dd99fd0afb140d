#pragma once

// Include expansion: joins a source and the files it includes into one flat
// text with a map back to files and lines. Includes are followed only where
// that is safe before assembly: inside macro bodies, repeat blocks that will
// not be assembled and conditionals that cannot be decided yet they stay in
// the text for the pass driver; inside a conditional that is certainly false
// they are dropped.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/include_conditionals.hpp"
#include "asm-core/src/source/path_mapping.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// Whether forward unsized branches may be shortened when the command line
// says neither yes nor no: on everywhere except in the dialects whose tools
// never shortened them (GNU as, the Madmac family and GenPC).
bool preset_default_for_dialect(Dialect dialect) noexcept;

using SharedText = std::shared_ptr<const std::string>;

// The nesting limit of include files.
inline constexpr std::size_t include_depth_limit = 32;

// One open file of the include stack.
struct IncludeFrame {
    SharedText owner;       // holds `text`; null for the root text, which the caller owns
    std::string_view text;  // the whole file, cut at an end-of-file character
    SharedText name;
    std::size_t position = 0;  // where the next line starts
    std::uint32_t line = 0;    // number of the line read last
    bool in_comment = false;   // a "/*" comment is open after the last line
    bool in_string = false;    // a double-quoted string is open after the last line
    // Lines of this file are passed on comment-stripped while the lexer may
    // not see the comment state the scan sees (after a replaced line).
    bool rewritten = false;
    // Where the next "include" or "get" of the text starts, and the next
    // word that may matter to the block tracking, once searched (the text's
    // size when none is left): lines before both pass as read.
    bool keyword_searched = false;
    bool block_word_searched = false;
    std::size_t next_keyword = 0;
    std::size_t next_block_word = 0;
    // Every include keyword of the text, ascending, when the file's one
    // search for them was not cut short (see `keywords_listed`); the
    // searches above then look here instead of in the text.
    std::vector<std::uint32_t> keywords;
    bool keywords_listed = false;
    // Which byte ended the text, when more than blanks and padding followed
    // it: 'N' for NUL, 'Z' for Ctrl-Z, 0 for none; warned of where the
    // file's lines end.
    char cut_before_text = 0;
};

// One line of the flat text: a range of a shared text, with the file and
// line it came from. A replaced or rewritten line has a text of its own.
struct ExpandedLine {
    SharedText owner;  // null when the line lies in the root text
    std::string_view text;
    std::size_t start = 0;
    std::size_t end = 0;
    SharedText file;
    std::uint32_t line = 0;
};

std::string_view expanded_line_text(const ExpandedLine& line);

// Paths the source depends on, ascending, in clean form.
using DependencySet = std::set<std::string, std::less<>>;

// The state of one expansion. Built by `new_include_expander`, stepped by
// `next_expanded_line`, consumed by `finish_include_expansion`.
struct IncludeExpander {
    const fs::FileSystem* files = nullptr;
    // The main source's directory, the options' directories, then INCDIR ones.
    std::vector<std::string> include_dirs;
    std::vector<PathMapping> path_map;
    std::vector<IncludeFrame> stack;
    IncludeBlockState blocks;
    SourceMap map;
    SharedText last_file;
    std::uint32_t last_line = 0;
    std::uint64_t flat_offset = 0;  // length of the flat text produced so far
    Diagnostics sink;
    // Resolved paths whose include was left to the pass driver; pending ones
    // move to settled at the next ordinary line.
    NameSet pending_deferred;
    NameSet settled_deferred;
    IncludeOnceSet include_once;
    DependencySet dependencies;
    IncludeScanFlags flags;
    // The decoded text of every resolved path entered so far, read once, and
    // the bytes of every later entry of one of them. Distinct files are
    // bounded by what is on disk; repeated entries are text the expansion
    // makes up, bounded like any other expanded text.
    NameMap<SharedText> entered_files;
    std::uint64_t repeated_bytes = 0;
    std::uint32_t repeated_entries = 0;
    // What repeated entries may add, set from the root text's size.
    std::uint64_t repeated_bytes_budget = 0;
    // Set by the include depth error and by the repeated-include budget: the
    // expansion ends there. Files that include each other more than once
    // would otherwise grow a tree that doubles with each of the allowed
    // levels, repeating the error at every leaf.
    bool stopped = false;
};

// What the text a source makes by expansion may reach: macro and repeat text
// in a pass, and repeated entries of already included files. It guards
// against runaway expansion, so it grows with the source: a fixed multiple
// of the source's bytes, never below 8 MiB, so that no honest source is
// refused for its length alone.
inline constexpr std::uint64_t expansion_budget_floor = 8u << 20;
inline constexpr std::uint64_t expansion_bytes_per_source_byte = 8;
constexpr std::uint64_t expansion_budget_for(std::uint64_t source_bytes) noexcept {
    // Sources are below 4 GiB, so the product cannot wrap.
    return std::max(expansion_budget_floor, source_bytes * expansion_bytes_per_source_byte);
}
// Repeated entries of already included files may add at most as many
// entries as one top-level macro expansion may make calls (tiny files cost
// their entries, not their bytes).
inline constexpr std::uint32_t repeated_include_entries = 65536;

// The root text must outlive the expander and the lines it yields.
IncludeExpander new_include_expander(const fs::FileSystem& files, std::string_view root_text,
                                     std::string_view root_name,
                                     std::span<const std::string> include_dirs,
                                     std::span<const PathMapping> path_map,
                                     const IncludeScanFlags& flags, Diagnostics sink,
                                     IncludeOnceSet include_once);

// The next line, or none when every file is finished. With `expand` false,
// include directives pass as read.
std::optional<ExpandedLine> next_expanded_line(IncludeExpander& expander, bool expand);

// The same, except that lines the expansion passes on as read may come
// several at once: the piece's text then spans whole lines, each but the
// last ended by one LF; `line` is the number of its first.
std::optional<ExpandedLine> next_expanded_lines(IncludeExpander& expander, bool expand);

// Pushes a file on the include stack, cut where the lexer ends its input.
// `owner` holds `text`, or is null for text the caller keeps alive.
void enter_include_file(IncludeExpander& expander, SharedText owner, std::string_view text,
                        std::string_view name);

struct FinishedExpansion {
    SourceMap map;
    Diagnostics sink;
    IncludeOnceSet include_once;
};

FinishedExpansion finish_include_expansion(IncludeExpander&& expander);

struct IncludeExpansion {
    std::string text;  // every line followed by one LF; empty when `text_is_source`
    SourceMap map;
    DependencySet dependencies;
    IncludeOnceSet include_once;  // absent unless some file held "opt inconce"
    // Only from `expand_source_includes`: the flat text is the source itself.
    bool text_is_source = false;
};

// Expands a source; problems go to `sink`, after what it already holds.
IncludeExpansion expand_includes(const fs::FileSystem& files, std::string_view source,
                                 std::string_view root_name,
                                 std::span<const std::string> include_dirs,
                                 std::span<const PathMapping> path_map,
                                 const IncludeScanFlags& flags, Diagnostics& sink);

// The same, without a copy of a source that expands to itself (no include
// followed, no line rewritten, every line ended by a lone LF): `text` then
// stays empty and `text_is_source` is set. Read the flat text with
// `expansion_text`.
IncludeExpansion expand_source_includes(const fs::FileSystem& files, std::string_view source,
                                        std::string_view root_name,
                                        std::span<const std::string> include_dirs,
                                        std::span<const PathMapping> path_map,
                                        const IncludeScanFlags& flags, Diagnostics& sink);

// The same, each piece of the flat text (as `next_expanded_lines` makes it)
// shown to `stop` as it is made: the expansion ends at the first piece it
// answers true for, and then none is returned. For a caller that must look
// at every included line before the assembly, and can then hand the whole
// expansion on instead of having it made twice.
std::optional<IncludeExpansion> expand_source_includes_unless(
    const fs::FileSystem& files, std::string_view source, std::string_view root_name,
    std::span<const std::string> include_dirs, std::span<const PathMapping> path_map,
    const IncludeScanFlags& flags, Diagnostics& sink,
    const std::function<bool(const ExpandedLine&)>& stop);

// An expansion of a source made before its assembly was asked for, with the
// sink it reported to (which began as a new sink of the assembly's levels):
// what `expand_source_includes` would give for the same source, file name,
// directories, path map and dialect.
struct PreparedIncludes {
    IncludeExpansion expansion;
    Diagnostics sink;
};

// The flat text of an expansion of `source`.
std::string_view expansion_text(const IncludeExpansion& expansion, std::string_view source);

// Whether some line of the text is "opt inconce" (any letter case).
bool has_include_once_option(std::string_view text);

// Whether a line, trimmed at its start, is a comment line for the include
// scan under the given switches.
bool is_scan_comment_line(std::string_view trimmed, const IncludeScanFlags& flags);

// The text that stands for a directive line: "*/" first when a block comment
// opened before it must be closed, then the prefix (labels) if any.
std::optional<std::string> close_comment_prefix(bool close_comment,
                                                std::optional<std::string_view> prefix);

} // namespace asm_core
