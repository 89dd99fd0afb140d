#pragma once

// The diagnostic sink of one 680x0 assembly: records, severities, the fixed
// catalogue of warning categories with their levels, the 2000-record limit
// with duplicate suppression, and the one-line text form of a record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace asm_core {

enum class Severity : std::uint8_t {
    Error = 0,
    Warning = 1,
};

// "error" or "warning".
std::string_view severity_name(Severity severity) noexcept;

// The numbering is shown to users (JSON report, language-server codes) and
// indexes CategoryLevels, so it is fixed.
enum class WarningCategory : std::uint8_t {
    Internal = 0,
    CpuAvailability = 1,
    EqurUnresolved = 2,
    EaMode = 3,
    IllegalEa = 4,
    SymbolRedef = 5,
    UndefinedEquate = 6,
    UnknownMnemonic = 7,
    NonstandardSize = 8,
    ParserHeuristic = 9,
    DirectiveIgnored = 10,
    DirectiveDropped = 11,
    ExprFallback = 12,
    ImplicitExtern = 13,
    SyntaxError = 14,
    FileIo = 15,
    MacroError = 16,
    LayoutError = 17,
    OperandError = 18,
    ExprError = 19,
    ImmediateRange = 20,
    BranchRange = 21,
    BranchPromotion = 22,
    PicReloc = 23,
    NumericLocalDialect = 24,
};

inline constexpr std::size_t warning_category_count = 25;

// What parse_warning_category answers for a name it does not know.
inline constexpr std::uint8_t unknown_warning_category = 255;

// Per-category level: 0 off (a categorised report is dropped), 1 warning,
// anything else error.
using CategoryLevel = std::uint8_t;
inline constexpr CategoryLevel category_off = 0;
inline constexpr CategoryLevel category_warning = 1;
inline constexpr CategoryLevel category_error = 2;

// One level byte per category, indexed by WarningCategory id.
struct CategoryLevels {
    std::array<CategoryLevel, warning_category_count> levels{};

    constexpr CategoryLevel& operator[](WarningCategory category) noexcept {
        return levels[static_cast<std::size_t>(category)];
    }
    constexpr CategoryLevel operator[](WarningCategory category) const noexcept {
        return levels[static_cast<std::size_t>(category)];
    }
    bool operator==(const CategoryLevels&) const = default;
};

// One row of the category catalogue.
struct WarningCategoryInfo {
    WarningCategory id;
    std::string_view name;         // what -W options and the JSON report use
    std::string_view description;  // UTF-8 catalogue text
    std::array<CategoryLevel, 4> base_levels;  // levels at --warn-level 0..3
    CategoryLevel relaxed;                     // the relaxed preset
};

// All 25 rows in id order ("internal" first).
std::span<const WarningCategoryInfo> warning_category_table() noexcept;
const WarningCategoryInfo& warning_category_info(WarningCategory category) noexcept;
std::string_view warning_category_name(WarningCategory category) noexcept;
std::string_view warning_category_description(WarningCategory category) noexcept;

// The id 1..24 whose name equals `name` exactly, else 255 ("internal"
// cannot be named by a user).
std::uint8_t parse_warning_category(std::string_view name) noexcept;

// Levels of a base verbosity; the base is taken modulo 4.
CategoryLevels category_levels_for(std::uint8_t base) noexcept;
// Levels of base verbosity 1.
CategoryLevels default_category_levels() noexcept;
// The fixed relaxed preset (no option selects it).
CategoryLevels relaxed_category_levels() noexcept;

struct Diagnostic {
    std::string file;
    std::string message;
    std::uint32_t start = 0;  // byte offset in the assembled (expanded) text
    std::uint32_t end = 0;
    std::uint32_t line = 0;   // 1-based; 0 = not known, derived from start
    std::uint32_t col = 0;    // 1-based, in characters; meaningful when line != 0
    Severity severity = Severity::Error;
    WarningCategory category = WarningCategory::Internal;
    // Set for a report whose offsets are not into the assembled text (one
    // made in a file the passes included): its file, line and column are
    // placed already and stay as they are.
    bool placed_in_file = false;

    bool operator==(const Diagnostic&) const = default;
};

// Identity used for duplicate suppression. File, end, line and column are
// not part of it; two messages that hash alike count as the same.
struct DiagnosticKey {
    std::uint32_t start = 0;
    Severity severity = Severity::Error;
    WarningCategory category = WarningCategory::Internal;
    std::uint64_t message_hash = 0;

    bool operator==(const DiagnosticKey&) const = default;
};

struct DiagnosticKeyHash {
    std::size_t operator()(const DiagnosticKey& key) const noexcept;
};

using DiagnosticKeySet = std::unordered_set<DiagnosticKey, DiagnosticKeyHash>;

// SipHash-1-3 (one compression round, three finalisation rounds) of `bytes`
// with the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0,
                        std::uint64_t k1) noexcept;

// SipHash-1-3 with zero keys over the message's bytes followed by one 0xFF.
std::uint64_t diagnostic_message_hash(std::string_view message) noexcept;

DiagnosticKey diagnostic_key(const Diagnostic& record) noexcept;

// Bounds both the records stored before duplicate suppression starts and the
// keys kept in `suppressed_keys`.
inline constexpr std::size_t diagnostic_limit = 2000;

// The sink of one assembly. A plain value: the pass driver copies it whole to
// snapshot and restore it between iterations of the passes.
struct Diagnostics {
    std::vector<Diagnostic> records;
    DiagnosticKeySet keys;             // empty until the limit is first reached
    DiagnosticKeySet suppressed_keys;  // at most diagnostic_limit keys
    std::uint64_t suppressed_count = 0;
    std::uint64_t overflow_count = 0;
    std::uint64_t suppressed_symbol_redef_errors = 0;
    std::uint32_t max_suppressed_start = 0;
    bool had_error = false;
    bool had_symbol_redef_error = false;
    // A sink made without levels behaves as default_diagnostics(), so that no
    // category is silently switched off.
    CategoryLevels levels = default_category_levels();
};

Diagnostics new_diagnostics(const CategoryLevels& levels);
Diagnostics default_diagnostics();

// Where a report points: the file and the byte offsets of its text.
struct SourceSpan {
    std::string_view file;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The level a report is made at. ByCategory takes the sink's level for the
// category (nothing at level off); AtLeastWarning does too but gives a
// warning where that level is off, for reports a user must see whatever the
// verbosity.
enum class ReportLevel : std::uint8_t {
    Error,
    Warning,
    ByCategory,
    AtLeastWarning,
};

// Whether the sink holds an error among its records from `first` on.
bool reported_error_since(const Diagnostics& sink, std::size_t first);

// A record with line and col 0; nothing is pushed.
Diagnostic make_diagnostic(Severity severity, WarningCategory category, SourceSpan span,
                           std::string message);

// Builds the record at `level` and pushes it, or drops it where the level
// says nothing is kept. The message is a view, copied only when kept, so
// that a report on a cold path builds no string in the hot function that
// makes it.
void report(Diagnostics& sink, ReportLevel level, WarningCategory category, SourceSpan span,
            std::string_view message);

// Whether a categorised report of `category` would be kept (its level is not
// off), so that a caller can skip building its message text.
bool reports_category(const Diagnostics& sink, WarningCategory category) noexcept;

// Offers one record: stored, dropped as a repeat or counted as suppressed.
void push_diagnostic(Diagnostics& sink, Diagnostic record);
// Offers copies of a list of records, each as push_diagnostic would.
void extend_diagnostics(Diagnostics& sink, std::span<const Diagnostic> records);
// Offers the records and suppressed keys of `other` with offsets moved by
// `delta` (saturating).
void extend_diagnostics_shifted(Diagnostics& sink, const Diagnostics& other,
                                std::uint32_t delta);
// Absorbs `other`.
void merge_diagnostics(Diagnostics& sink, Diagnostics&& other);
// Keeps only errors of category "symbol-redef".
void retain_symbol_redefinitions(Diagnostics& sink);

struct LineColumn {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    bool operator==(const LineColumn&) const = default;
};

// 1-based line and column (in characters) of a byte offset; CR LF, LF and a
// lone CR are each one line break.
LineColumn line_and_column(std::string_view text, std::uint32_t offset) noexcept;

// "file:line:col: severity: message", without a line end.
std::string format_diagnostic(const Diagnostic& record, std::string_view source_text);

// format_diagnostic of every record, in order. The positions of records
// without a line are found in one walk over the text, so a batch costs time
// linear in the text plus the records rather than a rescan per record.
std::vector<std::string> format_diagnostics(std::span<const Diagnostic> records,
                                            std::string_view source_text);

}  // namespace asm_core
