/*
 * Checks the diagnostics sink, its category levels, its message hash and the text form of its
 * records, with expected values written out by hand. Records enter through push_diagnostic or
 * report, or in bulk through the extend and merge calls, and the tests read the sink's public
 * fields directly. The sink works in two phases: below 2000 records it stores what it is pushed
 * and keeps no keys, and the first push after that builds the key set, removes repeats and starts
 * counting what no longer fits. The order of pushes therefore matters, and several tests spend one
 * extra push just to enter the second phase. Some tests also set counters or clear flags by hand
 * to isolate one effect.
 */
#include "asm-core/src/util/diagnostics.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace asm_core {
namespace {

constexpr auto W = Severity::Warning;
constexpr auto E = Severity::Error;

// An end of 0 stands for "one past start", so record("m7", 7) covers 7 to 8. A record that really
// ends at 0 cannot be built here. Line and column keep the defaults of Diagnostic, which the
// formatting tests rely on to have the position worked out from the text.
Diagnostic record(std::string message, std::uint32_t start, Severity severity = W,
                  WarningCategory category = WarningCategory::EaMode,
                  std::string file = "a.s", std::uint32_t end = 0) {
    Diagnostic d;
    d.file = std::move(file);
    d.message = std::move(message);
    d.start = start;
    d.end = end == 0 ? start + 1 : end;
    d.severity = severity;
    d.category = category;
    return d;
}

// A sink holding `count` distinct warnings, "m0" at 0 .. "m{count-1}".
Diagnostics filled_sink(std::size_t count) {
    Diagnostics sink = default_diagnostics();
    for (std::size_t i = 0; i < count; ++i) {
        // Number and start both differ from one record to the next, so no two share a key and
        // removing repeats never shrinks this list. With a count of 2000 the sink is full but
        // still has no keys; the next push builds them.
        push_diagnostic(sink, record(fmt::format("m{}", i), static_cast<std::uint32_t>(i)));
    }
    return sink;
}

// Keeps the stored order, so one comparison checks which records survived and in what sequence.
std::vector<std::string> messages(const Diagnostics& sink) {
    std::vector<std::string> out;
    for (const Diagnostic& d : sink.records) out.push_back(d.message);
    return out;
}

// --- catalogue ---------------------------------------------------------------

TEST(WarningCategories, CatalogueMatchesEveryRow) {
    // One expected category. The four levels belong to bases 0 to 3, and relaxed is a separate
    // table. A level of 0 turns the category off, 1 makes it a warning and 2 an error.
    struct Row {
        const char* name;
        const char* description;
        std::array<std::uint8_t, 4> levels;
        std::uint8_t relaxed;
    };
    // The position of a row is the numeric value of its category, so the order must follow the
    // enum. A category inserted in the middle moves every later row, and also the ids spelled out
    // in the name parsing test, where "symbol-redef" is 5 because it is the sixth row.
    const Row rows[] = {
        {"internal", "internal encoder fault (not user-configurable)", {2, 2, 2, 2}, 2},
        {"cpu-availability", "instruction or mode requires a higher CPU", {0, 1, 1, 2}, 1},
        {"equr-unresolved", "operand fell back: unresolved EQUR-aliased register", {0, 1, 1, 2}, 1},
        {"ea-mode", "effective-address mode not allowed for this operand", {0, 1, 1, 2}, 1},
        {"illegal-ea", "instruction cannot encode this effective-address mode (hard error)",
         {2, 2, 2, 2}, 2},
        {"symbol-redef", "symbol or equate redefined", {2, 2, 2, 2}, 2},
        {"undefined-equate", "equate could not be resolved", {0, 1, 1, 2}, 1},
        {"unknown-mnemonic", "unknown mnemonic, macro, or directive", {2, 2, 2, 2}, 1},
        {"nonstandard-size", "non-standard or missing operation size", {0, 0, 1, 1}, 1},
        {"parser-heuristic", "parser compatibility heuristic", {0, 0, 1, 1}, 1},
        {"directive-ignored", "dialect/compatibility directive note (GenST era gate, FAIL warn)",
         {0, 0, 1, 1}, 1},
        {"directive-dropped",
         "directive dropped with layout/data effect (unknown .dir, ignored ORG, \xE2\x80\xA6)",
         {0, 1, 1, 2}, 1},
        {"expr-fallback", "sub-expression could not be evaluated (silent fallback)", {0, 1, 1, 2}, 0},
        {"implicit-extern",
         "symbol not declared in this file, taken as an external (a typo looks like this)",
         {0, 0, 1, 1}, 0},
        {"syntax-error", "lexer or parser syntax fault", {2, 2, 2, 2}, 2},
        {"file-io", "include or incbin file I/O failure", {2, 2, 2, 2}, 2},
        {"macro-error", "macro, REPT, IRP, or expansion limit fault", {2, 2, 2, 2}, 2},
        {"layout-error", "section layout, ORG, or reservation fault", {2, 2, 2, 2}, 2},
        {"operand-error", "instruction arity or operand shape fault", {2, 2, 2, 2}, 2},
        {"expr-error", "expression could not be evaluated", {2, 2, 2, 2}, 2},
        {"immediate-range", "immediate operand out of range", {2, 2, 2, 2}, 1},
        {"branch-range", "branch displacement does not fit the requested branch size",
         {2, 2, 2, 2}, 2},
        {"branch-promotion", "explicit short branch out of range promoted to word", {0, 1, 1, 1}, 1},
        {"pic-reloc", "PIC-mode relocation not allowed", {2, 2, 2, 2}, 2},
        {"numeric-local-dialect", "GAS-style numeric local in a dialect without numeric locals",
         {0, 1, 1, 2}, 1},
    };
    // An ASSERT, because the loop below casts each row index to a category. With a different count
    // it would either leave categories unchecked or look up ids that do not exist.
    ASSERT_EQ(std::size(rows), warning_category_count);
    const CategoryLevels relaxed = relaxed_category_levels();
    for (std::size_t id = 0; id < std::size(rows); ++id) {
        SCOPED_TRACE(rows[id].name);
        const auto category = static_cast<WarningCategory>(id);
        EXPECT_EQ(warning_category_name(category), rows[id].name);
        EXPECT_EQ(warning_category_description(category), rows[id].description);
        for (std::uint8_t base = 0; base < 4; ++base) {
            // The unary plus promotes the 8-bit base to int, so a failure prints a digit instead
            // of a control character.
            EXPECT_EQ(category_levels_for(base)[category], rows[id].levels[base]) << "base " << +base;
        }
        // The relaxed levels match none of the four bases: "unknown-mnemonic" is 2 in each base
        // but 1 here, while "expr-fallback" is 1 in base 1 but 0 here.
        EXPECT_EQ(relaxed[category], rows[id].relaxed);
    }
}

// A base is taken modulo 4 and never rejected: 5 gives base 1, and 255 gives base 3, since 255 is
// 63 times 4 plus 3. A default-constructed sink must have the levels of base 1 too, not all
// categories off.
TEST(WarningCategories, LevelBasesWrapAndDefaultIsOne) {
    EXPECT_EQ(category_levels_for(4), category_levels_for(0));
    EXPECT_EQ(category_levels_for(5), category_levels_for(1));
    EXPECT_EQ(category_levels_for(255), category_levels_for(3));
    EXPECT_EQ(default_category_levels(), category_levels_for(1));
    EXPECT_EQ(default_diagnostics().levels, category_levels_for(1));
    EXPECT_EQ(Diagnostics{}.levels, category_levels_for(1));
}

// 255 is the answer for "no such category". It is also the answer for "internal", although that
// category exists as id 0, so its level cannot be reached by name. Matching is exact: other letter
// case, a trailing space, an underscore or a mere prefix all fail.
TEST(WarningCategories, ParseNamesExactlyAndNeverInternal) {
    struct Case {
        const char* text;
        std::uint8_t id;
    };
    const Case cases[] = {
        {"symbol-redef", 5},
        {"cpu-availability", 1},
        {"numeric-local-dialect", 24},
        {"internal", 255},
        {"Symbol-redef", 255},
        {"SYMBOL-REDEF", 255},
        {"symbol-redeF", 255},
        {"symbol-redef ", 255},
        {"symbol_redef", 255},
        {"symbol", 255},
        {"", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_warning_category(c.text), c.id);
    }
}

// --- message hash ------------------------------------------------------------

TEST(DiagnosticKey, MessageHashIsSipHash13OverMessageAndFF) {
    // Fixed results, so a change to the hash shows up even when diagnostic_message_hash and
    // siphash13 change together and still agree with each other. The empty message is not an empty
    // input: the one byte FF is still hashed.
    EXPECT_EQ(diagnostic_message_hash("abc"), 0xef09e0f4895a251dULL);
    EXPECT_EQ(diagnostic_message_hash(""), 0x30406ea523c53defULL);
    EXPECT_EQ(diagnostic_message_hash("symbol redefined: x"), 0x51dcd245fd3efbe1ULL);
}

// Uses nonzero keys, which the message hash never does. SipHash reads blocks of 8 bytes, so 15
// bytes make one block and a tail of 7, while 64 bytes make eight blocks and leave no tail.
TEST(DiagnosticKey, SipHashWithKeysAndLongInput) {
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(siphash13(std::span(bytes).first(15), k0, k1), 0xd320d86d2a519956ULL);
    EXPECT_EQ(siphash13(bytes, k0, k1), 0xf17997ec4b4a6065ULL);
}

TEST(DiagnosticKey, MessageHashAgreesWithOneShotAtEveryLength) {
    // The message hash is fed in two pieces; block boundaries must not matter.
    std::string message;
    // With the closing FF the hashed input runs from 1 to 20 bytes. Messages of 7 and 15
    // characters fill a block exactly with the FF, and those of 8 and 16 leave the FF alone in the
    // next one.
    for (std::size_t length = 0; length < 20; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(message.begin(), message.end());
        bytes.push_back(0xFF);
        EXPECT_EQ(diagnostic_message_hash(message), siphash13(bytes, 0, 0));
        // Grown after the check, so the first round covers the empty message.
        message.push_back(static_cast<char>('a' + length));
    }
}

// Two records count as the same diagnostic when start, severity, category and message hash agree.
// The first comparison varies everything outside the key at once; the four after it each change a
// single part of the key and must break the match.
TEST(DiagnosticKey, IgnoresFileEndLineAndColumn) {
    Diagnostic a = record("x", 10, E, WarningCategory::SyntaxError, "a.s", 12);
    Diagnostic b = record("x", 10, E, WarningCategory::SyntaxError, "b.s", 40);
    b.line = 7;
    b.col = 3;
    EXPECT_EQ(diagnostic_key(a), diagnostic_key(b));
    EXPECT_NE(diagnostic_key(a), diagnostic_key(record("x", 11, E, WarningCategory::SyntaxError)));
    EXPECT_NE(diagnostic_key(a), diagnostic_key(record("x", 10, W, WarningCategory::SyntaxError)));
    EXPECT_NE(diagnostic_key(a), diagnostic_key(record("x", 10, E, WarningCategory::ExprError)));
    EXPECT_NE(diagnostic_key(a), diagnostic_key(record("y", 10, E, WarningCategory::SyntaxError)));
}

// --- the sink and its limit --------------------------------------------------

TEST(DiagnosticSink, BelowTheLimitEverythingIsStoredWithoutKeys) {
    // Identical records are both kept here, since repeats are only looked for once the limit is
    // reached. Code that reads a small sink must expect duplicates.
    Diagnostics sink = default_diagnostics();
    push_diagnostic(sink, record("same", 3));
    push_diagnostic(sink, record("same", 3));
    EXPECT_EQ(sink.records.size(), 2u);
    EXPECT_TRUE(sink.keys.empty());
    EXPECT_FALSE(sink.had_error);
}

TEST(DiagnosticSink, TwoThousandAndFirstDistinctIsSuppressed) {
    Diagnostics sink = filled_sink(2000);
    ASSERT_EQ(sink.records.size(), 2000u);
    EXPECT_TRUE(sink.keys.empty());

    // This push finds 2000 records and no keys. It builds the keys of all stored records, finds no
    // repeat to remove and so no room, and puts the new key among the suppressed ones. The last
    // record is still "m1999": nothing stored is pushed out for a newcomer.
    push_diagnostic(sink, record("extra", 5000));
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.keys.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, 1u);
    EXPECT_EQ(sink.suppressed_keys.size(), 1u);
    EXPECT_EQ(sink.max_suppressed_start, 5000u);
    EXPECT_EQ(sink.records.back().message, "m1999");

    // Offered again, with another file and end: the same diagnostic.
    push_diagnostic(sink, record("extra", 5000, W, WarningCategory::EaMode, "other.s", 6000));
    // The count stays at 1 because the key is already among the suppressed ones; file and end play
    // no part in it.
    EXPECT_EQ(sink.suppressed_count, 1u);
    // A repeat of a stored record is dropped without counting.
    push_diagnostic(sink, record("m7", 7, W, WarningCategory::EaMode, "elsewhere.s", 99));
    EXPECT_EQ(sink.suppressed_count, 1u);
    EXPECT_EQ(sink.records.size(), 2000u);
}

TEST(DiagnosticSink, AtTheLimitRepeatsAreRemovedAndNewRecordsStoredAgain) {
    Diagnostics sink = default_diagnostics();
    // 2000 records of which 500 repeat earlier ones.
    for (std::uint32_t i = 0; i < 2000; ++i) {
        // Pushes 1500 to 1999 repeat numbers 0 to 499, so the sink is full with only 1500 distinct
        // records.
        const std::uint32_t n = i < 1500 ? i : i - 1500;
        push_diagnostic(sink, record(fmt::format("m{}", n), n));
    }
    ASSERT_EQ(sink.records.size(), 2000u);

    // The first push at the limit removes the 500 repeats before it decides about room. That
    // leaves 1500 records, and the new one makes 1501.
    push_diagnostic(sink, record("new0", 9000));
    ASSERT_EQ(sink.records.size(), 1501u);
    // The first copy of each repeated record is the one that stays, and the order does not change.
    for (std::uint32_t i = 0; i < 1500; ++i) {
        ASSERT_EQ(sink.records[i].message, fmt::format("m{}", i)) << i;
    }
    EXPECT_EQ(sink.records[1500].message, "new0");

    // A report into the sink that keeps keys is stored once, then dropped.
    for (int copy = 0; copy < 2; ++copy) {
        report(sink, ReportLevel::Warning, WarningCategory::EaMode, {"a.s", 9500, 9501},
               "reported");
    }
    ASSERT_EQ(sink.records.size(), 1502u);
    EXPECT_EQ(sink.records[1501], record("reported", 9500));

    // Adds new1 to new498, which are 498 records on top of 1502, so the sink is exactly full again
    // and nothing has been suppressed. Only the push after this loop is turned away.
    for (std::uint32_t i = 1; i < 499; ++i)
        push_diagnostic(sink, record(fmt::format("new{}", i), 9000 + i));
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, 0u);
    push_diagnostic(sink, record("one too many", 20000));
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, 1u);
}

TEST(DiagnosticSink, PastTwoThousandSuppressedKeysOnlyLaterStartsCount) {
    Diagnostics sink = filled_sink(2000);
    // Fills the suppressed keys as well, with 2000 distinct starts from 10000 to 11999.
    for (std::uint32_t i = 0; i < 2000; ++i) {
        push_diagnostic(sink, record(fmt::format("s{}", i), 10000 + i));
    }
    ASSERT_EQ(sink.suppressed_keys.size(), 2000u);
    ASSERT_EQ(sink.suppressed_count, 2000u);
    ASSERT_EQ(sink.max_suppressed_start, 11999u);

    // With 2000 suppressed keys held, no more are added, so an unknown key could be new or a
    // repeat. Only a start beyond the highest suppressed one is counted, and 11999 is not beyond
    // 11999.
    push_diagnostic(sink, record("not further on", 11999));
    EXPECT_EQ(sink.suppressed_count, 2000u);
    EXPECT_EQ(sink.overflow_count, 0u);

    // A start of 12000 passes the highest one, so it is counted without storing its key: the total
    // and the overflow each rise by one, the highest start moves on and the key set stays at 2000.
    // The error flag and the redefinition counter are kept up even here.
    push_diagnostic(sink, record("further on", 12000, E, WarningCategory::SymbolRedef));
    EXPECT_EQ(sink.suppressed_count, 2001u);
    EXPECT_EQ(sink.overflow_count, 1u);
    EXPECT_EQ(sink.max_suppressed_start, 12000u);
    EXPECT_EQ(sink.suppressed_symbol_redef_errors, 1u);
    EXPECT_EQ(sink.suppressed_keys.size(), 2000u);
    EXPECT_TRUE(sink.had_error);
}

TEST(DiagnosticSink, DroppedErrorsStillMarkTheSink) {
    const Diagnostic redef = record("x redefined", 4, E, WarningCategory::SymbolRedef);

    // Dropped as a repeat of a stored record.
    Diagnostics sink = filled_sink(1999);
    // Takes the last free place, so the next push is the one that has to build the keys.
    push_diagnostic(sink, redef);
    push_diagnostic(sink, record("fill", 5000));  // builds the key set
    // Both flags were set when the record was stored. Clearing them by hand proves that the
    // dropped repeat sets them again on its own.
    sink.had_error = false;
    sink.had_symbol_redef_error = false;
    push_diagnostic(sink, redef);
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_TRUE(sink.had_error);
    EXPECT_TRUE(sink.had_symbol_redef_error);

    // Counted as suppressed.
    Diagnostics full = filled_sink(2000);
    // The same error into a sink without a copy of it: no repeat this time, so besides setting
    // both flags it is counted as a suppressed redefinition.
    push_diagnostic(full, redef);
    EXPECT_TRUE(full.had_error);
    EXPECT_TRUE(full.had_symbol_redef_error);
    EXPECT_EQ(full.suppressed_symbol_redef_errors, 1u);

    // Another category sets only the error flag.
    Diagnostics other = default_diagnostics();
    report(other, ReportLevel::Error, WarningCategory::SyntaxError, {"a.s", 0, 1}, "bad");
    EXPECT_TRUE(other.had_error);
    EXPECT_FALSE(other.had_symbol_redef_error);
}

// Once the sink keeps keys, a report that repeats a kept one is dropped
// before a record is built for it: it still marks the sink, and a report
// that differs in any part of the key is stored.
TEST(DiagnosticSink, ReportsRepeatingAKeptRecordOnlyMarkTheSink) {
    Diagnostics sink = filled_sink(1999);
    report(sink, ReportLevel::Error, WarningCategory::SymbolRedef, {"a.s", 4, 9}, "x redefined");
    push_diagnostic(sink, record("fill", 5000));  // builds the key set
    ASSERT_FALSE(sink.keys.empty());
    ASSERT_EQ(sink.records.size(), 2000u);
    // Already 1 at this point, because the "fill" warning found the sink full.
    const std::uint64_t suppressed = sink.suppressed_count;
    sink.had_error = false;
    sink.had_symbol_redef_error = false;
    // Only the start, severity, category and message count: file and end
    // may differ.
    report(sink, ReportLevel::Error, WarningCategory::SymbolRedef, {"b.s", 4, 12}, "x redefined");
    report(sink, ReportLevel::Error, WarningCategory::SymbolRedef, {"a.s", 4, 9}, "x redefined");
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, suppressed);
    EXPECT_TRUE(sink.had_error);
    EXPECT_TRUE(sink.had_symbol_redef_error);

    // The sink is full: a report that is no repeat is counted as suppressed.
    struct Case {
        WarningCategory category;
        std::uint32_t start;
        std::string message;
    };
    // Each entry differs from the kept error in exactly one part of the key: category, start or
    // message. Severity is the same throughout.
    const Case differing[] = {
        {WarningCategory::SyntaxError, 4, "x redefined"},
        {WarningCategory::SymbolRedef, 5, "x redefined"},
        {WarningCategory::SymbolRedef, 4, "y redefined"},
    };
    for (const Case& entry : differing) {
        SCOPED_TRACE(entry.message);
        // A fresh copy for each case, so every count starts from the same value. The copy takes
        // over the redefinition flag set by the repeats above, which has to be cleared before the
        // last check can tell the categories apart.
        Diagnostics full = sink;
        full.had_symbol_redef_error = false;
        report(full, ReportLevel::Error, entry.category, {"a.s", entry.start, entry.start + 1},
               entry.message);
        EXPECT_EQ(full.suppressed_count, suppressed + 1);
        EXPECT_EQ(full.had_symbol_redef_error, entry.category == WarningCategory::SymbolRedef);
    }
}

TEST(DiagnosticSink, CategorizedReportsFollowTheLevels) {
    CategoryLevels levels = default_category_levels();
    levels[WarningCategory::EaMode] = 0;
    levels[WarningCategory::ExprFallback] = 1;
    levels[WarningCategory::ParserHeuristic] = 2;
    levels[WarningCategory::BranchPromotion] = 7;  // anything above 1 is an error
    Diagnostics sink = new_diagnostics(levels);

    // A category that is off leaves no trace at all: no record, no flag and no key.
    report(sink, ReportLevel::ByCategory, WarningCategory::EaMode, {"a.s", 1, 2}, "dropped");
    report(sink, ReportLevel::ByCategory, WarningCategory::EaMode, {"a.s", 1, 2}, "dropped too");
    EXPECT_TRUE(sink.records.empty());
    EXPECT_FALSE(sink.had_error);
    EXPECT_FALSE(sink.had_symbol_redef_error);
    EXPECT_TRUE(sink.keys.empty());

    report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback, {"a.s", 1, 2}, "w");
    report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic, {"a.s", 3, 4}, "e");
    report(sink, ReportLevel::ByCategory, WarningCategory::BranchPromotion, {"b.s", 5, 6}, "e7");
    // Only the last three reports are stored. Levels 2 and 7 both come out as errors, so a level
    // need not be one of the named values.
    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_EQ(sink.records[0].severity, W);
    EXPECT_EQ(sink.records[1].severity, E);
    EXPECT_EQ(sink.records[2].severity, E);
    EXPECT_EQ(sink.records[2].file, "b.s");
    EXPECT_EQ(sink.records[2].start, 5u);
    EXPECT_EQ(sink.records[2].end, 6u);
    EXPECT_EQ(sink.records[2].category, WarningCategory::BranchPromotion);
    EXPECT_TRUE(sink.had_error);
}

// Each level against a category that is off, at warning level and at error
// level: the severity kept, or none.
TEST(DiagnosticSink, ReportLevelChoosesTheSeverity) {
    constexpr std::optional<Severity> none;
    struct Case {
        ReportLevel level;
        CategoryLevel category_level;
        std::optional<Severity> kept;
    };
    // Error and Warning ignore the category's level, even when it is off. ByCategory follows it
    // fully, and AtLeastWarning follows it too but treats off as a warning, so such a report
    // cannot be silenced.
    const Case cases[] = {
        {ReportLevel::Error, category_off, E},
        {ReportLevel::Error, category_warning, E},
        {ReportLevel::Warning, category_off, W},
        {ReportLevel::Warning, category_error, W},
        {ReportLevel::ByCategory, category_off, none},
        {ReportLevel::ByCategory, category_warning, W},
        {ReportLevel::ByCategory, category_error, E},
        {ReportLevel::AtLeastWarning, category_off, W},
        {ReportLevel::AtLeastWarning, category_warning, W},
        {ReportLevel::AtLeastWarning, category_error, E},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(fmt::format("level {} at category level {}", static_cast<int>(entry.level),
                                 entry.category_level));
        CategoryLevels levels = default_category_levels();
        levels[WarningCategory::EaMode] = entry.category_level;
        Diagnostics sink = new_diagnostics(levels);
        report(sink, entry.level, WarningCategory::EaMode, {"b.s", 5, 6}, "m");
        if (!entry.kept) {
            EXPECT_TRUE(sink.records.empty());
            EXPECT_FALSE(sink.had_error);
            continue;
        }
        ASSERT_EQ(sink.records.size(), 1u);
        // The two zeros are line and column, which a report leaves unset. Comparing whole records
        // also catches a field that was filled from the wrong argument.
        EXPECT_EQ(sink.records[0],
                  (Diagnostic{"b.s", "m", 5, 6, 0, 0, *entry.kept, WarningCategory::EaMode}));
        EXPECT_EQ(sink.had_error, *entry.kept == E);
    }
}

TEST(DiagnosticSink, BuildersFillTheRecord) {
    const Diagnostic w =
        make_diagnostic(Severity::Warning, WarningCategory::FileIo, {"f.s", 3, 9}, "msg");
    EXPECT_EQ(w, (Diagnostic{"f.s", "msg", 3, 9, 0, 0, W, WarningCategory::FileIo}));
    const Diagnostic e =
        make_diagnostic(Severity::Error, WarningCategory::ExprError, {"f.s", 1, 2}, "m");
    EXPECT_EQ(e, (Diagnostic{"f.s", "m", 1, 2, 0, 0, E, WarningCategory::ExprError}));
    // The empty range 0 to 0 must come through unchanged. The expected value is spelled out
    // because record() would turn an end of 0 into 1.
    const Diagnostic i =
        make_diagnostic(Severity::Error, WarningCategory::Internal, {"f.s", 0, 0}, "writer failed");
    EXPECT_EQ(i, (Diagnostic{"f.s", "writer failed", 0, 0, 0, 0, E, WarningCategory::Internal}));
}

// A handed-over list is held to the limit exactly as the same reports pushed
// one by one would be.
TEST(DiagnosticSink, ExtendHoldsTheLimitAsDirectPushesWould) {
    std::vector<Diagnostic> list;
    // The numbers run from 0 to 2049 and then repeat 0 to 49. The first 2000 are stored, the next
    // 50 are suppressed and the last 50 are dropped as repeats, which gives the 50 checked below.
    for (std::uint32_t i = 0; i < 2100; ++i) list.push_back(record(fmt::format("m{}", i % 2050), i % 2050));
    // Makes one record a redefinition error and its later repeat identical, so that the two still
    // share a key and the flags have something to carry over.
    list[0] = record("m0", 0, E, WarningCategory::SymbolRedef);
    list[2050] = list[0];
    Diagnostics extended = default_diagnostics();
    extend_diagnostics(extended, list);
    Diagnostics pushed = default_diagnostics();
    for (const Diagnostic& d : list) push_diagnostic(pushed, d);
    EXPECT_EQ(list.size(), 2100u);  // the caller keeps its list
    EXPECT_EQ(extended.records, pushed.records);
    EXPECT_EQ(extended.records.size(), 2000u);
    EXPECT_EQ(extended.suppressed_count, 50u);
    EXPECT_EQ(extended.suppressed_count, pushed.suppressed_count);
    EXPECT_TRUE(extended.had_error);
    EXPECT_TRUE(extended.had_symbol_redef_error);

    // A source with 100,000 errors handed over at once keeps 2000 records.
    std::vector<Diagnostic> flood;
    // The message is the same throughout but the starts differ, so none is a repeat. After 2000
    // records and 2000 suppressed keys, the remaining 96000 still count because each start lies
    // beyond the one before: 2000 and 96000 make 98000.
    for (std::uint32_t i = 0; i < 100000; ++i) flood.push_back(record("syntax error", i));
    Diagnostics sink = default_diagnostics();
    extend_diagnostics(sink, flood);
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.suppressed_keys.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, 98000u);
}

TEST(DiagnosticSink, ExtendShiftedMovesOffsetsAndSkipsExactCopies) {
    Diagnostics sink = default_diagnostics();
    push_diagnostic(sink, record("kept", 110, W, WarningCategory::EaMode, "a.s", 115));

    Diagnostics slice = default_diagnostics();
    push_diagnostic(slice, record("kept", 10, W, WarningCategory::EaMode, "a.s", 15));    // exact copy
    push_diagnostic(slice, record("kept", 10, W, WarningCategory::EaMode, "b.s", 15));    // other file
    push_diagnostic(slice, record("near end", 0xFFFFFFF0u, E, WarningCategory::SyntaxError, "a.s",
                                  0xFFFFFFFFu));
    // Below the limit the shifted records are compared whole, not by key. The first one moves from
    // 10 and 15 to 110 and 115 and equals the stored record, so it is skipped; the second differs
    // only in its file and is kept.
    extend_diagnostics_shifted(sink, slice, 100);

    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_EQ(sink.records[1].file, "b.s");
    EXPECT_EQ(sink.records[1].start, 110u);
    EXPECT_EQ(sink.records[1].end, 115u);
    // Adding 100 to the start would pass the largest 32-bit value. It stops at the maximum instead
    // of wrapping round to a small offset near the top of the source.
    EXPECT_EQ(sink.records[2].start, 0xFFFFFFFFu);  // saturated
    EXPECT_EQ(sink.records[2].end, 0xFFFFFFFFu);
    EXPECT_TRUE(sink.had_error);
    EXPECT_EQ(slice.records.size(), 3u);  // borrowed, not consumed
}

TEST(DiagnosticSink, ExtendShiftedTakesOverSuppressedKeysAndOverflow) {
    Diagnostics slice = filled_sink(2000);
    push_diagnostic(slice, record("s", 50));
    ASSERT_EQ(slice.suppressed_count, 1u);
    // Set by hand to get an overflow without first filling 2000 suppressed keys. The slice's
    // suppressed_count stays at 1 and does not include these three.
    slice.overflow_count = 3;
    slice.max_suppressed_start = 60;

    Diagnostics sink = default_diagnostics();
    push_diagnostic(sink, record("own", 1));
    extend_diagnostics_shifted(sink, slice, 1000);
    // The 2000 records are shifted: "own" plus 1999 of them are stored, one
    // is suppressed, then the slice's suppressed key (start 1050) counts.
    EXPECT_EQ(sink.records.size(), 2000u);
    // A suppressed key is shifted like a record: its start goes from 50 to 1050, while the message
    // hash stays the same.
    EXPECT_TRUE(sink.suppressed_keys.contains(
        DiagnosticKey{1050, W, WarningCategory::EaMode, diagnostic_message_hash("s")}));
    // The slice's overflow (highest start 1060) is not beyond 2999: not counted.
    EXPECT_EQ(sink.max_suppressed_start, 2999u);  // "m1999" at 1999 + 1000
    EXPECT_EQ(sink.suppressed_count, 2u);
    EXPECT_EQ(sink.overflow_count, 0u);

    // Into an empty sink all 2000 records fit; the suppressed key counts, and
    // the overflow, now beyond it (5060 > 5050), is taken over.
    Diagnostics far = default_diagnostics();
    extend_diagnostics_shifted(far, slice, 5000);
    EXPECT_EQ(far.records.size(), 2000u);
    EXPECT_EQ(far.max_suppressed_start, 5060u);
    // One for the suppressed key and three for the overflow.
    EXPECT_EQ(far.suppressed_count, 1u + 3u);
    EXPECT_EQ(far.overflow_count, 3u);

    Diagnostics empty_sink = default_diagnostics();
    Diagnostics overflow_only = default_diagnostics();
    overflow_only.overflow_count = 4;
    overflow_only.max_suppressed_start = 10;
    // An overflow must be carried over even when the slice holds no records and no keys. Its
    // highest start moves from 10 to 15, which lies beyond the 0 of an empty sink, so all four are
    // counted.
    extend_diagnostics_shifted(empty_sink, overflow_only, 5);
    EXPECT_EQ(empty_sink.max_suppressed_start, 15u);
    EXPECT_EQ(empty_sink.suppressed_count, 4u);
    EXPECT_EQ(empty_sink.overflow_count, 4u);
}

// A sink at its limit drops repeats by key, without comparing the offered
// record with every stored one: many small extends stay linear.
TEST(DiagnosticSink, ExtendShiftedIntoAFullSinkDropsRepeats) {
    Diagnostics sink = filled_sink(2000);
    push_diagnostic(sink, record("over", 5000));
    ASSERT_EQ(sink.suppressed_count, 1u);
    Diagnostics slice = default_diagnostics();
    push_diagnostic(slice, record("m7", 2));                                       // stored copy
    push_diagnostic(slice, record("m8", 3, W, WarningCategory::EaMode, "b.s", 9));  // same key
    push_diagnostic(slice, record("new", 4));
    // The shift of 5 turns starts 2 and 3 into 7 and 8, the places of the stored "m7" and "m8".
    // The second differs in file and end, but at the limit only the key decides, so both are
    // dropped.
    extend_diagnostics_shifted(sink, slice, 5);
    EXPECT_EQ(sink.records.size(), 2000u);
    EXPECT_EQ(sink.suppressed_count, 2u);  // only "new" is counted
}

// GoogleTest skips tests with the DISABLED_ prefix unless told to run them too. Every start here
// is different, so after the first 2000 rounds each call goes through the path of a full sink. It
// prints a time and asserts nothing.
TEST(DiagnosticSink, DISABLED_ExtendShiftedBenchmark) {
    Diagnostics sink = default_diagnostics();
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 100000; ++i) {
        Diagnostics one = default_diagnostics();
        push_diagnostic(one, record("string expression error", 0));
        extend_diagnostics_shifted(sink, one, i * 7);
    }
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("100000 one-record shifted extends into a sink at its limit: %.1f ms\n", elapsed.count());
}

TEST(DiagnosticSink, MergeDropsRepeatsAndTakesOverCounters) {
    Diagnostics sink = default_diagnostics();
    push_diagnostic(sink, record("a", 1));
    push_diagnostic(sink, record("b", 2));

    Diagnostics other = default_diagnostics();
    // Dropped although the sink is far below its limit and the files differ: a merge compares by
    // key from the start, unlike the shifted extend, which compares whole records there.
    push_diagnostic(other, record("b", 2, W, WarningCategory::EaMode, "elsewhere.s"));  // repeat by key
    push_diagnostic(other, record("c", 3, E, WarningCategory::SymbolRedef));
    // The other sink is below its limit and stores both copies, so the merge has to remove repeats
    // within its input as well.
    push_diagnostic(other, record("c", 3, E, WarningCategory::SymbolRedef));  // repeat in other
    // The hash 1234 belongs to no message in this test; the merge only needs a key that it has not
    // seen.
    other.suppressed_keys.insert(DiagnosticKey{77, W, WarningCategory::EaMode, 1234});
    other.suppressed_count = 1;
    other.overflow_count = 5;
    other.max_suppressed_start = 77;

    merge_diagnostics(sink, std::move(other));
    EXPECT_EQ(messages(sink), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(sink.had_error);
    EXPECT_TRUE(sink.had_symbol_redef_error);
    // One suppressed key, plus the overflow difference.
    EXPECT_EQ(sink.suppressed_count, 1u + 5u);
    EXPECT_EQ(sink.overflow_count, 5u);
    EXPECT_EQ(sink.max_suppressed_start, 77u);
}

TEST(DiagnosticSink, MergeSkipsSuppressedKeysThatAreStored) {
    Diagnostics sink = filled_sink(2000);
    push_diagnostic(sink, record("over", 9000));  // builds keys, suppresses
    Diagnostics other = default_diagnostics();
    // These keys go in without touching other's suppressed_count, which stays 0. The total of 2
    // therefore comes from looking at each key: one already counted in the sink, plus "fresh".
    other.suppressed_keys.insert(diagnostic_key(record("m5", 5)));    // stored in sink
    other.suppressed_keys.insert(diagnostic_key(record("over", 9000)));  // already counted
    other.suppressed_keys.insert(diagnostic_key(record("fresh", 9500)));
    merge_diagnostics(sink, std::move(other));
    EXPECT_EQ(sink.suppressed_count, 2u);
    EXPECT_EQ(sink.max_suppressed_start, 9500u);
}

TEST(DiagnosticSink, RetainSymbolRedefinitions) {
    // Leaves room for exactly two more records, so both forms of "x redefined" are stored and the
    // four pushes after them are suppressed.
    Diagnostics sink = filled_sink(1998);
    push_diagnostic(sink, record("x redefined", 3000, E, WarningCategory::SymbolRedef));
    push_diagnostic(sink, record("x redefined", 3000, W, WarningCategory::SymbolRedef));
    push_diagnostic(sink, record("syntax", 3001, E, WarningCategory::SyntaxError));
    push_diagnostic(sink, record("y redefined", 3500, E, WarningCategory::SymbolRedef));  // suppressed
    push_diagnostic(sink, record("z redefined", 3400, E, WarningCategory::SymbolRedef));  // suppressed
    push_diagnostic(sink, record("late warning", 9000));                                   // suppressed
    sink.overflow_count = 9;

    // Keeps only errors of the redefinition category, among records and suppressed keys alike. The
    // warning with the same text and start goes, and so do the syntax error and the late warning,
    // which leaves one record and the keys of "y" and "z".
    retain_symbol_redefinitions(sink);
    EXPECT_EQ(messages(sink), (std::vector<std::string>{"x redefined"}));
    EXPECT_EQ(sink.keys.size(), 1u);
    EXPECT_EQ(sink.suppressed_keys.size(), 2u);
    EXPECT_EQ(sink.suppressed_count, 2u);
    EXPECT_EQ(sink.suppressed_symbol_redef_errors, 2u);
    // Overflowed diagnostics have no keys, so nothing could tell which of them were redefinitions;
    // their count is dropped as a whole.
    EXPECT_EQ(sink.overflow_count, 0u);
    // Worked out again from the two keys that remain. It was 9000 because of the late warning, and
    // "y" at 3500 is now the highest.
    EXPECT_EQ(sink.max_suppressed_start, 3500u);
    EXPECT_TRUE(sink.had_error);
    EXPECT_TRUE(sink.had_symbol_redef_error);

    // With no redefinition to keep, the error flag is cleared too, so earlier errors of other
    // categories no longer mark the sink.
    Diagnostics clean = default_diagnostics();
    report(clean, ReportLevel::Error, WarningCategory::SyntaxError, {"a.s", 0, 1}, "bad");
    retain_symbol_redefinitions(clean);
    EXPECT_TRUE(clean.records.empty());
    EXPECT_FALSE(clean.had_error);
    EXPECT_FALSE(clean.had_symbol_redef_error);
}

// --- text form -----------------------------------------------------------------

TEST(LineAndColumn, BreaksAndCharacters) {
    struct Case {
        std::string_view text;
        std::uint32_t offset;
        LineColumn expected;
    };
    const Case cases[] = {
        {"", 0, {1, 1}},
        {"abc", 0, {1, 1}},
        {"abc", 99, {1, 4}},           // past the end: after the last character
        {"a\r\nb", 3, {2, 1}},         // CR LF is one break
        {"a\r\nb", 2, {1, 3}},         // the CR of CR LF counts as a column
        {"a\rb", 2, {2, 1}},           // a lone CR breaks
        {"a\nb", 2, {2, 1}},
        {"a\n\nb", 3, {3, 1}},
        {"\tx", 1, {1, 2}},            // a tab is one column
        {"\xC3\xA9x", 2, {1, 2}},      // two-byte character, one column
        {"\xC3\xA9x", 3, {1, 3}},
        {"\xC3\xA9x", 1, {1, 2}},      // offset inside a character counts it
        {"\xE2\x80\xA6\n\xF0\x9F\x98\x80y", 8, {2, 2}},
        // Malformed UTF-8: a broken sequence is one character and never
        // swallows the line break after it; a stray continuation byte is one.
        {"\xE2\n\x80x", 4, {2, 3}},
        {"\xF0\x9F\nx", 4, {2, 2}},
        // Ill-formed pieces are read as every other reader of UTF-8 reads
        // them: an overlong form is two characters, a cut-off one is one.
        {"\xC0\xA0x", 2, {1, 3}},
        {"\xE0\x80\xA0x", 3, {1, 4}},
        {"\xE2\x80x", 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " in \"" << c.text << "\"");
        EXPECT_EQ(line_and_column(c.text, c.offset), c.expected);
    }
}

TEST(FormatDiagnostic, DerivesOrUsesStoredPosition) {
    Diagnostic d = record("undefined symbol", 6, E, WarningCategory::ExprError, "src/main.s");
    EXPECT_EQ(format_diagnostic(d, "nop\r\n  bra x\n"), "src/main.s:2:2: error: undefined symbol");
    EXPECT_EQ(format_diagnostic(d, ""), "src/main.s:1:1: error: undefined symbol");

    d.severity = W;
    // A stored line other than 0 switches to the stored position, and the source text is no longer
    // used. The column does not take part in that choice.
    d.line = 12;
    d.col = 0;  // a stored column of 0 prints as 0
    EXPECT_EQ(format_diagnostic(d, "ignored"), "src/main.s:12:0: warning: undefined symbol");
}

// A batch gives exactly the lines of formatting each record on its own,
// whatever the order of the records and wherever their offsets fall.
TEST(FormatDiagnostic, ABatchMatchesOneByOne) {
    const std::string text = "nop\r\n  bra \xC3\xA9x\n\xE2\x80\xA6\rend";
    std::vector<Diagnostic> records;
    // Out of order on purpose, with 4 given twice. The text is 22 bytes long, so 30 and 100 lie
    // past its end, and 12 falls inside the two-byte character.
    for (std::uint32_t offset : {30u, 4u, 0u, 13u, 9u, 4u, 100u, 12u, 18u}) {
        records.push_back(record(fmt::format("at {}", offset), offset, E,
                                 WarningCategory::SyntaxError, "b.s"));
    }
    // A stored position in the middle of the batch must not disturb the positions worked out for
    // the records around it.
    records[3].line = 40;
    records[3].col = 7;
    const std::vector<std::string> lines = format_diagnostics(records, text);
    ASSERT_EQ(lines.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i], format_diagnostic(records[i], text));
    }
    EXPECT_EQ(lines[1], "b.s:1:5: error: at 4");
    EXPECT_EQ(lines[3], "b.s:40:7: error: at 13");
    EXPECT_TRUE(format_diagnostics({}, text).empty());
}

// Formatting 2000 records without line numbers on a 100,000-line source.
TEST(FormatDiagnostic, DISABLED_BenchmarkABatchOnALargeSource) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += fmt::format("label{}:\tmove.l d0,d1 ; line {}\n", i, i);
    std::vector<Diagnostic> records;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        // The step runs past the end of the text several times, so the offsets are spread over the
        // whole source and do not arrive sorted.
        const auto offset = static_cast<std::uint32_t>((i * 7919ull) % text.size());
        records.push_back(record("syntax error", offset, E, WarningCategory::SyntaxError, "big.s"));
    }
    const auto one_by_one_start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const Diagnostic& d : records) bytes += format_diagnostic(d, text).size();
    const auto one_by_one = std::chrono::steady_clock::now() - one_by_one_start;
    const auto batch_start = std::chrono::steady_clock::now();
    // Takes away what the first loop added, so the total returns to 0 when both ways produce the
    // same amount of text. It also puts the results of both timed loops to use.
    for (const std::string& line : format_diagnostics(records, text)) bytes -= line.size();
    const auto batch = std::chrono::steady_clock::now() - batch_start;
    EXPECT_EQ(bytes, 0u);
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("2000 records, %zu bytes: one by one %.1f ms, batch %.1f ms\n", text.size(),
                ms(one_by_one), ms(batch));
}

}  // namespace
}  // namespace asm_core
