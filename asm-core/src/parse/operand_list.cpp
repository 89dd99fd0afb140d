/*
 * Reads the comma-separated operands of a statement by calling the single-operand reader
 * repeatedly, with a shortcut for a plain register followed by a comma or the line end. Operands
 * collect in a local gather object, in source order, and the finished list is built from it while
 * it is still alive. The register-list tails and the raw immediate reader are entered with the
 * cursor already inside an operand and move the same shared cursor on. Two further entry points
 * wrap the single-operand reader: one reduces an operand to a register mask, the other lexes a
 * separate text and asks whether a register list starts it.
 */
#include "asm-core/src/parse/operand_list.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/operand.hpp"

namespace asm_core {

namespace {

// The operands of one line while they are read: the usual few are built in
// place on the stack and moved once into the statement's block; a longer
// list continues in a heap list.
class OperandGather {
public:
    OperandGather() = default;
    // Copying is off because the storage is raw bytes: a copied count would make two objects
    // destroy operands that only one of them had constructed.
    OperandGather(const OperandGather&) = delete;
    OperandGather& operator=(const OperandGather&) = delete;
    // Destroys only the constructed slots. After a spill the count is 0, so this does nothing and
    // the vector destroys its own elements.
    ~OperandGather() { std::destroy_n(in_place(), in_place_count_); }

    // Adds the operand `make()` returns, built where it is kept.
    template <typename Make>
    void add(Make make) {
        // `make` does the actual parsing, so it must run exactly once on either path. Its result
        // is constructed directly in the slot, without a move.
        if (!spilled_ && in_place_count_ < in_place_capacity) {
            ::new (in_place() + in_place_count_) Operand(make());
            // Counted only after construction succeeded; if `make()` throws, the destructor must
            // not touch the unbuilt slot.
            ++in_place_count_;
            return;
        }
        // Reached once, by the ninth operand. The eight already built move to the vector in order,
        // so positions in the list stay the same.
        if (!spilled_) {
            spill_.reserve(in_place_capacity * 2);
            for (std::size_t i = 0; i < in_place_count_; ++i) {
                spill_.push_back(std::move(in_place()[i]));
            }
            // Moved-from operands are still live objects and need destroying here. Zeroing the
            // count keeps the destructor from doing it a second time.
            std::destroy_n(in_place(), in_place_count_);
            in_place_count_ = 0;
            spilled_ = true;
        }
        spill_.push_back(make());
    }
    // Needs at least one operand: with none, the index `in_place_count_ - 1` would wrap around.
    // The reference is good only until the next `add`, which may move everything to the vector.
    Operand& back() noexcept { return spilled_ ? spill_.back() : in_place()[in_place_count_ - 1]; }
    // The view points into this object, so it must be used before the next `add` and before the
    // object goes out of scope.
    std::span<Operand> items() noexcept {
        return spilled_ ? std::span<Operand>(spill_) : std::span<Operand>(in_place(), in_place_count_);
    }

private:
    static constexpr std::size_t in_place_capacity = 8;

    Operand* in_place() noexcept { return std::launder(reinterpret_cast<Operand*>(storage_)); }

    // Raw bytes rather than an `Operand` array, so that no operand is constructed before it is
    // read; `alignas` makes the placement new valid.
    alignas(Operand) unsigned char storage_[in_place_capacity * sizeof(Operand)];
    std::size_t in_place_count_ = 0;
    bool spilled_ = false;
    std::vector<Operand> spill_;
};

// Bit of a register in a MOVEM mask: D0..D7 are 0..7, A0..A7 8..15.
unsigned register_bit(RegisterKind kind, std::uint8_t reg) noexcept {
    // Any kind other than Address counts as data, and the number is cut to 0..7. A3 gives 8 + 3 =
    // 11.
    return (kind == RegisterKind::Address ? 8u : 0u) + (reg & 7u);
}

// The bits of a range, both ends included, whichever end is written first:
// `d7-d0` names the same registers as `d0-d7`.
std::uint16_t bit_range(unsigned from, unsigned to) noexcept {
    if (from > to) {
        std::swap(from, to);
    }
    std::uint16_t mask = 0;
    // Ranges may cross from data to address registers: d6-a1 is bits 6 to 9, mask 0x03C0. The
    // limit of 16 keeps each bit within the mask.
    for (unsigned bit = from; bit <= to && bit < 16; ++bit) {
        mask = static_cast<std::uint16_t>(mask | (1u << bit));
    }
    return mask;
}

bool is_separator(const Token& token) noexcept {
    return token.kind.is(TokenTag::Slash) || token.kind.is(TokenTag::Backslash);
}

std::optional<std::uint8_t> fp_register(const Token& token) noexcept {
    if (!token.kind.is(TokenTag::Ident)) {
        return std::nullopt;
    }
    RegisterNumber fp = is_fp_register_name(token.kind.text());
    return fp.found ? std::optional<std::uint8_t>(fp.number) : std::nullopt;
}

// One element of a bitfield: `Dn`, or an expression with an optional '#'.
// The record spans the element's first token.
Operand bitfield_element(Parser& parser, Diagnostics& sink) {
    // The '#' is optional and is consumed before the span is taken, so the span starts at the
    // value itself. `#d1` therefore reads as the data register too.
    accept_token(parser, TokenTag::Hash);
    const Token token = current_token(parser);
    const ExprSpan span{token.start, token.end};
    if (token.kind.is(TokenTag::Ident)) {
        RegisterRef ref = register_or_alias(parser, token.kind.text());
        if (ref.kind == RegisterKind::Data) {
            advance(parser);
            return Operand::make(DataRegisterOperand{ref.number}, span);
        }
    }
    // Other register names also land here. The reader must stop at ':', or the offset expression
    // would swallow the separator in front of the width.
    Expr expr = parse_expression_before_colon(parser, sink);
    return Operand::make(ImmediateOperand{std::move(expr)}, span);
}

// `{offset:width}` right after an operand. False when the brace was taken
// for a comment and the list ends.
bool parse_bitfield_suffix(Parser& parser, OperandGather& operands, Diagnostics& sink) {
    const Token brace = current_token(parser);
    // Adjacency is judged by byte offsets: the brace must start exactly where the last operand
    // ended. This has to be tested before any element is added, because `back()` then answers the
    // new element.
    if (brace.start != operands.back().span.end) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, brace.start, brace.end},
               "'{' after whitespace treated as trailing comment; use '{offset:width}' "
               "directly after operand for bitfield");
        // The rest of the line is consumed as comment text, so the caller finds the cursor at the
        // line end.
        while (!at_line_end(parser)) {
            advance(parser);
        }
        return false;
    }
    advance(parser);
    operands.add([&] { return bitfield_element(parser, sink); });
    // The width is read only after a ':'; without one, the suffix adds a single record.
    if (accept_token(parser, TokenTag::Colon)) {
        operands.add([&] { return bitfield_element(parser, sink); });
    }
    accept_token(parser, TokenTag::RBrace);
    return true;
}

void report_raw(Parser& parser, Diagnostics& sink, WarningCategory category, const Token& at,
                std::string_view message) {
    report(sink, ReportLevel::Error, category, {parser.file_name, at.start, at.end}, message);
}

} // namespace

namespace {

// A data or address register standing alone, the most common operand, read
// as `parse_operand` reads it but without its dispatch: the record spans the
// register's token. False, with nothing read, for any other operand.
bool add_lone_register(Parser& parser, OperandGather& operands) {
    const Token& token = current_token(parser);
    if (!token.kind.is(TokenTag::Ident)) {
        return false;
    }
    // One token of lookahead decides. Anything else after the name, such as '-', '/', ':', '.' or
    // '{', may continue the operand, so it is left to `parse_operand` with the cursor unmoved.
    const Token& next = peek_token(parser, 1);
    if (!next.kind.is(TokenTag::Comma) && !ends_line(next)) {
        return false;
    }
    const std::string_view text = token.kind.text();
    const ExprSpan span{token.start, token.end};
    // Only the fixed names are tried here. `sp` and the parser's aliases match neither test and
    // take the general path.
    if (const RegisterNumber data = is_data_register_name(text); data.found) {
        advance(parser);
        operands.add([&] { return Operand::make(DataRegisterOperand{data.number}, span); });
        return true;
    }
    if (const auto address = parse_address_register_name(text)) {
        advance(parser);
        operands.add([&] { return Operand::make(AddressRegisterOperand{*address}, span); });
        return true;
    }
    return false;
}

void gather_operands(Parser& parser, Diagnostics& sink, OperandGather& operands) {
    // In GenPC syntax a '}' closes a block and ends the line's operands.
    if (at_line_end(parser) ||
        (parser.options.genpc_syntax != 0 && current_token(parser).kind.is(TokenTag::RBrace))) {
        return;
    }
    // Commas before the first operand are dropped without leaving empty positions, unlike those
    // further along the line.
    while (skip_comma(parser)) {
    }
    if (at_line_end(parser)) {
        return;
    }
    for (;;) {
        if (!add_lone_register(parser, operands)) {
            operands.add([&] { return parse_operand(parser, sink); });
        }
        // The suffix is tested after each operand, before the comma, since its records must
        // directly follow the operand they qualify.
        if (current_token(parser).kind.is(TokenTag::LBrace) &&
            !parse_bitfield_suffix(parser, operands, sink)) {
            return;
        }
        // A single trailing comma adds no record: `d0,` is one operand.
        if (!skip_comma(parser) || at_line_end(parser)) {
            return;
        }
        // Each comma right after a comma stands for an empty position.
        while (current_token(parser).kind.is(TokenTag::Comma)) {
            // The empty record gets a zero-width span at the later comma, whose position is taken
            // before the cursor moves. `d0,,d1` gives D0, an empty record and D1.
            const std::uint32_t at = current_token(parser).start;
            operands.add([at] { return Operand::make(EmptyOperand{}, {at, at}); });
            advance(parser);
        }
        if (at_line_end(parser)) {
            return;
        }
    }
}

} // namespace

OperandList parse_operand_list(Parser& parser, Diagnostics& sink) {
    OperandGather operands;
    gather_operands(parser, sink, operands);
    // True only outside blocks, conditionals and macro bodies, all three taken from the parser's
    // state after the operands are read.
    const bool top_level =
        parser.block_depth == 0 && parser.conditional_depth == 0 && !parser.in_macro_body;
    return OperandList(operands.items(), top_level);
}

// Only looks ahead; the cursor stays on the '-'. The blank test reads the source text itself, and
// its bounds check keeps the index valid for a '-' at offset 0.
bool starts_register_range(const Parser& parser) {
    const Token& minus = current_token(parser);
    if (minus.start > 0 && minus.start <= parser.source.size()) {
        const char before = parser.source[minus.start - 1];
        if (before == ' ' || before == '\t') {
            return false;
        }
    }
    const Token& next = peek_token(parser, 1);
    if (next.kind.is(TokenTag::Int)) {
        return true;
    }
    if (!next.kind.is(TokenTag::Ident)) {
        return false;
    }
    return register_or_alias(parser, next.kind.text()).kind != RegisterKind::None ||
           is_fp_register_name(next.kind.text()).found;
}

// `previous` holds the bit of the last register named, from which a following '-' continues. For
// d0-d3/a0-a1 the mask grows from 0x0001 to 0x000F, 0x010F and 0x030F.
std::uint16_t parse_register_list_tail(Parser& parser, RegisterKind first_kind,
                                       std::uint8_t first_register) {
    unsigned previous = register_bit(first_kind, first_register);
    auto mask = static_cast<std::uint16_t>(1u << previous);
    for (;;) {
        const Token& token = current_token(parser);
        if (token.kind.is(TokenTag::Minus)) {
            // The '-' is consumed before its right side is checked. If no register follows, the
            // mask so far is returned with the cursor on the unusable token, past the '-'.
            advance(parser);
            const Token& end = current_token(parser);
            unsigned last = 0;
            // The number is reduced modulo 8 and bit 3 is kept from the start: a2-5 ends at 8 + 5
            // = 13, giving bits 10 to 13, or 0x3C00.
            if (end.kind.is(TokenTag::Int)) {
                // `d0-7`: a number counts in the kind of the range's start.
                last = (previous & 8u) + static_cast<unsigned>(end.kind.int_value() % 8);
            } else if (end.kind.is(TokenTag::Ident)) {
                RegisterRef ref = register_or_alias(parser, end.kind.text());
                if (ref.kind == RegisterKind::None) {
                    return mask;
                }
                last = register_bit(ref.kind, ref.number);
            } else {
                return mask;
            }
            advance(parser);
            mask = static_cast<std::uint16_t>(mask | bit_range(previous, last));
            // The end just read becomes the next start, so d0-d2-d5 covers D0 to D5.
            previous = last;
        } else if (is_separator(token)) {
            advance(parser);
            const Token& next = current_token(parser);
            RegisterRef ref = next.kind.is(TokenTag::Ident)
                                  ? register_or_alias(parser, next.kind.text())
                                  : RegisterRef{};
            if (ref.kind == RegisterKind::None) {
                return mask;
            }
            advance(parser);
            previous = register_bit(ref.kind, ref.number);
            mask = static_cast<std::uint16_t>(mask | (1u << previous));
        } else {
            return mask;
        }
    }
}

// Bits run the other way from the MOVEM mask, hence the right shift from 0x80: fp2-fp4 gives 0x20
// | 0x10 | 0x08 = 0x38.
std::uint8_t parse_fp_register_list_tail(Parser& parser, std::uint8_t first_register) {
    unsigned previous = first_register & 7u;
    auto mask = static_cast<std::uint8_t>(0x80u >> previous);
    for (;;) {
        const Token& token = current_token(parser);
        const bool range = token.kind.is(TokenTag::Minus);
        if (!range && !is_separator(token)) {
            return mask;
        }
        advance(parser);
        auto reg = fp_register(current_token(parser));
        if (!reg) {
            return mask;
        }
        advance(parser);
        // A separator yields a range of one register. For a real range the two ends are ordered
        // first, so fp4-fp2 equals fp2-fp4.
        const unsigned from = range ? std::min<unsigned>(previous, *reg) : *reg;
        const unsigned to = range ? std::max<unsigned>(previous, *reg) : *reg;
        for (unsigned n = from; n <= to; ++n) {
            mask = static_cast<std::uint8_t>(mask | (0x80u >> n));
        }
        previous = *reg;
    }
}

Operand parse_raw_fpu_immediate(Parser& parser, Diagnostics& sink, std::uint32_t start) {
    advance(parser);
    RawFpuImmediateOperand raw;
    // `read` counts the words consumed and enforces the limit of three; `stored` counts those
    // accepted and is the next free slot. They differ once a word is too large.
    unsigned read = 0;
    unsigned stored = 0;
    for (;;) {
        const Token word = current_token(parser);
        // Also reached by an empty body and by a comma with no number after it. The token is left
        // in place, so a '}' here can still close the immediate.
        if (!word.kind.is(TokenTag::Int)) {
            report_raw(parser, sink, WarningCategory::SyntaxError, word,
                       "FPU raw immediate must be one to three 32-bit words");
            break;
        }
        advance(parser);
        ++read;
        const std::uint64_t value = word.kind.int_value();
        // An oversized word is reported and skipped, and reading goes on, so later words are still
        // checked and close up into its slot.
        if (value > 0xFFFFFFFFu) {
            report_raw(parser, sink, WarningCategory::ImmediateRange, word,
                       "FPU raw immediate word exceeds 32 bits");
        } else {
            // Most significant byte first: 0x40490FDB is stored as 40 49 0F DB.
            raw.words[stored] = {
                static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
            ++stored;
        }
        if (!skip_comma(parser)) {
            break;
        }
        // Tested after the comma, so three words without a further comma pass. Stopping here also
        // keeps `stored` from going past the third slot.
        if (read == 3) {
            report_raw(parser, sink, WarningCategory::SyntaxError, current_token(parser),
                       "FPU raw immediate takes at most three 32-bit words");
            break;
        }
    }
    if (!accept_token(parser, TokenTag::RBrace)) {
        report_raw(parser, sink, WarningCategory::SyntaxError, current_token(parser),
                   "FPU raw immediate is missing its closing `}`");
    }
    if (stored == 0) {
        report_raw(parser, sink, WarningCategory::SyntaxError, current_token(parser),
                   "FPU raw immediate must contain at least one 32-bit word");
    }
    // Counts only accepted words, giving 0, 4, 8 or 12 bytes.
    raw.byte_count = static_cast<std::uint8_t>(4 * stored);
    return Operand::make(raw, span_from(parser, start));
}

// The single-operand reader does all the parsing, and its diagnostics reach the caller's sink. A7
// gives 1 << 15 = 0x8000, the same mask that SP, a separate operand kind, gets below.
std::uint16_t parse_register_mask_operand(Parser& parser, Diagnostics& sink) {
    Operand operand = parse_operand(parser, sink);
    if (auto* data = operand_payload<DataRegisterOperand>(operand)) {
        return static_cast<std::uint16_t>(1u << data->reg);
    }
    if (auto* address = operand_payload<AddressRegisterOperand>(operand)) {
        return static_cast<std::uint16_t>(1u << (address->reg + 8));
    }
    if (operand.kind() == OperandKind::StackPointer) {
        return 0x8000;
    }
    if (auto* list = operand_payload<RegisterListOperand>(operand)) {
        return list->mask;
    }
    return 0;
}

std::optional<std::uint32_t> parse_register_list_text(std::string_view text,
                                                      const SourceLexSettings& profile) {
    constexpr std::string_view name = "<register-list>";
    // Diagnostics go to a private sink, so a text that turns out not to be a list reports nothing
    // to the caller.
    Diagnostics sink = default_diagnostics();
    LexerState state = new_lexer_state(text, name, profile.scan_flags);
    std::vector<Token> tokens = tokenize(state, sink);
    Parser parser = new_parser(std::move(tokens), name, text, profile.parse_options);
    Operand operand = parse_operand(parser, sink);
    // Both places are checked: the local sink, which the lexer and operand reader receive, and the
    // parser's own diagnostics.
    if (sink.had_error || parser.diagnostics.had_error) {
        return std::nullopt;
    }
    switch (operand.kind()) {
    case OperandKind::RegisterList:
    case OperandKind::FpRegisterList:
    // The text was lexed on its own, so token positions are offsets into it. For `d0-d3,(a0)` the
    // list ends at the comma and the answer is 5.
    case OperandKind::FpControlList: return current_token(parser).start;
    default: return std::nullopt;
    }
}

} // namespace asm_core
