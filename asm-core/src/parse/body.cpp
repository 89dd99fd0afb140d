#include "asm-core/src/parse/body.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/fpu_predicates.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/body_utils.hpp"
#include "asm-core/src/parse/directives.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/parse/operand_list.hpp"
#include "asm-core/src/parse/operation_word_facts.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

// The letters GNU syntax may write onto a spelling to give its size, in
// OpSize order.
constexpr std::string_view gnu_size_letters = "BWLSDXP";

// GNU syntax's shorthand stems MOV and MOVM, which name no row of the
// instruction table: as rows they would be spellings in every syntax.
struct ShorthandStem {
    std::uint64_t key;
    m68k::SizeMask letters;
    std::string_view base;
};

constexpr std::array shorthand_stems = {
    ShorthandStem{mnemonic_key("MOV"), m68k::size_mask::bwl, "MOVE"},
    ShorthandStem{mnemonic_key("MOVM"), m68k::size_mask::bwl, "MOVEM"},
};

struct FusedSize {
    std::string_view base;
    OpSize size;
};

// A word of GNU syntax that carries its size: a row's spelling with one of
// the row's GNU size letters written onto it (ADDXL, FADDS, DIVSLL as DIVSL
// at .L), a shorthand stem with a letter (MOVL), or an alias spelling
// (MOVQ, MOVE.Q) at the size of the row it stands for. A jump spelling
// (JBRA) is left whole: its branch is sized later.
std::optional<FusedSize> find_fused_size(const UpperName& word) noexcept {
    const std::size_t length = word.view().size();
    if (length < 2 || length > 8) {
        return std::nullopt;
    }
    const std::uint64_t key = word.prefix_key();
    const std::size_t letter = gnu_size_letters.find(word.view().back());
    if (letter != std::string_view::npos) {
        const auto size = static_cast<OpSize>(letter);
        const std::uint64_t stem_key = key & ~(std::uint64_t{0xFF} << (8 * (8 - length)));
        const m68k::FoundForm stem = m68k::find_form(stem_key);
        if (stem.form != nullptr && stem.fused_letter == 0 &&
            (stem.form->gnu_fused & m68k::size_bit(size)) != 0) {
            const std::string_view base =
                stem.form->alias_of.empty() ? stem.form->spelling : stem.form->alias_of;
            return FusedSize{base, size};
        }
        for (const ShorthandStem& shorthand : shorthand_stems) {
            if (shorthand.key == stem_key && (shorthand.letters & m68k::size_bit(size)) != 0) {
                return FusedSize{shorthand.base, size};
            }
        }
    }
    const m68k::FoundForm whole = m68k::find_form(key);
    if (whole.form == nullptr || whole.fused_letter != 0 || whole.form->alias_of.empty() ||
        whole.form->has(m68k::form_flag::jump_alias)) {
        return std::nullopt;
    }
    const m68k::AliasTarget target = m68k::alias_target(*whole.form);
    if (target.form == nullptr) {
        return std::nullopt;
    }
    return FusedSize{target.form->spelling, target.size};
}

// A line that is not a statement: reported as a guess, then skipped.
std::optional<StatementBody> comment_line(Parser& parser, Diagnostics& sink,
                                          std::string_view message) {
    const ExprSpan span = current_span(parser);
    report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
           {parser.file_name, span.start, span.end}, message);
    skip_line(parser);
    return std::nullopt;
}

std::optional<StatementBody> syntax_error_line(Parser& parser, Diagnostics& sink, ExprSpan span,
                                               std::string_view message) {
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, span.start, span.end}, message);
    skip_line(parser);
    return std::nullopt;
}

// Replaces the keyword form by OPSYN targets until no alias applies, a
// name comes round again, or 16 replacements were made.
void resolve_aliases(const Parser& parser, OperationName& name) {
    const OpsynAliasMap& aliases = parser.opsyn_aliases;
    if (aliases.empty()) {
        return;
    }
    std::vector<std::string> visited;
    for (int replacements = 0; replacements < 16; ++replacements) {
        const auto target = aliases.find(name.keyword.view());
        if (target == aliases.end() ||
            std::ranges::find(visited, name.keyword.view()) != visited.end()) {
            return;
        }
        visited.emplace_back(name.keyword.view());
        const SizeSplit split = split_size_suffix(target->second);
        if (!name.size) {
            name.size = split.size;
        }
        name.keyword = upper_name_32(split.base);
    }
}

// "EQU5" written for "EQU 5": the digits start the value.
std::optional<StatementBody> fused_equate(Parser& parser, Diagnostics& sink,
                                          const OperationName& name) {
    const std::string_view keyword = name.keyword.view();
    if (keyword.size() < 4 || !keyword.starts_with("EQU")) {
        return std::nullopt;
    }
    const std::string_view digits = keyword.substr(3);
    if (!std::ranges::all_of(digits, is_decimal_digit)) {
        return std::nullopt;
    }
    const Token next = current_token(parser);
    if (next.kind.is(TokenTag::Equal) || is_definition_word(next)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
           {parser.file_name, next.start, next.end},
           fmt::format("'{}' interpreted as EQU with fused value; add whitespace "
                       "between EQU and the value",
                       keyword));
    Expr left = Expr::integer(value, {name.token.start, name.token.end});
    EquateBody equate;
    equate.value = continue_expression(parser, std::move(left), sink);
    return make_body(std::move(equate));
}

// "name = value", and with "==" in the MADMAC family and RMAC also an
// export of the name.
StatementBody assignment(Parser& parser, Diagnostics& sink, const OperationName& name) {
    const Token equal = current_token(parser);
    advance(parser);
    AssignBody assign;
    assign.name = name.written;
    assign.value = parse_expression_default(parser, sink);
    const bool exported = equal.end - equal.start >= 2 &&
                          (parser.options.rmac_syntax != 0 || parser.options.madmac_syntax != 0);
    if (!exported) {
        return make_body(std::move(assign));
    }
    const ExprSpan span{name.token.start, std::max(equal.end, assign.value.span.end)};
    return make_exported_definition(make_body(std::move(assign)), name.written, span);
}

// The body is built where the statement's parse hands it on, not moved
// there: most lines are instructions. The cursor is after the operation
// word; `fpu` and `unknown` tell how the operands are to be read.
std::optional<StatementBody> read_instruction(Parser& parser, Diagnostics& sink,
                                              std::string_view mnemonic, OptionalSize size,
                                              bool fpu, bool unknown, InstructionPlace* place) {
    parser.fpu_operands = fpu;
    parser.unknown_mnemonic_operands = unknown;
    // The operand list is made where the body keeps it: the conversion
    // hands the variant a body it builds in place, so neither the list nor
    // the body is moved.
    struct ReadInstruction {
        Parser& parser;
        Diagnostics& sink;
        std::string_view mnemonic;
        OptionalSize size;
        operator InstructionBody() const {
            return InstructionBody{{mnemonic, parse_operand_list(parser, sink), 0, size}};
        }
    };
    // The flags are cleared once the body is made; the body itself is
    // returned as it is made, so that no caller moves it.
    struct ClearOperandFlags {
        Parser& parser;
        ~ClearOperandFlags() {
            parser.fpu_operands = false;
            parser.unknown_mnemonic_operands = false;
        }
    } clear_flags{parser};
    if (place != nullptr) {
        place->into.emplace_back(std::in_place_type<InstructionBody>,
                                 ReadInstruction{parser, sink, mnemonic, size}, place->head);
        place->placed = true;
        return std::nullopt;
    }
    return std::optional<StatementBody>(std::in_place, std::in_place_type<InstructionBody>,
                                        ReadInstruction{parser, sink, mnemonic, size});
}

std::optional<StatementBody> instruction(Parser& parser, Diagnostics& sink,
                                         const OperationName& name, InstructionPlace* place) {
    // An instruction keeps its name packed with a 16-bit length.
    if (name.mnemonic.size() > PackedText::max_length) {
        return syntax_error_line(parser, sink, {name.token.start, name.token.end},
                                 "operation name longer than 65535 characters");
    }
    if (name.tables) {
        return read_instruction(parser, sink, name.mnemonic, name.size, name.tables->fpu_mnemonic,
                                !name.tables->mnemonic, place);
    }
    return read_instruction(parser, sink, name.mnemonic, name.size,
                            m68k::is_fpu_mnemonic(name.keyword.view()),
                            !is_mnemonic_word(parser.opsyn_aliases, name.keyword), place);
}

// GNU as reads an operation word with its dot dropped: `add.x` is ADDX and
// `move.p` MOVEP. A letter that is a size of the instruction stays one (B,
// W and L; S, D, X and P on FPU mnemonics; S on branches); any other joins
// the mnemonic it follows, and a joined word that is no mnemonic is left
// as written, for the encoder to refuse as an unknown mnemonic. Words that
// are no mnemonic (macros) keep their suffix.
void join_foreign_size_letter(const Parser& parser, OperationName& name,
                               std::string_view written) {
    if (!name.size || *name.size <= OpSize::Long || written.size() < 2 ||
        written[written.size() - 2] != '.') {
        return;
    }
    const std::string_view keyword = name.keyword.view();
    const bool fpu = name.tables ? name.tables->fpu_mnemonic : m68k::is_fpu_mnemonic(keyword);
    const bool mnemonic =
        name.tables ? name.tables->mnemonic : is_mnemonic_word(parser.opsyn_aliases, name.keyword);
    if (fpu || !mnemonic) {
        return;
    }
    if (*name.size == OpSize::Single && keyword.starts_with('B') &&
        std::ranges::binary_search(branch_word_table(), keyword)) {
        return;
    }
    std::string joined(keyword);
    joined += to_ascii_upper(written.back());
    const std::span<const std::string_view> table = instruction_mnemonic_table();
    const auto found = std::ranges::lower_bound(table, std::string_view(joined));
    name.tables.reset();
    name.size.reset();
    if (found != table.end() && *found == joined) {
        name.mnemonic = *found;
        name.keyword = upper_name_32(*found);
        return;
    }
    name.mnemonic = written;
    name.keyword = upper_name_32(written);
}

// A name in the operation field, with the cursor on it; `dot` is the '.'
// before a dotted name.
// A token that puts a size in after "name.": a numbered argument, or `\0`.
bool is_size_argument(const Parser& parser, const Token& token) {
    if (token.kind.is(TokenTag::MacroArg)) {
        return true;
    }
    return token.kind.is(TokenTag::MacroAt) && token.end == token.start + 2 &&
           token.end <= parser.source.size() && parser.source[token.start + 1] == '0';
}

std::optional<StatementBody> identifier_path(Parser& parser, Diagnostics& sink,
                                             bool in_macro_body, std::optional<Token> dot,
                                             InstructionPlace* place) {
    OperationName name;
    name.token = current_token(parser);
    advance(parser);
    name.written = name.token.kind.text();
    name.dotted = dot.has_value();
    if (dot) {
        name.dot = {dot->start, dot->end};
    }
    // Without OPSYN aliases the word's spelling alone decides its keyword
    // and tables: those facts are kept from an earlier line with the word.
    const OperationWordFacts* facts =
        parser.opsyn_aliases.empty() ? operation_word_facts(name.written) : nullptr;
    if (facts != nullptr) {
        name.base = name.written.substr(0, facts->base_length);
        name.size = facts->size;
        name.keyword = facts->keyword;
        name.tables = facts->tables;
    } else {
        const SizeSplit split = split_size_suffix(name.written);
        name.base = split.base;
        name.size = split.size;
        name.keyword = upper_name_32(split.base);
    }
    name.mnemonic = name.base;
    const bool size_written = name.size.has_value();
    resolve_aliases(parser, name);
    const ParseOptions& options = parser.options;
    const std::string_view keyword = name.keyword.view();

    if (name.dotted && options.rmac_syntax != 0 &&
        (keyword == "TOM" || keyword == "JERRY" || keyword == "6502" || keyword == "56001")) {
        return syntax_error_line(
            parser, sink, name.dot,
            fmt::format("RMAC target '{}' is not supported in re-rov (680x0 only)", keyword));
    }
    if (auto equate = fused_equate(parser, sink, name)) {
        return equate;
    }
    // The operation word as written, with a size read from the tokens
    // after it.
    std::string_view written_word = name.written;
    if (!size_written) {
        if (auto size = parse_adjacent_size_suffix(parser)) {
            name.size = size;
            written_word = checked_source_text(parser.source, name.token.start,
                                               parser.tokens[parser.cursor - 1].end)
                               .value_or(name.written);
        } else if (name.written.ends_with('.') && is_size_argument(parser, current_token(parser))) {
            // The size comes from a macro argument, or from the call's size
            // (`\0`).
            advance(parser);
        }
    }
    const bool gnu = options.gas_syntax != 0 || options.mit_operands != 0;
    if (gnu && !size_written && keyword.size() >= 3 && keyword.size() <= 7) {
        if (auto fused = find_fused_size(name.keyword)) {
            name.mnemonic = fused->base;
            name.size = fused->size;
        }
    }
    if (current_token(parser).kind.is(TokenTag::Equal)) {
        return assignment(parser, sink, name);
    }
    if (may_name_directive(parser, name)) {
        DirectiveResult directive = parse_directive(parser, sink, name, in_macro_body);
        switch (directive.outcome) {
        case DirectiveOutcome::Statement:
            return std::move(directive.body);
        case DirectiveOutcome::NoStatement:
            return std::nullopt;
        case DirectiveOutcome::NotDirective:
            break;
        }
    }
    if (name.dotted && options.gas_syntax != 0) {
        // GNU as stops at a directive it does not know: dropping the line
        // would lose its data or its effect without a word.
        report(sink, ReportLevel::Error, WarningCategory::UnknownMnemonic,
               {parser.file_name, name.dot.start, name.token.end},
               fmt::format("unknown directive '.{}'", name.written));
        skip_line(parser);
        return std::nullopt;
    }
    if (name.dotted) {
        report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
               {parser.file_name, name.dot.start, name.dot.end},
               fmt::format("unknown dot-directive '.{}' silently ignored", name.base));
        skip_line(parser);
        return std::nullopt;
    }
    if (options.gas_syntax != 0) {
        join_foreign_size_letter(parser, name, written_word);
    }
    return instruction(parser, sink, name, place);
}

// '.=' followed by a value: the location counter moved forward, kept as a
// reservation of the bytes between the location and the value.
StatementBody location_assignment(Parser& parser, Diagnostics& sink) {
    const Token dot = current_token(parser);
    advance(parser);
    advance(parser);
    report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
           {parser.file_name, dot.start, dot.end},
           "'.=expr' (SunOS location-counter assignment) treated as space reservation");
    Expr target = parse_expression_default(parser, sink);
    ReserveSpaceBody reserve;
    reserve.size = OpSize::Byte;
    reserve.count = make_difference(std::move(target), Expr::pc({dot.start, dot.end}));
    return make_body(std::move(reserve));
}

std::optional<StatementBody> after_dot(Parser& parser, Diagnostics& sink, bool in_macro_body,
                                       InstructionPlace* place) {
    const Token dot = current_token(parser);
    const Token& next = peek_token(parser, 1);
    switch (next.kind.tag()) {
    case TokenTag::Ident:
        advance(parser);
        return identifier_path(parser, sink, in_macro_body, dot, place);
    case TokenTag::Int:
        if (is_cpu_target_number(next.kind.int_value(), parser.options)) {
            DirectiveResult directive = parse_cpu_number_directive(parser, sink);
            if (directive.outcome == DirectiveOutcome::Statement) {
                return std::move(directive.body);
            }
            return std::nullopt;
        }
        break;
    case TokenTag::Equal:
        return location_assignment(parser, sink);
    case TokenTag::Dot:
    case TokenTag::Newline:
    case TokenTag::Eof:
        skip_line(parser);
        return std::nullopt;
    default:
        break;
    }
    return syntax_error_line(parser, sink, {next.start, next.end},
                             "expected directive name after '.'");
}

// A line that starts with a macro parameter reference: an assignment to the
// name the parameter will become, or nothing.
std::optional<StatementBody> backslash_name(Parser& parser, Diagnostics& sink) {
    std::string_view name;
    if (auto reference = macro_parameter_at_cursor(parser)) {
        name = reference->text;
        for (std::uint8_t i = 0; i < reference->token_count; ++i) {
            advance(parser);
        }
    } else {
        advance(parser);
    }
    if (current_token(parser).kind.is(TokenTag::Colon)) {
        advance(parser);
    }
    const Token& token = current_token(parser);
    const UpperName word = upper_name_32(token.kind.text());
    const bool equal = token.kind.is(TokenTag::Equal);
    const bool keyword = token.kind.is(TokenTag::Ident) && (word.view() == "EQU" || word.view() == "SET");
    if (!equal && !keyword) {
        skip_line(parser);
        return std::nullopt;
    }
    advance(parser);
    Expr value = parse_expression_default(parser, sink);
    if (word.view() == "EQU") {
        EquateBody equate;
        equate.set_name(name);
        equate.value = std::move(value);
        return make_body(std::move(equate));
    }
    AssignBody assign;
    assign.name = name;
    assign.value = std::move(value);
    return make_body(std::move(assign));
}

} // namespace

bool parse_plain_instruction(Parser& parser, Diagnostics& sink, InstructionPlace& place) {
    if (!parser.opsyn_aliases.empty()) {
        return false;
    }
    const Token& word = current_token(parser);
    const std::string_view written = word.kind.text();
    const OperationWordFacts* facts = operation_word_facts(written);
    if (facts == nullptr || facts->tables.directive_row >= 0 || facts->tables.block_word ||
        facts->keyword.view().starts_with("EQU")) {
        return false;
    }
    // What follows the word must leave it an instruction with the size it
    // shows: no size written apart from it, no fused size to find, no
    // assignment and no definition keyword.
    const Token& next = peek_token(parser, 1);
    const bool gnu = parser.options.gas_syntax != 0 || parser.options.mit_operands != 0;
    if (!facts->size && (next.kind.is(TokenTag::Dot) || written.ends_with('.') || gnu)) {
        return false;
    }
    // A size letter beyond B, W and L may join a GNU mnemonic (`add.x`).
    if (gnu && facts->size && *facts->size > OpSize::Long) {
        return false;
    }
    if (next.kind.is(TokenTag::Equal) || is_definition_word(next)) {
        return false;
    }
    const std::string_view mnemonic = written.substr(0, facts->base_length);
    const OptionalSize size = facts->size;
    const bool fpu = facts->tables.fpu_mnemonic;
    const bool unknown = !facts->tables.mnemonic;
    advance(parser);
    read_instruction(parser, sink, mnemonic, size, fpu, unknown, &place);
    return true;
}

std::optional<StatementBody> parse_statement_body(Parser& parser, Diagnostics& sink,
                                                  bool in_macro_body, InstructionPlace* place) {
    // An integer and a colon without numeric locals are skipped, and the
    // rest of the line is a statement of its own.
    for (;;) {
        const Token first = current_token(parser);
        const Token& next = peek_token(parser, 1);
        switch (first.kind.tag()) {
        case TokenTag::Ident:
            return identifier_path(parser, sink, in_macro_body, std::nullopt, place);
        case TokenTag::Dot:
            return after_dot(parser, sink, in_macro_body, place);
        case TokenTag::Comma:
            return comment_line(parser, sink,
                                "unexpected ',' at start of statement; treating line as comment");
        case TokenTag::LParen:
            return comment_line(parser, sink,
                                "'(' at start of statement treated as parenthesised comment");
        case TokenTag::LBracket:
            return comment_line(parser, sink, "'[' at start of statement treated as comment block");
        case TokenTag::Minus:
            if (next.kind.is(TokenTag::Minus)) {
                return comment_line(parser, sink,
                                    "decorative separator line ('----...') treated as comment");
            }
            break;
        case TokenTag::Slash:
            return comment_line(parser, sink, "'/' at start of statement treated as GAS comment");
        case TokenTag::Tilde:
            return comment_line(parser, sink, "'~' at start of statement treated as comment");
        case TokenTag::HighWord:
        case TokenTag::LowByte:
            return comment_line(
                parser, sink, "unexpected '>'/'<' at start of statement; treating line as comment");
        case TokenTag::Int: {
            if (!next.kind.is(TokenTag::Colon)) {
                return comment_line(parser, sink,
                                    "integer at start of statement; treating line as comment");
            }
            const std::uint64_t number = first.kind.int_value();
            report(sink, ReportLevel::ByCategory, WarningCategory::NumericLocalDialect,
                   {parser.file_name, std::min(first.start, next.start),
                    std::max(first.end, next.end)},
                   fmt::format(
                       "numeric local '{}:' needs a dialect with numeric locals (GAS); '{}' is "
                       "not defined as a label here",
                       number, number));
            advance(parser);
            advance(parser);
            if (at_line_end(parser)) {
                return std::nullopt;
            }
            continue;
        }
        case TokenTag::Equal: {
            advance(parser);
            AssignBody assign;
            assign.value = parse_expression_default(parser, sink);
            return make_body(std::move(assign));
        }
        case TokenTag::Backslash:
            return backslash_name(parser, sink);
        case TokenTag::Newline:
        case TokenTag::Eof:
            return std::nullopt;
        default:
            break;
        }
        return syntax_error_line(parser, sink, {first.start, first.end},
                                 "expected directive or instruction mnemonic");
    }
}

} // namespace asm_core
