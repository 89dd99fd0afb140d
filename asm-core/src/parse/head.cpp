/*
 * Takes labels off the front of a statement and finds the conditional keyword that may follow
 * them. parse_label picks a routine by the first token; each one either consumes a label or leaves
 * the statement to the body parser, judging colon-less words by dialect options, known macros and
 * the tokens that follow. find_conditional_keyword runs the same label code as a trial, with its
 * reports thrown away and the cursor put back. parse_statement_head_at_cursor builds on that trial
 * and walks the labels a second time to collect their text.
 */
#include "asm-core/src/parse/head.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

namespace {

// The 65 block-structure words, in ascending byte order.
constexpr std::array<std::string_view, 65> block_structure_words = {
    "ABS",      "ELIF",     "ELSE",     "ELSEC",    "ELSEIF",    "END",     "ENDC",
    "ENDIF",    "ENDM",     "ENDMOD",   "ENDPART",  "ENDR",      "ENDSEC",  "ENDSPE",
    "EREM",     "EXITM",    "GET",      "IF",       "IFB",       "IFC",     "IFD",
    "IFDEF",    "IFEQ",     "IFGE",     "IFGT",     "IFLE",      "IFLT",    "IFMACROD",
    "IFMACROND", "IFNB",    "IFNC",     "IFND",     "IFNDEF",    "IFNE",    "IIF",
    "INCBIN",   "INCDIR",   "INCLUDE",  "IRP",      "IRPC",      "LS",      "LST",
    "MACRO",    "MEXIT",    "MODULE",   "OFFSET",   "ORG",       "PART",    "REM",
    "REPEAT",   "REPT",     "RSEND",    "RSRESET",  "RSSET",     "RSSTRUCT", "RSUNION",
    "SECTION",  "UNTIL",    "UNTILEQ",  "UNTILGE",  "UNTILGT",   "UNTILLE", "UNTILLT",
    "UNTILNE",  "WHILE",
};
// is_block_structure_word searches this list by halves, so a word added out of order has to fail
// here rather than go unfound.
static_assert(std::ranges::is_sorted(block_structure_words));

// Register names a word after a column-one name may be, upper-cased, in
// ascending byte order.
constexpr std::array<std::string_view, 54> register_names = {
    "A0",   "A1",   "A2",   "A3",  "A4",  "A5",  "A6",  "A7",  "CAAR", "CACR", "CCR",
    "D0",   "D1",   "D2",   "D3",  "D4",  "D5",  "D6",  "D7",  "DFC",  "FP0",  "FP1",
    "FP2",  "FP3",  "FP4",  "FP5", "FP6", "FP7", "FPCR", "FPSR", "ISP", "MSP",  "PC",
    "R0",   "R1",   "R10",  "R11", "R12", "R13", "R14", "R15", "R2",  "R3",   "R4",
    "R5",   "R6",   "R7",   "R8",  "R9",  "SFC", "SP",  "SR",  "USP", "VBR",
};
// Byte order is not numeric order: R10 to R15 stand between R1 and R2, and is_register_name's
// binary search depends on that.
static_assert(std::ranges::is_sorted(register_names));

constexpr std::string_view double_colon_message =
    "double-colon label ('::') is not standard Motorola syntax";

// Compares byte for byte, so a word tested against one of the upper-case lists has to be
// upper-cased first.
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) noexcept {
    return std::ranges::find(words, word) != words.end();
}

bool is_gas(const ParseOptions& options) noexcept { return options.gas_syntax != 0; }

// The word of an identifier: its text up to the first '.', upper-cased.
UpperName first_segment(std::string_view text) noexcept {
    // Without a '.', find gives npos and substr keeps the whole text; "dc.b" gives "DC".
    return upper_name_32(text.substr(0, text.find('.')));
}

// An operation word: the text without its size suffix, upper-cased.
UpperName operation_word(std::string_view text) noexcept {
    return upper_name_32(split_size_suffix(text).base);
}

bool is_ident(const Token& token) noexcept { return token.kind.is(TokenTag::Ident); }

bool is_conditional_word(const Token& token) noexcept {
    return is_ident(token) && one_of(upper_name_32(token.kind.text()).view(),
                                     {"ELSE", "ELIF", "ENDC", "ELSEC", "ENDIF", "ELSEIF"});
}

// An identifier of one character that may follow "\@" in a generated name.
bool is_unique_marker(const Token& token) noexcept {
    return is_ident(token) && one_of(token.kind.text(), {"!", "?", "@"});
}

std::string_view source_text_or(const Parser& parser, std::uint32_t start, std::uint32_t end,
                                 std::string_view fallback) noexcept {
    // The fallback stands in when checked_source_text has no text to give for the range.
    return checked_source_text(parser.source, start, end).value_or(fallback);
}

// An optional ':' or "::" after a label; "::" warns outside the MADMAC
// family and RMAC, as an error in strict dialect mode.
LabelKind colon_tail(Parser& parser, Diagnostics& sink) {
    if (!current_token(parser).kind.is(TokenTag::Colon)) {
        return LabelKind::Plain;
    }
    advance(parser);
    const Token second = current_token(parser);
    // A single ':' is consumed and still gives Plain, so from the kind alone the caller cannot
    // tell `x:` from `x`.
    if (!second.kind.is(TokenTag::Colon)) {
        return LabelKind::Plain;
    }
    advance(parser);
    const ParseOptions& options = parser.options;
    if (options.madmac_syntax == 0 && options.rmac_syntax == 0) {
        if (options.strict_dialect != 0) {
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {parser.file_name, second.start, second.end}, double_colon_message);
        } else {
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, second.start, second.end}, double_colon_message);
        }
    }
    // Reached with or without a report above: the label keeps its double-colon kind even in strict
    // mode.
    return LabelKind::DoubleColon;
}

// "\@" or "\N" as a label, possibly glued to a following word.
Label macro_parameter_label(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    advance(parser);
    Label label;
    label.start = first.start;
    label.end = first.end;
    const Token next = current_token(parser);
    // Tokens touch when one starts where the other ends; a blank between them makes the next word
    // part of the statement, not of the label.
    const bool touching = next.start == first.end;
    if (first.kind.is(TokenTag::MacroAt)) {
        if (touching && (is_ident(next) || next.kind.is(TokenTag::Int) ||
                         next.kind.is(TokenTag::Pipe))) {
            advance(parser);
        }
        label.text = "\\@";
    } else {
        std::uint32_t end = first.end;
        if (touching && is_ident(next)) {
            end = next.end;
            advance(parser);
        }
        label.text = source_text_or(parser, first.start, end, "\\1");
    }
    if (current_token(parser).kind.is(TokenTag::Colon)) {
        advance(parser);
    }
    label.kind = colon_tail(parser, sink);
    return label;
}

// A local label written with a leading '.'; the cursor is on the '.'.
Label dot_label(Parser& parser, Diagnostics& sink) {
    // Kept so that a '.' that turns out to start no label can be handed back untouched.
    const std::size_t dot_at = parser.cursor;
    const Token dot = current_token(parser);
    advance(parser);
    const Token name = current_token(parser);
    Label label;
    label.start = dot.start;
    label.end = dot.end;
    label.local = 1;
    label.kind = LabelKind::Plain;
    // Puts the cursor back on the '.', whatever was consumed since, so the statement body can read
    // the word as a directive.
    auto not_a_label = [&] {
        parser.cursor = dot_at;
        return Label{};
    };
    // The text starts at the '.' itself, so labels built with this keep their dot, while the
    // identifier case below stores the bare name. Code that prints a label has to allow for both.
    auto text_to = [&](std::uint32_t end) { return source_text_or(parser, dot.start, end, {}); };
    // Takes at most one ':' and leaves the kind Plain; unlike colon_tail it does not look for
    // "::".
    auto skip_colon = [&] {
        if (current_token(parser).kind.is(TokenTag::Colon)) {
            advance(parser);
        }
    };

    switch (name.kind.tag()) {
    case TokenTag::Ident: {
        advance(parser);
        const Token at = current_token(parser);
        if (at.kind.is(TokenTag::MacroAt)) {
            advance(parser);
            const Token& marker = current_token(parser);
            // The marker has to touch the "\@"; after a blank it belongs to whatever follows the
            // label.
            if (marker.start == at.end &&
                (marker.kind.is(TokenTag::MacroAt) || marker.kind.is(TokenTag::Pipe) ||
                 is_unique_marker(marker))) {
                advance(parser);
            }
        }
        // An operation with operands, as ".print "x"", ".dc #1" or a
        // misspelt ".lomg 6": a number cannot start the statement after a
        // label, so taking the word for one would drop the number unseen.
        const Token& after = current_token(parser);
        if (after.kind.is(TokenTag::Str) || after.kind.is(TokenTag::Hash) ||
            after.kind.is(TokenTag::LParen) || after.kind.is(TokenTag::Int)) {
            return not_a_label();
        }
        label.text = name.kind.text();
        label.kind = colon_tail(parser, sink);
        return label;
    }
    case TokenTag::Int: {
        // `.68020` selects a processor and is no label, so the number is checked before anything
        // is consumed.
        if (is_cpu_target_number(name.kind.int_value(), parser.options)) {
            return not_a_label();
        }
        advance(parser);
        std::uint32_t end = name.end;
        const Token& word = current_token(parser);
        // A word glued to the number is part of the name: in `.10abc` the number ends at offset 3
        // and the word starts there, so the text is ".10abc". In `.10 move` the word starts later
        // and stays for the statement body.
        if (word.start == end && is_ident(word)) {
            end = word.end;
            advance(parser);
        }
        skip_colon();
        label.text = text_to(end);
        return label;
    }
    case TokenTag::MacroArg:
        advance(parser);
        skip_colon();
        label.text = text_to(name.end);
        return label;
    case TokenTag::MacroAt: {
        advance(parser);
        std::uint32_t end = name.end;
        const Token word = current_token(parser);
        // A word or number and then a marker may follow the "\@", each only if it starts where the
        // part before it ended; `end` moves along so that the text covers them.
        if (word.start == end && (is_ident(word) || word.kind.is(TokenTag::Int))) {
            end = word.end;
            advance(parser);
        }
        const Token& marker = current_token(parser);
        if (marker.start == end && (marker.kind.is(TokenTag::Pipe) || is_unique_marker(marker))) {
            end = marker.end;
            advance(parser);
        }
        skip_colon();
        label.text = text_to(end);
        return label;
    }
    case TokenTag::Backslash:
        advance(parser);
        if (current_token(parser).kind.is(TokenTag::Tilde)) {
            advance(parser);
        }
        skip_colon();
        label.text = text_to(name.end);
        return label;
    default:
        return not_a_label();
    }
}

// '.' followed by a word: a local label, or a directive left to the
// statement body.
Label dot_word_label(Parser& parser, Diagnostics& sink) {
    const Token dot = current_token(parser);
    const Token next = peek_token(parser, 1);
    const Token after = peek_token(parser, 2);
    const ParseOptions& options = parser.options;
    // Judged by the part before any size suffix: `.dc.b` is looked up as DC.
    const UpperName upper = first_segment(next.kind.text());
    const std::string_view word = upper.view();

    // Decided before the colon is looked at, so under RMAC these words are left to the statement
    // body even when a ':' follows.
    if (options.rmac_syntax != 0 && one_of(word, {"JERRY", "56001", "6502", "TOM"})) {
        return Label{};
    }
    const bool gas = is_gas(options);
    const bool colon_after = after.kind.is(TokenTag::Colon);
    // Words that mean nothing as a directive without an operand, so one standing alone is read as
    // a label. LONG is exempt under RMAC, where this rule does not turn a bare `.long` into a
    // label.
    const bool needs_operand =
        one_of(word, {"DS", "DC", "DCB", "GET", "SET", "EQU", "BLKB", "BLKW", "BLKL", "BYTE",
                      "WORD", "SHORT"}) ||
        (word == "LONG" && options.rmac_syntax == 0);
    const bool nothing_after = ends_line(after);
    // These three expect a string. In GNU syntax one with nothing after it is still a directive,
    // so `.fail` alone is exempt there.
    const bool no_string_arg = one_of(word, {"ERROR", "PRINT", "FAIL"}) &&
                               !after.kind.is(TokenTag::Str) && !(gas && nothing_after);
    const bool col_one = at_column_one(parser.source, dot.start);
    const bool directive = is_directive_word(options, known_macro_set(parser),
                                             parser.opsyn_aliases, word) ||
                           (gas && (word == "SKIP" || word == "ZERO"));
    const bool instruction_next =
        is_ident(after) && is_mnemonic_word(parser.opsyn_aliases, operation_word(after.kind.text()));
    const bool instr_after = needs_operand && col_one && instruction_next;
    // Covers the directives that need no operand: `.even move.w d0,d1` in column one makes EVEN a
    // label and leaves the move as the statement. Block-structure words are kept out, so `.else`
    // before an instruction is not made a label by this rule.
    const bool instr_follows = col_one && directive && !is_block_structure_word(word) &&
                               !needs_operand && instruction_next;
    // A directive word in column one before '=' or a definition keyword is taken as a name, as in
    // `.text equ 5`.
    const bool before_equate =
        col_one && directive &&
        (after.kind.is(TokenTag::Equal) ||
         (is_ident(after) && is_definition_keyword(operation_word(after.kind.text()))));

    // Warnings are for words that would otherwise have been directives. With a ':' the label is
    // explicit, and END outside MADMAC is a label in any case, so neither is reported. Each
    // condition tested here also makes `label` true below; a new one has to be added in both
    // places, or the warning would speak of a label that is not made.
    if (directive && !colon_after && (word != "END" || options.madmac_syntax != 0)) {
        std::string_view form;
        if (needs_operand && nothing_after) {
            form = "'.{}' without operands interpreted as local label; add ':' to be explicit";
        } else if (no_string_arg) {
            form = "'.{}' without string argument interpreted as local label; add ':' to be explicit";
        } else if (instr_after || instr_follows) {
            form = "'.{}' before instruction interpreted as local label; add ':' to be explicit";
        } else if (before_equate) {
            form = "'.{}' before EQU/SET interpreted as local label; add ':' to be explicit";
        }
        if (!form.empty()) {
            // The format string is picked at run time, which fmt accepts only through
            // fmt::runtime; each form has one '{}' for the upper-cased word, so a lone `.dc` is
            // reported as '.DC'.
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, dot.start, dot.end}, fmt::format(fmt::runtime(form), word));
        }
    }

    // GNU as takes a '.' word without a ':' for a directive, known or not:
    // one it does not know is refused by the statement body rather than
    // read as a label that drops the rest of the line.
    const bool label = (word == "END" && !(options.madmac_syntax != 0 && directive)) ||
                       (!directive && !gas) || colon_after || no_string_arg || instr_after ||
                       instr_follows || before_equate || (needs_operand && nothing_after);
    // dot_label can still decline: for `.foo 6` outside GNU syntax `label` is true, but the number
    // after the word makes it rewind to the '.' and return no label.
    return label ? dot_label(parser, sink) : Label{};
}

// UnknownOp is for dialects that insist on a colon; identifier_label turns it into an error and
// skips the rest of the line.
enum class ColumnOneResult : std::uint8_t { NoLabel, Label, UnknownOp };

struct ColumnOneVerdict {
    ColumnOneResult result = ColumnOneResult::NoLabel;
    bool warn = false;  // an operand-less use of an instruction taken for a label
};

// Whether a word standing in column one without a colon is a label.
ColumnOneVerdict judge_column_one(const Parser& parser, std::string_view name,
                                  std::string_view word, const Token& next, const Token& after) {
    const ParseOptions& options = parser.options;
    const NameSet& macros = known_macro_set(parser);
    const OpsynAliasMap& aliases = parser.opsyn_aliases;
    const bool gas = is_gas(options);
    auto directive_word = [&](std::string_view w) {
        return is_directive_word(options, macros, aliases, w);
    };

    // From here to the early return: signs that the word is used as something other than a label.
    // In `size equ 4` it is the name being defined, in `foo #1` it is an operation with an
    // operand, and in `section text` it is the directive itself.
    const bool equate_next = next.kind.is(TokenTag::Equal) || is_definition_word(next);
    const bool operand_next = next.kind.is(TokenTag::Str) || next.kind.is(TokenTag::Hash) ||
                              next.kind.is(TokenTag::LParen) || next.kind.is(TokenTag::Caret) ||
                              (is_ident(next) && is_register_name(next.kind.text()));
    const bool section_next =
        (word == "SECTION" && is_ident(next) &&
         one_of(upper_name_32(next.kind.text()).view(),
                {"TEXT", "DATA", "CODE", "INIT", "FINI", "BSS"})) ||
        word == "CSEG" || word == "DSEG" ||
        (options.lattice_syntax != 0 && word == "CSECT" && is_ident(next));
    if (equate_next || operand_next || section_next ||
        (gas && is_known_macro_name(macros, name, word))) {
        return {};
    }

    bool op_next = false;
    if (is_ident(next)) {
        const UpperName op = operation_word(next.kind.text());
        // FAIL, ERROR and PRINT count as a following operation only with a string after them;
        // without one the word may be just an argument.
        const bool needs_string = one_of(op.view(), {"FAIL", "ERROR", "PRINT"});
        op_next = (directive_word(op) || is_mnemonic_word(aliases, op)) &&
                  (!needs_string || after.kind.is(TokenTag::Str));
    } else if (next.kind.is(TokenTag::Dot) && is_conditional_word(after)) {
        // A dotted conditional such as `.endc` counts as a following operation only when the word
        // before it takes no operands, or is EVEN or ODD.
        op_next = is_operandless_word(aliases, word) || word == "EVEN" || word == "ODD";
    }
    // True for a word with nothing after it that would normally want operands. A lone `move` is
    // alone and ends up as a label with a warning; a lone instruction that is complete without
    // operands is not, and returns below as no label. Rare operandless instructions are treated
    // like `move`, but without the warning.
    const bool alone = ends_line(next) && (!is_operandless_word(aliases, word) ||
                                           is_rare_operandless(word, gas));
    const bool instr = is_mnemonic_word(aliases, word);
    const bool directive = directive_word(word);

    // The steps of the judgement, in order; a step either decides or names
    // the step to go on with.
    int step = 5;
    // Words that are no directive start at step 5, the checks shared by all candidates. A
    // directive goes to step 3 when it seems to be used as one, and straight to step 5 when an
    // operation follows it.
    if (directive) {
        if (!op_next) {
            step = 3;
        } else if (!is_block_structure_word(word)) {
            step = 5;
        } else if (one_of(word, {"INCLUDE", "MACRO"})) {
            step = 3;
        } else {
            bool data_or_instruction = false;
            if (is_ident(next)) {
                const UpperName op = operation_word(next.kind.text());
                // A block-structure word is a label candidate only before an instruction or a data
                // word, as in `rem dc.b 1`; before another directive it goes to step 3 and keeps
                // its own meaning.
                data_or_instruction =
                    (is_mnemonic_word(aliases, op) && !directive_word(op)) ||
                    one_of(op.view(), {"DC", "DS", "DB", "DW", "DL", "DR", "DX", "DCB", "BLK",
                                       "BLKB", "BLKW", "BLKL"});
            }
            step = data_or_instruction ? 5 : 3;
        }
    }
    if (step == 3) {
        const bool cond_after_word =
            directive && !is_block_structure_word(word) &&
            one_of(word, {"NOL",    "EXP",    "ODD",    "END",     "PATH",    "PART",
                          "LIST",   "PAGE",   "IDNT",   "EVEN",    "NLIST",   "XLIST",
                          "MLIST",  "CLIST",  "EJECT",  "NOEXP",   "MASK2",   "OUTPUT",
                          "FORMAT", "NOLIST", "NOPAGE", "IBYTES",  "ENDPART", "COMMENT",
                          "EINLINE", "NOFORMAT"}) &&
            next.kind.is(TokenTag::Dot) && is_conditional_word(after);
        // `pic on` and `pic off` stay directives; PIC before anything else goes on as a possible
        // label.
        const bool pic_word =
            word == "PIC" &&
            !(is_ident(next) && one_of(upper_name_32(next.kind.text()).view(), {"ON", "OFF"}));
        if (cond_after_word || pic_word) {
            step = 5;
        } else if (alone) {
            // The listed words go on as possible labels when they stand alone; other lone
            // directives have to pass the dialect check of step 4.
            step = one_of(word, {"SET", "EQU", "REP", "REG", "GET", "MODUL", "MAC_BUFFL", "FAIL",
                                 "ERROR"})
                       ? 5
                       : 4;
        } else if (word == "FAIL" || word == "ERROR") {
            // With a string it is the directive: step 4 turns away a word that is not alone. With
            // an identifier after it, the word is still a candidate.
            if (next.kind.is(TokenTag::Str)) {
                step = 4;
            } else if (is_ident(next)) {
                step = 5;
            } else {
                return {};
            }
        } else {
            return {};
        }
    }
    // A lone directive word is a label only if genst_era holds something other than 0xFF, or if it
    // is one of the data words outside GNU syntax. Otherwise it is left to run as a directive.
    if (step == 4) {
        const bool devpac = options.genst_era != 0xFF;
        const bool data_word = !gas && one_of(word, {"LOC", "BYTE", "WORD", "LONG", "SHORT", "ASCIZ",
                                                     "ASCII", "SPACE", "STRING"});
        if (!(alone && (devpac || data_word))) {
            return {};
        }
    }

    // An instruction with operands is no label; a word before an
    // instruction is, unless a macro of that name would take the line.
    if (instr && !op_next && !alone) {
        return {};
    }
    if (is_ident(next)) {
        const UpperName segment = first_segment(next.kind.text());
        if (is_mnemonic_word(aliases, segment)) {
            const bool operandless = is_operandless_word(aliases, segment) &&
                                     !is_rare_operandless(segment, gas);
            // With `save` a known macro, `save move` and nothing more reads as a macro call whose
            // argument is `move`. If the second word is an instruction complete without operands,
            // the line reads as a label and that instruction. GNU syntax does not get this far,
            // since known macros returned early.
            if (!operandless && ends_line(after) && is_known_macro_name(macros, name, word)) {
                return {};
            }
        }
    }

    // The word has passed as a label; what is left is whether the dialect allows one without a
    // colon. If not, RMAC and MADMAC treat it as an error, and the others leave the word to the
    // statement body.
    if (options.labels_need_colon == 0) {
        return {ColumnOneResult::Label,
                instr && !op_next && alone && !is_rare_operandless(word, gas)};
    }
    if (options.rmac_syntax != 0 || options.madmac_syntax != 0) {
        return {ColumnOneResult::UnknownOp, false};
    }
    return {};
}

// An identifier as a label: with a colon, an '@' form, or by the column-one
// heuristics.
Label identifier_label(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    const Token next = peek_token(parser, 1);
    const ParseOptions& options = parser.options;
    const std::string_view name = first.kind.text();
    // Upper-cased only for the column-one judgement, which most lines skip;
    // the second token after the name is read only where it can matter.
    UpperName upper;

    const bool colon_next = next.kind.is(TokenTag::Colon);
    // "name.\0" is an operation whose size the macro call gives, not a
    // label glued to a parameter.
    const bool size_next = name.ends_with('.') && next.end == next.start + 2 &&
                           next.end <= parser.source.size() &&
                           parser.source[next.start + 1] == '0';
    const bool at_next =
        next.start == first.end && next.kind.is(TokenTag::MacroAt) && !size_next;
    const bool colon_after_at = at_next && peek_token(parser, 2).kind.is(TokenTag::Colon);
    const bool double_at = options.turboasm_syntax != 0 && name.starts_with("@@");
    // A name with one leading '@' is a label without a colon and in any column. Names followed by
    // ':' or "\@" are left out, as those forms have flags of their own.
    const bool single_at =
        name.starts_with('@') && !name.starts_with("@@") && !colon_next && !at_next;

    ColumnOneVerdict verdict;
    // Judged only when no explicit label form has settled the matter. Away from column one the
    // verdict stays NoLabel, so an indented word without a colon is not a label.
    if (options.column_one_heuristics != 0 && !single_at && !colon_next && !at_next && !double_at &&
        at_column_one(parser.source, first.start)) {
        upper = first_segment(name);
        verdict = judge_column_one(parser, name, upper.view(), next, peek_token(parser, 2));
    }
    // Empty unless the judgement ran. Both messages that print it depend on a verdict, so they
    // never see it empty for that reason.
    const std::string_view word = upper.view();
    if (verdict.result == ColumnOneResult::UnknownOp) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, first.start, first.end}, fmt::format("unknown op '{}'", word));
        // Consumes the rest of the line, so that no leftover tokens reach the statement body after
        // the error.
        while (!at_line_end(parser)) {
            advance(parser);
        }
        return Label{};
    }
    if (!(double_at || single_at || at_next || colon_next ||
          verdict.result == ColumnOneResult::Label)) {
        return Label{};
    }
    if (verdict.warn) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, first.start, first.end},
               fmt::format("instruction '{}' at column 1 with no operands interpreted as label; "
                           "add ':' to be explicit",
                           word));
    }

    advance(parser);
    std::uint32_t end = first.end;
    if (colon_after_at) {
        end = next.end;
        advance(parser);
    }
    // Glued parts: "\@", "\N" and '&' with what touches them.
    for (;;) {
        const Token part = current_token(parser);
        if (part.start != end) {
            break;
        }
        const bool parameter = part.kind.is(TokenTag::MacroAt) || part.kind.is(TokenTag::MacroArg);
        if (!parameter && !part.kind.is(TokenTag::Amp)) {
            break;
        }
        advance(parser);
        end = part.end;
        const Token& tail = current_token(parser);
        if (tail.start != end) {
            continue;
        }
        // After '&' only an identifier is taken; after a parameter a number, '|' or another "\@"
        // may touch it too. A "\N" that follows is picked up by the next round instead.
        const bool glued = parameter ? is_ident(tail) || tail.kind.is(TokenTag::Int) ||
                                           tail.kind.is(TokenTag::Pipe) ||
                                           tail.kind.is(TokenTag::MacroAt)
                                     : is_ident(tail);
        if (glued) {
            end = tail.end;
            advance(parser);
        }
    }

    Label label;
    label.text = source_text_or(parser, first.start, end, name);
    label.start = first.start;
    // The position marks the first token only, while the text also covers the glued parts.
    label.end = first.end;
    label.local = double_at || is_numeric_local_label(name) ? 1 : 0;
    label.kind = colon_tail(parser, sink);
    return label;
}

} // namespace

bool is_definition_keyword(std::string_view upper_word) noexcept {
    return one_of(upper_word, {"EQU", "SET", "EQUR", "MACRO", "OPSYN", "SETSTR"});
}

bool is_definition_word(const Token& token) noexcept {
    if (!is_ident(token)) {
        return false;
    }
    // Asked of most lines: the length and first two letters (EQ, SE, OP,
    // MA) turn nearly every other word away before it is upper-cased.
    const std::string_view text = token.kind.text();
    // The shortest keywords, EQU and SET, have three letters and the longest, SETSTR, has six. A
    // keyword added to is_definition_keyword must fit this range and the letter pairs below, or it
    // is turned away here. The length check also makes text[1] safe to read.
    if (text.size() < 3 || text.size() > 6) {
        return false;
    }
    const char initial = to_ascii_upper(text[0]);
    const char second = to_ascii_upper(text[1]);
    if (!((initial == 'E' && second == 'Q') || (initial == 'S' && second == 'E') ||
          (initial == 'O' && second == 'P') || (initial == 'M' && second == 'A'))) {
        return false;
    }
    return is_definition_keyword(upper_name_32(text));
}

// dot_label asks this to tell a processor directive from a numeric local label. 6502 and 56001
// count only under RMAC or MADMAC, so elsewhere `.6502` is a label.
bool is_cpu_target_number(std::uint64_t value, const ParseOptions& options) noexcept {
    switch (value) {
    case 68000: case 68008: case 68010: case 68020: case 68030: case 68040: case 68060:
    case 68881: case 68882:
        return true;
    case 6502: case 56001:
        return options.rmac_syntax != 0 || options.madmac_syntax != 0;
    default:
        return false;
    }
}

// Takes at most one label, so a caller that wants them all calls it until none is present. The
// cursor does not move when there is no label, except after an unknown-op error, which leaves it
// at the end of the line.
Label parse_label(Parser& parser, Diagnostics& sink) {
    const Token& token = current_token(parser);
    switch (token.kind.tag()) {
    case TokenTag::Ident:
        // Only a name at column one or one followed by ':' or "\@" needs the
        // dialect's judgement.
        if (starts_with_operation_word(parser)) {
            return Label{};
        }
        return identifier_label(parser, sink);
    case TokenTag::Dot:
        // Only a '.' before a word can be a directive that needs judging; before a number,
        // parameter or backslash it goes straight to the label reader.
        return is_ident(peek_token(parser, 1)) ? dot_word_label(parser, sink)
                                               : dot_label(parser, sink);
    case TokenTag::MacroArg:
    case TokenTag::MacroAt:
        return macro_parameter_label(parser, sink);
    // Numeric label definitions land here as well; the loops below step over them on their own.
    default:
        return Label{};
    }
}

// Parses the labels for real to learn where they end, then restores the cursor, so calling it has
// no effect on the statement parse. The position is filled in even when no keyword is found, and
// it points at the '.' if the keyword has one.
ConditionalKeywordAt find_conditional_keyword(Parser& parser) {
    const std::size_t saved = parser.cursor;
    Diagnostics discarded = default_diagnostics();
    for (;;) {
        if (current_token(parser).kind.is(TokenTag::NumericLabelDef)) {
            advance(parser);
            continue;
        }
        if (!parse_label(parser, discarded).present()) {
            break;
        }
    }
    ConditionalKeywordAt found;
    found.position = parser.cursor;
    // For `foo: .endif` the cursor stops at the '.', so the keyword is one token further on and
    // its follower two.
    const std::size_t offset = current_token(parser).kind.is(TokenTag::Dot) ? 1 : 0;
    const Token keyword = peek_token(parser, offset);
    const Token after = peek_token(parser, offset + 1);
    if (is_ident(keyword)) {
        const UpperName upper = upper_name_32(keyword.kind.text());
        const std::string_view word = upper.view();
        if (word == "ELSE" || word == "ELSEC") {
            found.keyword = ConditionalKeyword::Else;
        } else if (word == "ELIF" || word == "ELSEIF") {
            // ELIF or ELSEIF with no condition after it acts as a plain ELSE.
            found.keyword = ends_line(after) ? ConditionalKeyword::Else : ConditionalKeyword::ElseIf;
        } else if (word == "ENDC" || word == "ENDIF") {
            found.keyword = ConditionalKeyword::EndIf;
        }
    }
    parser.cursor = saved;
    return found;
}

// Returns nothing unless a conditional keyword follows the labels. Otherwise it gives the labels
// as text, the keyword and the source after it, and leaves the cursor where it was.
std::optional<HeadLineParts> parse_statement_head_at_cursor(Parser& parser) {
    const ConditionalKeywordAt found = find_conditional_keyword(parser);
    if (!found.keyword) {
        return std::nullopt;
    }
    const std::size_t saved = parser.cursor;
    Diagnostics discarded = default_diagnostics();
    HeadLineParts parts;
    parts.keyword = *found.keyword;
    // Walks the same labels as the trial did, this time keeping their text; the position found
    // there bounds the walk.
    while (parser.cursor < found.position) {
        const Token& token = current_token(parser);
        if (token.kind.is(TokenTag::NumericLabelDef)) {
            parts.labels += fmt::format("{}: ", token.kind.label_number());
            advance(parser);
            continue;
        }
        const Label label = parse_label(parser, discarded);
        if (!label.present()) {
            break;
        }
        // The label of `.loop:` is stored as "loop" and marked local, so the dot is put back and
        // ".loop: " is written. Labels whose text already has the dot are left as they are.
        if (label.local != 0 && !label.text.starts_with('.')) {
            parts.labels += '.';
        }
        parts.labels += label.text;
        parts.labels += ": ";
    }
    parser.cursor = found.position;
    if (current_token(parser).kind.is(TokenTag::Dot)) {
        advance(parser);
    }
    const std::uint32_t keyword_end = current_token(parser).end;
    // substr throws when it starts past the end, so the offset is capped at the source length; a
    // keyword that ends the source leaves an empty rest.
    parts.rest = parser.source.substr(std::min<std::size_t>(keyword_end, parser.source.size()));
    parser.cursor = saved;
    return parts;
}

bool is_register_name(std::string_view text) noexcept {
    // The names in the list run from two characters, as in A0, to four, as in FPCR; a longer name
    // added there would need this range widened.
    if (text.size() < 2 || text.size() > 4) {
        return false;
    }
    const UpperName upper = upper_name_32(text);
    return std::ranges::binary_search(register_names, upper.view());
}

// Expects an upper-cased word without its leading '.', since the list is compared byte for byte.
bool is_block_structure_word(std::string_view upper_word) noexcept {
    return std::ranges::binary_search(block_structure_words, upper_word);
}

} // namespace asm_core
