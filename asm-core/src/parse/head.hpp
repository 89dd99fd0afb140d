#pragma once

// The label field at the start of a statement. One call reads one label
// (a line may carry several, as in "a: b: nop"). Whether a bare word in
// column one is a label or an operation is decided by a fixed set of
// heuristics that depend on the dialect; several of them warn and ask for an
// explicit ':'.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Reads one label at the cursor and moves past it. A result of kind NoLabel
// leaves the cursor where it was, except after "unknown op", which skips to
// the end of the statement.
Label parse_label(Parser& parser, Diagnostics& sink);

// Whether the line at the cursor starts with a name that cannot be a label
// (indented, with no ':' or "\@" after it and no leading '@'): the
// operation word of most lines.
inline bool starts_with_operation_word(const Parser& parser) noexcept {
    const Token& token = current_token(parser);
    if (!token.kind.is(TokenTag::Ident)) {
        return false;
    }
    const TokenTag next = peek_token(parser, 1).kind.tag();
    return next != TokenTag::Colon && next != TokenTag::MacroAt &&
           !token.kind.text().starts_with('@') && !at_column_one(parser.source, token.start);
}

enum class ConditionalKeyword : std::uint8_t {
    Else = 0,
    ElseIf = 1,
    EndIf = 2,
};

struct ConditionalKeywordAt {
    std::optional<ConditionalKeyword> keyword;
    // The token after the label field (the '.' of a dotted keyword).
    std::size_t position = 0;
};

// Whether an ELSE-, ELSEIF- or ENDIF-type keyword follows the label field.
// Never moves the cursor and reports nothing.
ConditionalKeywordAt find_conditional_keyword(Parser& parser);

struct HeadLineParts {
    std::string labels;  // each label (with its '.' when local) and ": "
    ConditionalKeyword keyword = ConditionalKeyword::Else;
    std::string_view rest;  // the source from the end of the keyword on
};

// The label field and the conditional keyword after it; none when no such
// keyword follows. The cursor is restored.
std::optional<HeadLineParts> parse_statement_head_at_cursor(Parser& parser);

// D0-D7, A0-A7, R0-R15, FP0-FP7, PC, SP, SR, CCR, DFC, SFC, ISP, MSP, USP,
// VBR, FPCR, FPSR, CAAR and CACR, in either case.
bool is_register_name(std::string_view text) noexcept;

// EQU, SET, EQUR, MACRO, OPSYN and SETSTR (upper-cased): after a name they
// make the name the thing being defined.
bool is_definition_keyword(std::string_view upper_word) noexcept;
// An identifier token spelling one of them, in any case.
bool is_definition_word(const Token& token) noexcept;

// 68000, 68008, 68010, 68020, 68030, 68040, 68060, 68881 and 68882, and
// with RMAC or the MADMAC family also 6502 and 56001: after a '.', these
// numbers name target directives.
bool is_cpu_target_number(std::uint64_t value, const ParseOptions& options) noexcept;

// The words that open, divide or close a block, or steer the source around
// blocks (65 of them); the input is upper-cased.
bool is_block_structure_word(std::string_view upper_word) noexcept;

} // namespace asm_core
