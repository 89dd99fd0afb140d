/*
 * Turns the operand field of a statement into groups of DspOperand, one group for each run of
 * comma-separated operands. parse_dsp_operand_groups loops over parse_operand, which tells
 * immediate, memory, register and expression apart from the current token and the one after it. A
 * malformed operand is reported through the parser and ends the parse, with false or nullopt
 * passed straight up. Apart from the pairing of Rn with Nn, whether an instruction can take an
 * operand is not judged here.
 */
#include "dsp-asm-core/src/dsp_operand_parser.hpp"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "dsp-56k/src/dsp_register.hpp"
#include "dsp-asm-core/src/dsp_directive_names.hpp"
#include "dsp-asm-core/src/dsp_expr_parser.hpp"

namespace dsp_asm_core {

namespace {

using dsp56k::DspRegisterKind;

// The number n of the register Rn (or Nn, by `kind`) a token names.
std::optional<std::uint8_t> register_number(const DspToken& token, DspRegisterKind kind) {
    if (!token.is(DspTokenKind::Ident)) {
        return std::nullopt;
    }
    const auto reg = dsp56k::classify_dsp_register(token.text());
    // r3 gives 3 when R is asked for and nothing when N is, so one test serves both the address
    // and the offset position.
    if (!reg || reg->kind != kind) {
        return std::nullopt;
    }
    return reg->index;
}

// < or << gives Short, > gives Long (consumed); anything else Auto.
DspForce parse_force(DspParser& parser) {
    switch (parser.current().kind()) {
    case DspTokenKind::Lt:
    // At the start of an operand << cannot be a shift, as it has no left side, so it is taken as a
    // force mark.
    case DspTokenKind::Shl:
        parser.advance();
        return DspForce::Short;
    case DspTokenKind::Gt:
        parser.advance();
        return DspForce::Long;
    default:
        return DspForce::Auto;
    }
}

// -( or ( followed by an address register: an effective address. So
// (label+1) is an expression, and -(x) is taken as an address (and fails).
bool looks_like_effective_address(const DspParser& parser) {
    const DspToken& token = parser.current();
    if (token.is(DspTokenKind::Minus)) {
        return parser.peek().is(DspTokenKind::LParen);
    }
    return token.is(DspTokenKind::LParen) &&
           register_number(parser.peek(), DspRegisterKind::R).has_value();
}

bool expect(DspParser& parser, DspTokenKind kind) {
    if (!parser.current().is(kind)) {
        parser.error(fmt::format("expected {}", dsp_token_kind_name(kind)));
        return false;
    }
    parser.advance();
    return true;
}

std::optional<std::uint8_t> expect_address_register(DspParser& parser) {
    const auto n = register_number(parser.current(), DspRegisterKind::R);
    if (!n) {
        parser.error("expected an address register (R0-R7)");
        return std::nullopt;
    }
    parser.advance();
    return n;
}

// The offset register of (Rn)+Nn, (Rn)-Nn and (Rn+Nn) must be Nn; a mismatch
// is reported, the address keeps Rn, and the statement is still returned.
void check_pairing(DspParser& parser, const DspToken& offset_token, std::uint8_t address,
                   std::uint8_t offset) {
    if (address != offset) {
        // The offset token has already been consumed, so the error is placed on it explicitly
        // rather than at the current token. For (r2)+n3 the message asks for N2.
        parser.error_at(offset_token,
                        fmt::format("address register R{} must pair with offset N{}, not N{}",
                                    address, address, offset));
    }
}

std::optional<DspAddress> parse_effective_address(DspParser& parser) {
    if (parser.current().is(DspTokenKind::Minus)) {
        parser.advance();
        if (!expect(parser, DspTokenKind::LParen)) return std::nullopt;
        const auto n = expect_address_register(parser);
        if (!n) return std::nullopt;
        if (!expect(parser, DspTokenKind::RParen)) return std::nullopt;
        return DspAddress::register_mode(DspAddressMode::PreDecrement, *n);
    }
    if (!expect(parser, DspTokenKind::LParen)) return std::nullopt;
    const auto n = expect_address_register(parser);
    if (!n) return std::nullopt;

    const DspToken& token = parser.current();
    if (token.is(DspTokenKind::RParen)) {
        parser.advance();
        const bool plus = parser.current().is(DspTokenKind::Plus);
        if (!plus && !parser.current().is(DspTokenKind::Minus)) {
            return DspAddress::register_mode(DspAddressMode::Indirect, *n);
        }
        parser.advance();
        const DspToken& offset_token = parser.current();
        // Without an N register after the sign the step is the plain post-increment or
        // post-decrement, and the token that follows is left for the caller, as the comma in
        // (r0)+,x0 is.
        if (const auto offset = register_number(offset_token, DspRegisterKind::N)) {
            parser.advance();
            check_pairing(parser, offset_token, *n, *offset);
            return DspAddress::register_mode(
                plus ? DspAddressMode::PostIncrementN : DspAddressMode::PostDecrementN, *n);
        }
        return DspAddress::register_mode(
            plus ? DspAddressMode::PostIncrement : DspAddressMode::PostDecrement, *n);
    }
    if (token.is(DspTokenKind::Plus)) {
        parser.advance();
        const DspToken& offset_token = parser.current();
        const auto offset = register_number(offset_token, DspRegisterKind::N);
        if (!offset) {
            parser.error("expected an offset register (N0-N7)");
            return std::nullopt;
        }
        parser.advance();
        check_pairing(parser, offset_token, *n, *offset);
        if (!expect(parser, DspTokenKind::RParen)) return std::nullopt;
        return DspAddress::register_mode(DspAddressMode::Indexed, *n);
    }
    // Only ) or + may follow the register inside the parentheses, so (r1-n1) ends here.
    parser.error("malformed effective address");
    return std::nullopt;
}

// An effective address when one starts here, else an absolute expression.
std::optional<DspAddress> parse_address(DspParser& parser) {
    if (looks_like_effective_address(parser)) {
        return parse_effective_address(parser);
    }
    auto value = parse_dsp_expr(parser);
    if (!value) {
        return std::nullopt;
    }
    return DspAddress::absolute(std::move(*value));
}

// One operand into `out`; false after an error was reported.
bool parse_operand(DspParser& parser, DspOperand& out) {
    using Operand = DspOperand;
    if (parser.current().is(DspTokenKind::Hash)) {
        parser.advance();
        const DspForce force = parse_force(parser);
        auto value = parse_dsp_expr(parser);
        if (!value) return false;
        out.form.emplace<Operand::Immediate>(Operand::Immediate{force, std::move(*value)});
        return true;
    }
    const DspForce force = parse_force(parser);
    // The prefix is tried before register names because X and Y are register kinds too: taking the
    // x of x:(r0) as a register would leave the colon behind.
    if (const auto space = parse_dsp_space_prefix(parser)) {
        const DspForce after_colon = parse_force(parser);
        auto address = parse_address(parser);
        if (!address) return false;
        // A force mark may stand on either side of the space prefix, <x:$40 or x:<$40. If both are
        // given the one in front wins: >x:<$40 is Long.
        out.form.emplace<Operand::Memory>(Operand::Memory{
            space, force != DspForce::Auto ? force : after_colon, std::move(*address)});
        return true;
    }
    if (looks_like_effective_address(parser)) {
        auto address = parse_effective_address(parser);
        if (!address) return false;
        out.form.emplace<Operand::Memory>(Operand::Memory{std::nullopt, force, std::move(*address)});
        return true;
    }
    const DspToken& token = parser.current();
    // Only an identifier becomes a Register. -x0 starts with a minus sign and falls through to the
    // expression below, the form in which signed_register looks for a negated source.
    if (token.is(DspTokenKind::Ident) && dsp56k::classify_dsp_register(token.text())) {
        parser.advance();
        out.form.emplace<Operand::Register>(Operand::Register{std::string(token.text())});
        return true;
    }
    auto value = parse_dsp_expr(parser);
    if (!value) return false;
    // A force mark makes the value an address, so <$40 becomes Memory without a space, while a
    // plain $40 stays an Expression for the lowering to interpret.
    if (force == DspForce::Auto) {
        out.form.emplace<Operand::Expression>(Operand::Expression{std::move(*value)});
    } else {
        out.form.emplace<Operand::Memory>(
            Operand::Memory{std::nullopt, force, DspAddress::absolute(std::move(*value))});
    }
    return true;
}

} // namespace

std::optional<DspMemorySpace> parse_dsp_space_prefix(DspParser& parser) {
    const DspToken& token = parser.current();
    if (!token.is(DspTokenKind::Ident) || !parser.peek().is(DspTokenKind::Colon)) {
        return std::nullopt;
    }
    const auto space = dsp_space_from_name(token.text());
    // Name and colon are consumed together and only when the name is a space; otherwise the parser
    // has not moved and the caller can try other forms.
    if (space) {
        parser.advance(2);
    }
    return space;
}

bool parse_dsp_operand_groups(DspParser& parser, std::vector<std::vector<DspOperand>>& groups) {
    // An empty field is valid and adds no group; lower_dsp_parallel is what refuses a statement
    // that needs operands.
    if (parser.current().ends_line()) {
        return true;
    }
    // Collected first and then moved into groups of their exact size.
    std::vector<DspOperand>& operands = parser.operand_scratch();
    // Both vectors belong to the parser and are cleared by each call, so this function must not be
    // entered again for the same parser while it runs.
    std::vector<std::size_t>& ends = parser.group_ends();
    operands.clear();
    ends.clear();
    for (;;) {
        // The new element is passed by reference, so parse_operand must not grow operands. On
        // failure `groups` is still untouched, since it is filled only after the loop.
        if (!parse_operand(parser, operands.emplace_back())) {
            return false;
        }
        const DspToken& token = parser.current();
        if (token.is(DspTokenKind::Comma)) {
            parser.advance();
            continue;
        }
        // A line end closes the last group; any other token means white space
        // separated the operands, and a new group begins with it.
        ends.push_back(operands.size());
        if (token.ends_line()) {
            break;
        }
    }
    groups.reserve(ends.size());
    std::size_t begin = 0;
    // For mac x0,y0,a x:(r0)+,x1 y:(r4)+,y1 the ends are 3, 5 and 7, and the groups take operands
    // 0-2, 3-4 and 5-6.
    for (const std::size_t end : ends) {
        groups.emplace_back(std::make_move_iterator(operands.begin() + begin),
                            std::make_move_iterator(operands.begin() + end));
        begin = end;
    }
    return true;
}

} // namespace dsp_asm_core
