/*
 * Collects errors and warnings in a sink, holds back repeats once the list is long, and turns
 * records into text lines. A report takes its severity from the caller or from the sink's
 * per-category levels, raises the sink's error flags, and is then stored, dropped or counted as
 * suppressed. A sink starts by appending without hashing; a push that finds the list full builds
 * the key set, and from then on whether `keys` is empty decides which path a report takes.
 * Shifting, merging and trimming sinks must keep records, keys, counts and flags in step.
 * Formatting works out line and column from byte offsets when a record carries none.
 */
#include "asm-core/src/util/diagnostics.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// Rows are looked up by position, so a row must sit at the index equal to its category's number.
// The four braced levels belong to base verbosities 0 to 3, and the last number is the relaxed
// level: unknown-mnemonic is an error (2) at each base but a warning (1) when relaxed.
constexpr WarningCategoryInfo category_rows[] = {
    {WarningCategory::Internal, "internal", "internal encoder fault (not user-configurable)",
     {2, 2, 2, 2}, 2},
    {WarningCategory::CpuAvailability, "cpu-availability",
     "instruction or mode requires a higher CPU", {0, 1, 1, 2}, 1},
    {WarningCategory::EqurUnresolved, "equr-unresolved",
     "operand fell back: unresolved EQUR-aliased register", {0, 1, 1, 2}, 1},
    {WarningCategory::EaMode, "ea-mode", "effective-address mode not allowed for this operand",
     {0, 1, 1, 2}, 1},
    {WarningCategory::IllegalEa, "illegal-ea",
     "instruction cannot encode this effective-address mode (hard error)", {2, 2, 2, 2}, 2},
    {WarningCategory::SymbolRedef, "symbol-redef", "symbol or equate redefined", {2, 2, 2, 2},
     2},
    {WarningCategory::UndefinedEquate, "undefined-equate", "equate could not be resolved",
     {0, 1, 1, 2}, 1},
    {WarningCategory::UnknownMnemonic, "unknown-mnemonic",
     "unknown mnemonic, macro, or directive", {2, 2, 2, 2}, 1},
    {WarningCategory::NonstandardSize, "nonstandard-size",
     "non-standard or missing operation size", {0, 0, 1, 1}, 1},
    {WarningCategory::ParserHeuristic, "parser-heuristic", "parser compatibility heuristic",
     {0, 0, 1, 1}, 1},
    {WarningCategory::DirectiveIgnored, "directive-ignored",
     "dialect/compatibility directive note (GenST era gate, FAIL warn)", {0, 0, 1, 1}, 1},
    {WarningCategory::DirectiveDropped, "directive-dropped",
     "directive dropped with layout/data effect (unknown .dir, ignored ORG, \u2026)",
     {0, 1, 1, 2}, 1},
    {WarningCategory::ExprFallback, "expr-fallback",
     "sub-expression could not be evaluated (silent fallback)", {0, 1, 1, 2}, 0},
    {WarningCategory::ImplicitExtern, "implicit-extern",
     "symbol not declared in this file, taken as an external (a typo looks like this)",
     {0, 0, 1, 1}, 0},
    {WarningCategory::SyntaxError, "syntax-error", "lexer or parser syntax fault", {2, 2, 2, 2},
     2},
    {WarningCategory::FileIo, "file-io", "include or incbin file I/O failure", {2, 2, 2, 2}, 2},
    {WarningCategory::MacroError, "macro-error", "macro, REPT, IRP, or expansion limit fault",
     {2, 2, 2, 2}, 2},
    {WarningCategory::LayoutError, "layout-error", "section layout, ORG, or reservation fault",
     {2, 2, 2, 2}, 2},
    {WarningCategory::OperandError, "operand-error", "instruction arity or operand shape fault",
     {2, 2, 2, 2}, 2},
    {WarningCategory::ExprError, "expr-error", "expression could not be evaluated",
     {2, 2, 2, 2}, 2},
    {WarningCategory::ImmediateRange, "immediate-range", "immediate operand out of range",
     {2, 2, 2, 2}, 1},
    {WarningCategory::BranchRange, "branch-range",
     "branch displacement does not fit the requested branch size", {2, 2, 2, 2}, 2},
    {WarningCategory::BranchPromotion, "branch-promotion",
     "explicit short branch out of range promoted to word", {0, 1, 1, 1}, 1},
    {WarningCategory::PicReloc, "pic-reloc", "PIC-mode relocation not allowed", {2, 2, 2, 2},
     2},
    {WarningCategory::NumericLocalDialect, "numeric-local-dialect",
     "GAS-style numeric local in a dialect without numeric locals", {0, 1, 1, 2}, 1},
};

// CategoryLevels is sized by warning_category_count, and the loops below index it by row number,
// so a row too many would write past its end.
static_assert(std::size(category_rows) == warning_category_count);

// Evaluated at compile time by the assertion below. Two swapped rows would otherwise compile and
// give each category the other's name and levels.
constexpr bool category_rows_in_id_order() {
    for (std::size_t i = 0; i < std::size(category_rows); ++i) {
        if (static_cast<std::size_t>(category_rows[i].id) != i) return false;
    }
    return true;
}
static_assert(category_rows_in_id_order());

// SipHash with one compression round per block and three finalisation
// rounds, fed incrementally so the trailing 0xFF of a message key needs no
// copy of the message.
class SipHasher13 {
public:
    // The standard SipHash start constants. k0 goes into v0 and v2, k1 into v1 and v3.
    SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    // Splitting the input over several calls does not change the hash, because up to seven
    // leftover bytes wait in tail_. On a fresh hasher, 20 bytes run as eight through the tail,
    // eight as a direct block, and four left in the tail.
    void write(const std::uint8_t* bytes, std::size_t count) noexcept {
        length_ += count;
        while (count > 0) {
            // Little-endian packing: with three bytes already held, the next lands at bit 24. OR
            // is enough because the unused high bytes of tail_ are zero.
            tail_ |= static_cast<std::uint64_t>(*bytes) << (8 * tail_size_);
            ++bytes;
            --count;
            if (++tail_size_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_size_ = 0;
            }
            // Whole blocks straight from the input.
            while (tail_size_ == 0 && count >= 8) {
                std::uint64_t block = 0;
                // Runs from the last byte to the first so that bytes[0] ends up lowest, the same
                // order the tail uses.
                for (int i = 7; i >= 0; --i) block = (block << 8) | bytes[i];
                compress(block);
                bytes += 8;
                count -= 8;
            }
        }
    }

    // The last block holds the leftover bytes below and the total length modulo 256 in its top
    // byte, which is free because the tail has at most seven bytes. After ten bytes it carries two
    // data bytes and 0x0A on top. This changes the state, so a hasher yields one result.
    std::uint64_t finish() noexcept {
        compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    // b must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined.
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
        return (x << b) | (x >> (64 - b));
    }

    // The SipHash round. Each step feeds the next, so reordering lines changes the hashes.
    void round() noexcept {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }

    // The block enters v3 before the round and v0 after it; both halves are part of the algorithm.
    void compress(std::uint64_t block) noexcept {
        v3_ ^= block;
        round();
        v0_ ^= block;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    // Bytes above tail_size_ stay zero, which write() and finish() rely on.
    std::uint64_t tail_ = 0;
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;
};

bool is_symbol_redef_error(Severity severity, WarningCategory category) noexcept {
    return severity == Severity::Error && category == WarningCategory::SymbolRedef;
}

bool is_symbol_redef_error(const Diagnostic& record) noexcept {
    return is_symbol_redef_error(record.severity, record.category);
}

bool is_symbol_redef_error(const DiagnosticKey& key) noexcept {
    return is_symbol_redef_error(key.severity, key.category);
}

// Unsigned addition wraps, so a sum below `value` means overflow: 0xFFFFFFF0 + 0x20 wraps to 0x10
// and gives 0xFFFFFFFF instead.
std::uint32_t add_saturating(std::uint32_t value, std::uint32_t delta) noexcept {
    const std::uint32_t sum = value + delta;
    return sum < value ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// Raises flags and never lowers them. Callers run it before any duplicate check, so an error that
// ends up dropped or suppressed still marks the sink as failed.
void note_flags(Diagnostics& sink, Severity severity, WarningCategory category) noexcept {
    if (severity == Severity::Error) {
        sink.had_error = true;
        if (category == WarningCategory::SymbolRedef) sink.had_symbol_redef_error = true;
    }
}

void note_flags(Diagnostics& sink, const Diagnostic& record) noexcept {
    note_flags(sink, record.severity, record.category);
}

// Builds the key set from the stored records, dropping later repeats; the
// survivors keep their order.
void build_keys(Diagnostics& sink) {
    std::vector<Diagnostic> kept;
    kept.reserve(sink.records.size());
    for (Diagnostic& record : sink.records) {
        // The key is computed before the record is moved from. Dropping repeats can bring the list
        // back below the limit: 2000 records with 300 repeats leave 1700, so 300 more can still be
        // stored.
        if (sink.keys.insert(diagnostic_key(record)).second) kept.push_back(std::move(record));
    }
    sink.records = std::move(kept);
}

// Counts a diagnostic that could not be stored.
void count_suppressed(Diagnostics& sink, const DiagnosticKey& key) {
    // A suppressed report counts once, however often it comes back.
    if (sink.suppressed_keys.contains(key)) return;
    if (sink.suppressed_keys.size() < diagnostic_limit) {
        sink.suppressed_keys.insert(key);
        sink.max_suppressed_start = std::max(sink.max_suppressed_start, key.start);
        ++sink.suppressed_count;
        if (is_symbol_redef_error(key)) ++sink.suppressed_symbol_redef_errors;
        return;
    }
    // Past the key limit only diagnostics further on in the text are
    // counted, which keeps the count finite without remembering them.
    if (key.start > sink.max_suppressed_start) {
        sink.max_suppressed_start = key.start;
        // overflow_count is the share of suppressed_count that has no key behind it, so that
        // merging can carry it over separately.
        ++sink.overflow_count;
        ++sink.suppressed_count;
        if (is_symbol_redef_error(key)) ++sink.suppressed_symbol_redef_errors;
    }
}

// Takes over another sink's suppressed keys (already shifted by the caller).
void absorb_suppressed_key(Diagnostics& sink, const DiagnosticKey& key) {
    // Without the keys, a suppressed key that matches a stored record would be counted as missing
    // although the record is there. Building them also switches the sink to keyed pushes, even
    // below the limit.
    if (sink.keys.empty() && !sink.records.empty()) build_keys(sink);
    if (sink.keys.contains(key)) return;
    count_suppressed(sink, key);
}

// Stricter than the duplicate key in that file and end must match too, and the message is compared
// itself rather than by hash. Line, column and placed_in_file are left out.
bool same_record(const Diagnostic& a, const Diagnostic& b) noexcept {
    return a.start == b.start && a.end == b.end && a.severity == b.severity &&
           a.category == b.category && a.message == b.message && a.file == b.file;
}

// Line and col keep their default 0, which tells the formatter to derive the position from
// `start`.
Diagnostic make_record(Severity severity, WarningCategory category, std::string_view file,
                       std::uint32_t start, std::uint32_t end, std::string message) {
    Diagnostic record;
    record.file = std::string(file);
    record.message = std::move(message);
    record.start = start;
    record.end = end;
    record.severity = severity;
    record.category = category;
    return record;
}

// The severity a categorised report takes from the sink's levels: none at
// level 0, a warning at 1, an error at any other value.
std::optional<Severity> categorized_severity(const Diagnostics& sink,
                                             WarningCategory category) noexcept {
    const CategoryLevel level = sink.levels[category];
    if (level == category_off) return std::nullopt;
    return level == category_warning ? Severity::Warning : Severity::Error;
}

// Walks a text from its start to ever larger offsets, keeping the line and
// column reached: positions for offsets in increasing order cost one pass
// over the text in all. Characters are read as the shared UTF-8 rule reads
// them (an ill-formed piece is one character), so a line break after a
// broken lead byte is still seen.
class PositionWalker {
public:
    explicit PositionWalker(std::string_view text) noexcept : text_(text) {}

    // The position of `offset`; offsets must not decrease between calls.
    LineColumn advance_to(std::uint32_t offset) noexcept {
        // An offset beyond the text gives the position at its end.
        const std::size_t limit = std::min<std::size_t>(offset, text_.size());
        while (i_ < limit) {
            // Where char is signed, a byte of 0x80 or more would be negative and pass the ASCII
            // test below, hence the unsigned cast.
            const auto byte = static_cast<std::uint8_t>(text_[i_]);
            if (byte == '\n') {
                ++position_.line;
                position_.column = 1;
                ++i_;
                continue;
            }
            if (byte == '\r') {
                // CR LF is one break: the CR counts as a column, its LF breaks.
                if (i_ + 1 < text_.size() && text_[i_ + 1] == '\n') {
                    ++position_.column;
                } else {
                    ++position_.line;
                    position_.column = 1;
                }
                ++i_;
                continue;
            }
            ++position_.column;
            // Steps over a whole character, so an offset inside a multi-byte one gives the column
            // after it, and i_ may end up beyond `limit`.
            i_ += byte < 0x80 ? 1 : atari_text::utf8::decode_at(text_, i_).length;
        }
        return position_;
    }

private:
    // A view: the text must outlive the walker.
    std::string_view text_;
    std::size_t i_ = 0;
    LineColumn position_;
};

}  // namespace

std::string_view severity_name(Severity severity) noexcept {
    return severity == Severity::Error ? "error" : "warning";
}

std::span<const WarningCategoryInfo> warning_category_table() noexcept {
    return category_rows;
}

// No range check: `category` must be a declared value. The 255 that parse_warning_category returns
// for an unknown name must be filtered out before it is cast and passed here.
const WarningCategoryInfo& warning_category_info(WarningCategory category) noexcept {
    return category_rows[static_cast<std::size_t>(category)];
}

std::string_view warning_category_name(WarningCategory category) noexcept {
    return warning_category_info(category).name;
}

std::string_view warning_category_description(WarningCategory category) noexcept {
    return warning_category_info(category).description;
}

// The row index is the id because the rows are in id order: "ea-mode" matches row 3 and returns 3.
// The search starts at row 1 to leave out "internal", and case matters.
std::uint8_t parse_warning_category(std::string_view name) noexcept {
    for (std::size_t i = 1; i < std::size(category_rows); ++i) {
        if (category_rows[i].name == name) return static_cast<std::uint8_t>(i);
    }
    return unknown_warning_category;
}

namespace {

// The levels of each base verbosity, made at compile time: every sink starts
// from one, and a parser with its own sink is built for each expansion text.
constexpr std::array<CategoryLevels, 4> levels_by_base = [] {
    std::array<CategoryLevels, 4> all{};
    // Turns the table around, from levels per category to levels per verbosity. For
    // nonstandard-size (row 8, levels 0, 0, 1, 1), column 2 puts 1 into all[2].levels[8].
    for (std::size_t column = 0; column < all.size(); ++column) {
        for (std::size_t i = 0; i < std::size(category_rows); ++i) {
            all[column].levels[i] = category_rows[i].base_levels[column];
        }
    }
    return all;
}();

} // namespace

CategoryLevels category_levels_for(std::uint8_t base) noexcept {
    // A base of 5 wraps to 1 and so gives the default levels.
    return levels_by_base[base % levels_by_base.size()];
}

CategoryLevels default_category_levels() noexcept { return category_levels_for(1); }

CategoryLevels relaxed_category_levels() noexcept {
    CategoryLevels result;
    for (std::size_t i = 0; i < std::size(category_rows); ++i) {
        result.levels[i] = category_rows[i].relaxed;
    }
    return result;
}

// Mixes in the same fields that key equality compares, so equal keys hash alike. Severity sits
// from bit 40 and category from bit 48, where they do not overlap; the shift and the final
// multiplication then spread high and low bits into each other.
std::size_t DiagnosticKeyHash::operator()(const DiagnosticKey& key) const noexcept {
    std::uint64_t h = key.message_hash;
    h ^= (static_cast<std::uint64_t>(key.start) * 0x9E3779B97F4A7C15ULL);
    h ^= (static_cast<std::uint64_t>(key.severity) << 40) ^
         (static_cast<std::uint64_t>(key.category) << 48);
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ULL);
}

// Adds no terminator, so even with zero keys the result over a message's bytes is not its
// diagnostic_message_hash.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0,
                        std::uint64_t k1) noexcept {
    SipHasher13 hasher(k0, k1);
    hasher.write(bytes.data(), bytes.size());
    return hasher.finish();
}

namespace {

// Past the record limit every report is hashed, and a run that reaches the
// limit mostly repeats a few messages: each thread keeps the hashes of the
// last few short ones.
struct RecentMessageHashes {
    static constexpr std::size_t slots = 4;
    // Longest message, in bytes, that a slot can hold; longer ones are hashed on each call.
    static constexpr std::size_t longest = 120;
    std::array<std::array<char, longest>, slots> texts{};
    std::array<std::size_t, slots> lengths{};
    std::array<std::uint64_t, slots> hashes{};
    // Tells an unfilled slot from a cached empty message, as both have length 0.
    std::array<bool, slots> used{};
    std::size_t next = 0;
};

std::uint64_t hash_message(std::string_view message) noexcept {
    SipHasher13 hasher(0, 0);
    hasher.write(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    // For "abc" the hashed bytes are 61 62 63 FF, with a total length of 4.
    const std::uint8_t terminator = 0xFF;
    hasher.write(&terminator, 1);
    return hasher.finish();
}

}  // namespace

std::uint64_t diagnostic_message_hash(std::string_view message) noexcept {
    // This test also keeps the copy below within a slot's fixed array.
    if (message.size() > RecentMessageHashes::longest) {
        return hash_message(message);
    }
    // One cache per thread, so no lock is needed.
    thread_local RecentMessageHashes recent;
    for (std::size_t slot = 0; slot < RecentMessageHashes::slots; ++slot) {
        // The length has to match as well, because a slot can still hold the end of a longer
        // message it stored earlier.
        if (recent.used[slot] && recent.lengths[slot] == message.size() &&
            std::equal(message.begin(), message.end(), recent.texts[slot].begin())) {
            return recent.hashes[slot];
        }
    }
    const std::uint64_t hash = hash_message(message);
    const std::size_t slot = recent.next;
    // Slots are refilled in turn, and a hit does not change the order. Five short messages coming
    // round in rotation would therefore miss each time.
    recent.next = (slot + 1) % RecentMessageHashes::slots;
    std::copy(message.begin(), message.end(), recent.texts[slot].begin());
    recent.lengths[slot] = message.size();
    recent.hashes[slot] = hash;
    recent.used[slot] = true;
    return hash;
}

// report() builds the same key by hand before a record exists. The two must use the same fields,
// or repeats would slip past the check.
DiagnosticKey diagnostic_key(const Diagnostic& record) noexcept {
    return DiagnosticKey{record.start, record.severity, record.category,
                         diagnostic_message_hash(record.message)};
}

Diagnostics new_diagnostics(const CategoryLevels& levels) {
    Diagnostics sink;
    sink.levels = levels;
    return sink;
}

Diagnostics default_diagnostics() { return new_diagnostics(default_category_levels()); }

// Speaks for ByCategory reports. The other report levels produce a record even where the category
// is off.
bool reports_category(const Diagnostics& sink, WarningCategory category) noexcept {
    return sink.levels[category] != category_off;
}

namespace {

// Stores a record whose key the sink's keys lack, or counts it as suppressed
// once the list is full.
void push_unkept(Diagnostics& sink, Diagnostic record, const DiagnosticKey& key) {
    // There can be room even after keys have been built, since building them may have removed
    // repeats.
    if (sink.records.size() < diagnostic_limit) {
        // Key and record go in together: a non-empty key set must cover each stored record.
        sink.keys.insert(key);
        sink.records.push_back(std::move(record));
        return;
    }
    count_suppressed(sink, key);
}

} // namespace

// `first` is clamped, so an index past the end gives an empty range and false. Errors that were
// suppressed or dropped as repeats are not seen here; had_error covers those.
bool reported_error_since(const Diagnostics& sink, std::size_t first) {
    return std::ranges::any_of(
        std::span(sink.records).subspan(std::min(first, sink.records.size())),
        [](const Diagnostic& record) { return record.severity == Severity::Error; });
}

Diagnostic make_diagnostic(Severity severity, WarningCategory category, SourceSpan span,
                           std::string message) {
    return make_record(severity, category, span.file, span.start, span.end, std::move(message));
}

// With directive-ignored at its default level 0, ByCategory drops the report without raising a
// flag, while AtLeastWarning makes it a warning. At level 2 both make it an error.
void report(Diagnostics& sink, ReportLevel level, WarningCategory category, SourceSpan span,
            std::string_view message) {
    std::optional<Severity> severity;
    switch (level) {
        case ReportLevel::Error:
            severity = Severity::Error;
            break;
        case ReportLevel::Warning:
            severity = Severity::Warning;
            break;
        case ReportLevel::ByCategory:
            severity = categorized_severity(sink, category);
            break;
        case ReportLevel::AtLeastWarning:
            severity = categorized_severity(sink, category).value_or(Severity::Warning);
            break;
    }
    if (!severity)
        return;
    // push_diagnostic raises the flags itself and builds the keys if the list is full, so neither
    // is done here.
    if (sink.keys.empty()) {
        push_diagnostic(sink, make_diagnostic(*severity, category, span, std::string(message)));
        return;
    }
    // The sink keeps keys (its list reached the limit): the message is
    // hashed once, and a repeat only raises the flags, with no record built
    // for it. A self-calling macro refused at the nesting limit repeats one
    // report for every call.
    const DiagnosticKey key{span.start, *severity, category, diagnostic_message_hash(message)};
    // push_unkept does not touch the flags, and a repeat returns before reaching it, so they must
    // be raised here.
    note_flags(sink, *severity, category);
    if (sink.keys.contains(key))
        return;
    push_unkept(sink, make_diagnostic(*severity, category, span, std::string(message)), key);
}

void push_diagnostic(Diagnostics& sink, Diagnostic record) {
    // Comes first because each of the paths below may return.
    note_flags(sink, record);
    // The common case: no hashing until the list first reaches the limit.
    if (sink.records.size() < diagnostic_limit && sink.keys.empty()) {
        sink.records.push_back(std::move(record));
        return;
    }
    // Reached with no keys when the list is full: the 2001st push indexes the 2000 stored records,
    // then tests the new one. If they were all different, it is counted as suppressed unless it
    // repeats one of them; if repeats were removed, a new record is stored.
    if (sink.keys.empty()) build_keys(sink);
    const DiagnosticKey key = diagnostic_key(record);
    if (sink.keys.contains(key)) return;
    push_unkept(sink, std::move(record), key);
}

// `records` must not view the sink's own list, since a push can reallocate it during the loop.
void extend_diagnostics(Diagnostics& sink, std::span<const Diagnostic> records) {
    // Each record goes through the push rule, so a long list is held to the
    // limit as direct reports would be; below the limit a push is a plain
    // append.
    for (const Diagnostic& record : records) push_diagnostic(sink, record);
}

// `other` must be a different sink, because pushing changes the list being walked. Records go in
// before the suppressed keys, so that a key matching a record just stored is not counted as
// suppressed.
void extend_diagnostics_shifted(Diagnostics& sink, const Diagnostics& other,
                                std::uint32_t delta) {
    for (const Diagnostic& record : other.records) {
        Diagnostic copy = record;
        copy.start = add_saturating(copy.start, delta);
        copy.end = add_saturating(copy.end, delta);
        // Once the sink keeps keys, pushing drops every repeat by its key;
        // before that the stored records (fewer than the limit) are compared.
        const bool present = sink.keys.empty() &&
                             std::any_of(sink.records.begin(), sink.records.end(),
                                         [&](const Diagnostic& stored) {
                                             return same_record(stored, copy);
                                         });
        if (!present) push_diagnostic(sink, std::move(copy));
    }
    // Taken from the flags rather than the records, because the error behind a flag may have been
    // suppressed in `other`.
    sink.had_error = sink.had_error || other.had_error;
    sink.had_symbol_redef_error = sink.had_symbol_redef_error || other.had_symbol_redef_error;
    for (DiagnosticKey key : other.suppressed_keys) {
        key.start = add_saturating(key.start, delta);
        absorb_suppressed_key(sink, key);
    }
    // These reports left no keys, just a count and a furthest offset, so they are taken over all
    // together or not at all. With a furthest offset of 900 and a delta of 100, they count if the
    // sink's mark is below 1000, and the mark then becomes 1000. Offering the same sink again with
    // the same delta adds nothing.
    if (other.overflow_count > 0) {
        const std::uint32_t shifted = add_saturating(other.max_suppressed_start, delta);
        if (shifted > sink.max_suppressed_start) {
            sink.max_suppressed_start = shifted;
            sink.suppressed_count += other.overflow_count;
            sink.overflow_count += other.overflow_count;
        }
    }
}

void merge_diagnostics(Diagnostics& sink, Diagnostics&& other) {
    sink.had_error = sink.had_error || other.had_error;
    sink.had_symbol_redef_error = sink.had_symbol_redef_error || other.had_symbol_redef_error;
    // A local set, so that comparing by key does not switch a short sink to keyed pushes. It also
    // catches repeats within `other`.
    DiagnosticKeySet seen;
    seen.reserve(sink.records.size() + other.records.size());
    for (const Diagnostic& record : sink.records) seen.insert(diagnostic_key(record));
    for (Diagnostic& record : other.records) {
        if (!seen.insert(diagnostic_key(record)).second) continue;
        push_diagnostic(sink, std::move(record));
    }
    for (const DiagnosticKey& key : other.suppressed_keys) absorb_suppressed_key(sink, key);
    // The larger overflow count wins; the two are not added. With 3 here and 5 in `other`,
    // suppressed_count grows by 2 and overflow_count becomes 5.
    if (other.overflow_count > sink.overflow_count) {
        sink.suppressed_count += other.overflow_count - sink.overflow_count;
        sink.overflow_count = other.overflow_count;
    }
    sink.max_suppressed_start = std::max(sink.max_suppressed_start, other.max_suppressed_start);
    // The records were moved from, so `other` is left as an empty sink with default levels.
    other = Diagnostics{};
}

void retain_symbol_redefinitions(Diagnostics& sink) {
    std::erase_if(sink.records,
                  [](const Diagnostic& record) { return !is_symbol_redef_error(record); });
    // Trimmed along with the records so that the two still match. If nothing is left, the set is
    // empty again and the sink returns to appending without hashing.
    std::erase_if(sink.keys, [](const DiagnosticKey& key) { return !is_symbol_redef_error(key); });
    std::erase_if(sink.suppressed_keys,
                  [](const DiagnosticKey& key) { return !is_symbol_redef_error(key); });
    // Overflowed reports have no key that tells their category, so they cannot be sorted out and
    // are forgotten. The counts below are then rebuilt from the surviving keys.
    sink.overflow_count = 0;
    sink.suppressed_count = sink.suppressed_keys.size();
    sink.suppressed_symbol_redef_errors = sink.suppressed_keys.size();
    sink.max_suppressed_start = 0;
    for (const DiagnosticKey& key : sink.suppressed_keys) {
        sink.max_suppressed_start = std::max(sink.max_suppressed_start, key.start);
    }
    // Whatever survived is a symbol-redefinition error, so both flags have the same answer. They
    // can go back to false here.
    const bool any = !sink.records.empty() || !sink.suppressed_keys.empty();
    sink.had_error = any;
    sink.had_symbol_redef_error = any;
}

// Walks from the start of the text on each call; format_diagnostics avoids that for a batch.
LineColumn line_and_column(std::string_view text, std::uint32_t offset) noexcept {
    return PositionWalker(text).advance_to(offset);
}

namespace {

std::string format_diagnostic_at(const Diagnostic& record, LineColumn position) {
    return fmt::format("{}:{}:{}: {}: {}", record.file, position.line, position.column,
                       severity_name(record.severity), record.message);
}

}  // namespace

std::string format_diagnostic(const Diagnostic& record, std::string_view source_text) {
    LineColumn position{record.line, record.col};
    if (record.line == 0) position = line_and_column(source_text, record.start);
    return format_diagnostic_at(record, position);
}

std::vector<std::string> format_diagnostics(std::span<const Diagnostic> records,
                                            std::string_view source_text) {
    // The records without a line, by offset: one walk over the text finds
    // all their positions.
    std::vector<std::uint32_t> pending;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].line == 0) pending.push_back(i);
    }
    // The walker cannot go back, so the indices are sorted, not the records. Starts 40, 10, 25 are
    // visited as records 1, 2, 0, and each result is stored under its record's own index, which
    // keeps the output in input order.
    std::ranges::stable_sort(pending, {}, [&](std::uint32_t i) { return records[i].start; });
    // Entries of records that already have a line stay at the default 1:1 and are not used.
    std::vector<LineColumn> positions(records.size());
    PositionWalker counter(source_text);
    for (const std::uint32_t i : pending) positions[i] = counter.advance_to(records[i].start);
    std::vector<std::string> lines;
    lines.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Diagnostic& record = records[i];
        lines.push_back(format_diagnostic_at(record, record.line == 0 ? positions[i]
                                                            : LineColumn{record.line, record.col}));
    }
    return lines;
}

}  // namespace asm_core
