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

// A target a word or a number names, and its index.
struct TargetWord {
    std::string_view word;
    std::uint8_t index;
};
struct TargetNumber {
    std::uint64_t number;
    std::uint8_t index;
};

constexpr std::array cpu_numbers = {
    TargetNumber{68000, 0}, TargetNumber{68008, 0}, TargetNumber{68010, 1}, TargetNumber{68020, 2},
    TargetNumber{68030, 3}, TargetNumber{68040, 4}, TargetNumber{68060, 5},
};
constexpr std::array cpu_words = {
    TargetWord{"M68000", 0}, TargetWord{"M68010", 1}, TargetWord{"M68020", 2},
    TargetWord{"M68030", 3}, TargetWord{"M68040", 4}, TargetWord{"M68060", 5},
    TargetWord{"CF", 6},     TargetWord{"CFV4E", 6},  TargetWord{"CF5208", 6},
    TargetWord{"CF548X", 6}, TargetWord{"COLDFIRE", 6},
};
constexpr std::array fpu_numbers = {
    TargetNumber{0, 0},     TargetNumber{68881, 1}, TargetNumber{68882, 2},
    TargetNumber{68040, 3}, TargetNumber{68060, 4},
};
constexpr std::array fpu_words = {
    TargetWord{"NONE", 0},   TargetWord{"M68881", 1}, TargetWord{"M68882", 2},
    TargetWord{"M68040", 3}, TargetWord{"M68060", 4}, TargetWord{"CF", 5},
    TargetWord{"COLDFIRE", 5},
};

// The FPU a '.'-number selects under RMAC.
constexpr std::array rmac_fpu_numbers = {TargetNumber{68881, 1}, TargetNumber{68882, 2}};

template <typename Table>
std::optional<std::uint8_t> find_number(const Table& table, std::uint64_t number) noexcept {
    for (const TargetNumber& row : table) {
        if (row.number == number) {
            return row.index;
        }
    }
    return std::nullopt;
}

template <typename Table>
std::optional<std::uint8_t> find_word(const Table& table, std::string_view upper) noexcept {
    for (const TargetWord& row : table) {
        if (row.word == upper) {
            return row.index;
        }
    }
    return std::nullopt;
}

// The operand of CPU or FPU looked up in the number and word tables; an
// unknown target is reported under `what` ("CPU" or "FPU") and gives 0.
template <typename Numbers, typename Words>
std::uint8_t read_target(Parser& parser, Diagnostics& sink, const Numbers& numbers,
                         const Words& words, std::string_view what) {
    const Token operand = current_token(parser);
    std::string name;
    std::optional<std::uint8_t> index;
    if (operand.kind.is(TokenTag::Int)) {
        name = std::to_string(operand.kind.int_value());
        index = find_number(numbers, operand.kind.int_value());
        advance(parser);
    } else if (operand.kind.is(TokenTag::Ident)) {
        const UpperName upper = upper_name_32(operand.kind.text());
        name = std::string(upper.view());
        index = find_word(words, upper.view());
        advance(parser);
    } else {
        report_error(sink, WarningCategory::SyntaxError, parser.file_name, operand.start,
                     operand.end, "expected identifier");
    }
    if (index) {
        return *index;
    }
    report_error_owned(sink, WarningCategory::SyntaxError, parser.file_name, operand.start,
                       operand.end, fmt::format("unknown {} target '{}'", what, name));
    return 0;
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
    if (at_line_end(parser)) {
        return PushCpuBody{0xFF};
    }
    return PushCpuBody{read_cpu_target(parser, sink).cpu};
}

FpuSelectBody read_fpu_target(Parser& parser, Diagnostics& sink) {
    return FpuSelectBody{read_target(parser, sink, fpu_numbers, fpu_words, "FPU")};
}

std::optional<StatementBody> rmac_numeric_directive(Parser& parser, Diagnostics& sink,
                                                    ExprSpan dot) {
    const Token number = current_token(parser);
    advance(parser);
    const std::uint64_t value = number.kind.int_value();
    if (auto cpu = find_number(cpu_numbers, value)) {
        return make_body(CpuSelectBody{*cpu});
    }
    if (auto fpu = find_number(rmac_fpu_numbers, value)) {
        return make_body(FpuSelectBody{*fpu});
    }
    const std::string message =
        value == 6502 || value == 56001
            ? fmt::format("RMAC target '.{}' is not supported in re-rov (680x0 only)", value)
            : fmt::format("unknown RMAC numeric directive '.{}'", value);
    report_error_owned(sink, WarningCategory::SyntaxError, parser.file_name, dot.start, number.end,
                       message);
    return std::nullopt;
}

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
            if (value.kind.is(TokenTag::Ident) || value.kind.is(TokenTag::Int)) {
                option += token_text(parser, value);
                advance(parser);
            }
        }
        body.texts.push_back(std::move(option));
    }
    if (parser.options.genst_era <= 1) {
        const ExprSpan end = current_span(parser);
        for (const std::string& option : body.texts) {
            if (is_genst3_option(option)) {
                report_categorized_owned(
                    sink, WarningCategory::DirectiveIgnored, parser.file_name, end.start, end.end,
                    fmt::format("OPT {} requires GenST3 (--dialect=devpac3)", option));
            }
        }
    }
    return body;
}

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

void require_genst_v2(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span) {
    if (parser.options.genst_era == 0) {
        report_categorized_owned(sink, WarningCategory::DirectiveIgnored, parser.file_name,
                                 span.start, span.end,
                                 fmt::format("{} is not in GenST v1 (Devpac ST v1)", name));
    }
}

void require_genst_v3(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span) {
    if (parser.options.genst_era <= 1) {
        report_categorized_owned(sink, WarningCategory::DirectiveIgnored, parser.file_name,
                                 span.start, span.end,
                                 fmt::format("{} requires GenST3 (--dialect=devpac3)", name));
    }
}

bool check_macro_support(const Parser& parser, Diagnostics& sink, ExprSpan span) {
    const ParseOptions& options = parser.options;
    if (options.no_macros != 0) {
        constexpr std::string_view message = "this dialect does not support macros (DR AS68 / Alcyon)";
        if (options.strict_dialect != 0) {
            report_error(sink, WarningCategory::ParserHeuristic, parser.file_name, span.start,
                         span.end, message);
            return false;
        }
        report_categorized(sink, WarningCategory::ParserHeuristic, parser.file_name, span.start,
                           span.end, message);
        return true;
    }
    if (options.turboasm_syntax != 0 && options.strict_dialect != 0) {
        report_error(sink, WarningCategory::ParserHeuristic, parser.file_name, span.start, span.end,
                     "Turbo Assembler does not support macros (--strict-dialect)");
        return false;
    }
    return true;
}

} // namespace asm_core
