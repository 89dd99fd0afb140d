#pragma once

// Recognisers of the include forms of a source line: INCLUDE (also dotted
// or as "#include") and GET with their path, INCDIR with its directory, and
// the label scan that finds a directive written after labels.

#include <optional>
#include <string>
#include <string_view>

namespace asm_core {

struct IncludeDirective {
    std::string path;  // quotes removed, separators normalised
    bool hash_form = false;  // written "#include"
    bool get_form = false;   // the keyword was GET

    bool operator==(const IncludeDirective&) const = default;
};

struct IncludeLine {
    std::string path;
    bool hash_form = false;
    bool get_form = false;
    // The labels written before the directive, trailing blanks removed.
    std::optional<std::string> label_prefix;

    bool operator==(const IncludeLine&) const = default;
};

struct LabelScan {
    std::string_view label;  // with its colons
    std::string_view rest;   // what follows the label
};

// The first position at or after `from` whose byte is the ASCII letter `a`
// or `b` (given in lower case) in either case; the text's size when there is
// none. Looks at eight bytes at a time.
std::size_t find_either_letter(std::string_view text, std::size_t from, char a, char b) noexcept;

// The first position at or after `from` where the pair of bytes `a0` `a1`,
// or `b0` `b1`, starts, each byte compared with bit 5 set on both sides (so
// letters in either case); the text's size when there is none. Looks at
// sixty-four positions at a time where the processor can: a pair is far
// rarer in sources than either of its letters.
std::size_t find_either_pair(std::string_view text, std::size_t from, char a0, char a1, char b0,
                             char b1) noexcept;

// Whether "include" or "get" stands at `at`, where the search below finds
// the pair "in" or "ge" (in any letter case) and then looks closer.
bool is_include_keyword_at(std::string_view text, std::size_t at) noexcept;

// Where "include" or "get" first stands at or after `from`, in any letter
// case; the text's size when nowhere. No include form is written without one
// of them.
std::size_t find_include_keyword(std::string_view text, std::size_t from) noexcept;

// Whether "include" or "get" stands anywhere in the text: a line or text
// without either holds no include form. Nearly every line of a source is
// settled here.
bool mentions_include_keyword(std::string_view text) noexcept;

// Whether `word` (ASCII, letters in lower case) stands anywhere in the text,
// in any letter case. The search runs on the pair of bytes of the word that
// starts at `anchor` (or ends there, at its last byte), best the one rarest
// in sources.
bool contains_ignoring_ascii_case(std::string_view text, std::string_view word,
                                  std::size_t anchor) noexcept;

// A whole line: comment lines and IIF lines give none; the directive may
// stand after labels.
std::optional<IncludeLine> parse_include_line(std::string_view line, bool star_comments);

// The directive itself, at the start of `text`.
std::optional<IncludeDirective> parse_include_directive(std::string_view text);

// A label at the start of the text: a number followed by an optional '$' and
// a colon, or a name followed by a colon (a second one allowed) or a blank.
std::optional<LabelScan> scan_label_name(std::string_view text);

// The directory of an INCDIR line, as written.
std::optional<std::string_view> parse_incdir_line(std::string_view line, bool star_comments);

// Every separator becomes '/', and a run of separators one '/'.
std::string normalize_include_path(std::string_view text);

// Whether a path names an assembler source: it ends, in any letter case,
// with .s, .i, .asm, .inc, .mac or .defs.
bool is_source_include_path(std::string_view path) noexcept;

// Whether any line of the text yields an include.
bool has_include_directive(std::string_view text, bool star_comments);

} // namespace asm_core
