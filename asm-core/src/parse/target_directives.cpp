/*
 * Reads the operands of directives that choose a CPU, an FPU or assembler options, and checks
 * whether the chosen dialect knows a directive at all. CPU and FPU operands share one reader that
 * looks numbers and words up in constant tables and returns a statement body with the matching
 * index. The option readers collect switches as text for later use. The dialect checks at the end
 * consume no tokens: they look at the parse options and report to the sink.
 */
#include "asm-core/src/parse/target_directives.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// A target a word or a number names, and its index (a CPU index or an FPU
// kind).
template <typename Index>
struct TargetWord {
    // Must be written in upper case, since the operand is folded to upper case and then compared
    // exactly.
    std::string_view word;
    Index index;
};
template <typename Index>
struct TargetNumber {
    std::uint64_t number;
    Index index;
};
using CpuNumber = TargetNumber<std::uint8_t>;
using CpuWord = TargetWord<std::uint8_t>;
using FpuNumber = TargetNumber<FpuKind>;
using FpuWord = TargetWord<FpuKind>;

// Several numbers may share an index, as 68000 and 68008 do with 0. The indices must agree with
// those in the word table, because both spellings end up in the same body.
constexpr std::array cpu_numbers = {
    CpuNumber{68000, 0}, CpuNumber{68008, 0}, CpuNumber{68010, 1}, CpuNumber{68020, 2},
    CpuNumber{68030, 3}, CpuNumber{68040, 4}, CpuNumber{68060, 5},
};
// The ColdFire names all give index 6, which can be reached by word but by no entry of the number
// table.
constexpr std::array cpu_words = {
    CpuWord{"M68000", 0}, CpuWord{"M68010", 1}, CpuWord{"M68020", 2},   CpuWord{"M68030", 3},
    CpuWord{"M68040", 4}, CpuWord{"M68060", 5}, CpuWord{"CF", 6},       CpuWord{"CFV4E", 6},
    CpuWord{"CF5208", 6}, CpuWord{"CF548X", 6}, CpuWord{"COLDFIRE", 6},
};
// The number 0 is a real entry that selects no FPU, so it must not be taken for a failed lookup.
constexpr std::array fpu_numbers = {
    FpuNumber{0, FpuKind::None},       FpuNumber{68881, FpuKind::M68881},
    FpuNumber{68882, FpuKind::M68882}, FpuNumber{68040, FpuKind::M68040},
    FpuNumber{68060, FpuKind::M68060},
};
constexpr std::array fpu_words = {
    FpuWord{"NONE", FpuKind::None},         FpuWord{"M68881", FpuKind::M68881},
    FpuWord{"M68882", FpuKind::M68882},     FpuWord{"M68040", FpuKind::M68040},
    FpuWord{"M68060", FpuKind::M68060},     FpuWord{"CF", FpuKind::ColdFire},
    FpuWord{"COLDFIRE", FpuKind::ColdFire},
};

// The FPU a '.'-number selects under RMAC.
constexpr std::array rmac_fpu_numbers = {FpuNumber{68881, FpuKind::M68881},
                                         FpuNumber{68882, FpuKind::M68882}};

// Returns an optional because index 0 is a valid target, so a plain index could not say that the
// number is unknown.
template <typename Index, std::size_t n>
std::optional<Index> find_number(const std::array<TargetNumber<Index>, n>& table,
                                 std::uint64_t number) noexcept {
    for (const TargetNumber<Index>& row : table) {
        if (row.number == number) {
            return row.index;
        }
    }
    return std::nullopt;
}

// The comparison is case-sensitive; `upper` has to be folded by the caller.
template <typename Index, std::size_t n>
std::optional<Index> find_word(const std::array<TargetWord<Index>, n>& table,
                               std::string_view upper) noexcept {
    for (const TargetWord<Index>& row : table) {
        if (row.word == upper) {
            return row.index;
        }
    }
    return std::nullopt;
}

// The operand of CPU or FPU looked up in the number and word tables; an
// unknown target is reported under `what` ("CPU" or "FPU") and gives index 0.
template <typename Index, std::size_t numbers_size, std::size_t words_size>
Index read_target(Parser& parser, Diagnostics& sink,
                  const std::array<TargetNumber<Index>, numbers_size>& numbers,
                  const std::array<TargetWord<Index>, words_size>& words, std::string_view what) {
    // Copied before the cursor moves, so that a later report still points at the operand and not
    // at the token after it.
    const Token operand = current_token(parser);
    std::string name;
    std::optional<Index> index;
    if (operand.kind.is(TokenTag::Int)) {
        name = std::to_string(operand.kind.int_value());
        index = find_number(numbers, operand.kind.int_value());
        advance(parser);
    } else if (operand.kind.is(TokenTag::Ident)) {
        // Folding lets "m68020" match the table's "M68020". The folded form is also the one quoted
        // in the message for an unknown target.
        const UpperName upper = upper_name_32(operand.kind.text());
        name = std::string(upper.view());
        index = find_word(words, upper.view());
        advance(parser);
    } else {
        // The offending token is not consumed and stays for whatever reads the rest of the line.
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, operand.start, operand.end}, "expected identifier");
    }
    if (index) {
        return *index;
    }
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, operand.start, operand.end},
           fmt::format("unknown {} target '{}'", what, name));
    // Parsing goes on after the error with a value-initialised index, which for the CPU table
    // means 68000.
    return Index{};
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = to_ascii_lower(c);
    }
    return lower;
}

// OPT switches that GenST 3 introduced.
constexpr std::array genst3_options = {
    std::string_view{"case"},   std::string_view{"type"},     std::string_view{"warn"},
    std::string_view{"chkpc"},  std::string_view{"debug"},    std::string_view{"autopc"},
    std::string_view{"symtab"}, std::string_view{"xdebug"},   std::string_view{"nocase"},
    std::string_view{"notype"}, std::string_view{"nowarn"},   std::string_view{"nochkpc"},
    std::string_view{"nodebug"}, std::string_view{"noautopc"}, std::string_view{"nosymtab"},
    std::string_view{"noxdebug"},
};

// The comparison ignores case. The "p=" test is a prefix match because read_options joins the
// name, the '=' and the value, so P=68020 arrives here as one text.
bool is_genst3_option(std::string_view option) {
    const std::string lower = ascii_lower(option);
    if (lower.starts_with("p=")) {
        return true;
    }
    for (std::string_view name : genst3_options) {
        if (lower == name) {
            return true;
        }
    }
    return false;
}

} // namespace

CpuSelectBody read_cpu_target(Parser& parser, Diagnostics& sink) {
    return CpuSelectBody{read_target(parser, sink, cpu_numbers, cpu_words, "CPU")};
}

PushCpuBody read_pushcpu(Parser& parser, Diagnostics& sink) {
    // Without an operand the body holds 0xFF, which lies outside the table's indices 0 to 6 and so
    // cannot be confused with a named CPU.
    if (at_line_end(parser)) {
        return PushCpuBody{0xFF};
    }
    return PushCpuBody{read_cpu_target(parser, sink).cpu};
}

FpuSelectBody read_fpu_target(Parser& parser, Diagnostics& sink) {
    return FpuSelectBody{read_target(parser, sink, fpu_numbers, fpu_words, "FPU")};
}

// Expects the cursor on the number, with the dot already consumed and its span passed in, so an
// error covers the whole ".number". The number is consumed even when the lookup fails.
std::optional<StatementBody> rmac_numeric_directive(Parser& parser, Diagnostics& sink,
                                                    ExprSpan dot) {
    const Token number = current_token(parser);
    advance(parser);
    const std::uint64_t value = number.kind.int_value();
    // The CPU table is searched first. So .68040 selects the CPU with index 4, while .68882 is in
    // no CPU row and goes on to the FPU table.
    if (auto cpu = find_number(cpu_numbers, value)) {
        return make_body(CpuSelectBody{*cpu});
    }
    if (auto fpu = find_number(rmac_fpu_numbers, value)) {
        return make_body(FpuSelectBody{*fpu});
    }
    // Two numbers get a wording of their own that calls them unsupported targets; the rest are
    // called unknown.
    const std::string message =
        value == 6502 || value == 56001
            ? fmt::format("RMAC target '.{}' is not supported in re-rov (680x0 only)", value)
            : fmt::format("unknown RMAC numeric directive '.{}'", value);
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, dot.start, number.end}, message);
    return std::nullopt;
}

// Builds one text per switch, with its sign or value joined on: "O" and "+" become "O+", and "P",
// "=" and "68020" become "P=68020". Tokens between switches that are not identifiers, such as
// commas, are skipped.
OptionsBody read_options(Parser& parser, Diagnostics& sink) {
    OptionsBody body;
    while (!at_line_end(parser)) {
        const Token token = current_token(parser);
        advance(parser);
        if (!token.kind.is(TokenTag::Ident)) {
            continue;
        }
        std::string option(token.kind.text());
        const Token& next = current_token(parser);
        if (next.kind.is(TokenTag::Plus) || next.kind.is(TokenTag::Minus)) {
            option += next.kind.is(TokenTag::Plus) ? '+' : '-';
            advance(parser);
        } else if (next.kind.is(TokenTag::Equal)) {
            option += '=';
            advance(parser);
            const Token& value = current_token(parser);
            // The value is taken from the source text, so a number keeps the notation it was
            // written in. If no word or number follows, the text ends in '='.
            if (value.kind.is(TokenTag::Ident) || value.kind.is(TokenTag::Int)) {
                option += token_text(parser, value);
                advance(parser);
            }
        }
        body.texts.push_back(std::move(option));
    }
    if (parser.options.genst_era <= 1) {
        // The loop above stops at the end of the line, so the reports below all point there and
        // not at the single switches.
        const ExprSpan end = current_span(parser);
        for (const std::string& option : body.texts) {
            if (is_genst3_option(option)) {
                report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveIgnored,
                       {parser.file_name, end.start, end.end},
                       fmt::format("OPT {} requires GenST3 (--dialect=devpac3)", option));
            }
        }
    }
    return body;
}

// Keeps words and strings as separate texts and passes over the other tokens, so signs and values
// are not joined to a switch as in read_options.
OptionsBody read_rmac_options(Parser& parser) {
    OptionsBody body;
    while (!at_line_end(parser)) {
        const Token& token = current_token(parser);
        if (token.kind.is(TokenTag::Ident) || token.kind.is(TokenTag::Str)) {
            body.texts.emplace_back(token.kind.text());
        }
        advance(parser);
    }
    return body;
}

// Only reports; the caller goes on with the directive. Era 0 is the first GenST, so later eras
// pass without a message.
void require_genst_v2(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span) {
    if (parser.options.genst_era == 0) {
        report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveIgnored,
               {parser.file_name, span.start, span.end},
               fmt::format("{} is not in GenST v1 (Devpac ST v1)", name));
    }
}

// Works like require_genst_v2 with a higher bar: eras 0 and 1 are both too old.
void require_genst_v3(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span) {
    if (parser.options.genst_era <= 1) {
        report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveIgnored,
               {parser.file_name, span.start, span.end},
               fmt::format("{} requires GenST3 (--dialect=devpac3)", name));
    }
}

// The result tells the caller whether to go on with the macro. Where macros are missing from the
// dialect, strict mode makes it an error and returns false, while otherwise a report is made and
// the macro is still accepted.
bool check_macro_support(const Parser& parser, Diagnostics& sink, ExprSpan span) {
    const ParseOptions& options = parser.options;
    if (options.no_macros != 0) {
        constexpr std::string_view message = "this dialect does not support macros (DR AS68 / Alcyon)";
        if (options.strict_dialect != 0) {
            report(sink, ReportLevel::Error, WarningCategory::ParserHeuristic,
                   {parser.file_name, span.start, span.end}, message);
            return false;
        }
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, span.start, span.end}, message);
        return true;
    }
    // Turbo Assembler is checked in strict mode only; without it the macro is accepted with no
    // report.
    if (options.turboasm_syntax != 0 && options.strict_dialect != 0) {
        report(sink, ReportLevel::Error, WarningCategory::ParserHeuristic,
               {parser.file_name, span.start, span.end},
               "Turbo Assembler does not support macros (--strict-dialect)");
        return false;
    }
    return true;
}

} // namespace asm_core
