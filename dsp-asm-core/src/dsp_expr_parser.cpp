/*
 * Turns the tokens at the parser's cursor into one expression tree. ExprParse::run alternates
 * between reading an operand and looking at the token after it, which is a binary operator, a
 * closing or separating token of an open group, or the end. Operand nodes go to the builder at
 * once, while operators wait on the pending stack with the start of their first operand. Builder
 * and stack belong to the DspParser and are emptied by the constructor, so one expression must be
 * finished before the next begins on the same parser.
 */
#include "dsp-asm-core/src/dsp_expr_parser.hpp"

namespace dsp_asm_core {

namespace {

using Pending = DspPendingOperator;

// A higher precedence binds tighter.
struct BinaryInfo {
    DspBinaryOp op;
    int precedence;
};

// The binary operator a token stands for, or none.
std::optional<BinaryInfo> binary_info(DspTokenKind kind) noexcept {
    // Shifts bind looser than + and tighter than &, so 1<<2+3 is 1<<(2+3). The six comparisons
    // share level 1 and group from the left.
    switch (kind) {
    case DspTokenKind::Star: return BinaryInfo{DspBinaryOp::Mul, 7};
    case DspTokenKind::Slash: return BinaryInfo{DspBinaryOp::Div, 7};
    case DspTokenKind::Plus: return BinaryInfo{DspBinaryOp::Add, 6};
    case DspTokenKind::Minus: return BinaryInfo{DspBinaryOp::Sub, 6};
    case DspTokenKind::Shl: return BinaryInfo{DspBinaryOp::Shl, 5};
    case DspTokenKind::Shr: return BinaryInfo{DspBinaryOp::Shr, 5};
    case DspTokenKind::Amp: return BinaryInfo{DspBinaryOp::And, 4};
    case DspTokenKind::Caret: return BinaryInfo{DspBinaryOp::Xor, 3};
    case DspTokenKind::Pipe: return BinaryInfo{DspBinaryOp::Or, 2};
    case DspTokenKind::Lt: return BinaryInfo{DspBinaryOp::Lt, 1};
    case DspTokenKind::Gt: return BinaryInfo{DspBinaryOp::Gt, 1};
    case DspTokenKind::Le: return BinaryInfo{DspBinaryOp::Le, 1};
    case DspTokenKind::Ge: return BinaryInfo{DspBinaryOp::Ge, 1};
    case DspTokenKind::EqEq: return BinaryInfo{DspBinaryOp::Eq, 1};
    case DspTokenKind::Ne: return BinaryInfo{DspBinaryOp::Ne, 1};
    default: return std::nullopt;
    }
}

// The shunting-yard form of precedence climbing. Operands go straight into
// the builder in post-order; operators wait on the pending stack until an
// operator that binds less tightly, a closing parenthesis, a comma of a call
// or the end of the expression completes them.
class ExprParse {
public:
    ExprParse(DspParser& parser, int min_precedence)
        : parser_(parser),
          builder_(parser.builder()),
          pending_(parser.pending()),
          min_precedence_(min_precedence) {
        // A parse that failed returns without tidying up, so leftovers of it are dropped here.
        builder_.clear();
        pending_.clear();
    }

    std::optional<DspExpr> run();

private:
    bool open(Pending entry);
    bool parse_operand();
    void operand_done(std::uint32_t start);
    void reduce_binaries(int min_precedence);

    DspParser& parser_;
    DspExprBuilder& builder_;
    std::vector<Pending>& pending_;
    int min_precedence_;
    int nesting_ = 0;   // prefix operators, parentheses and calls now open
    int groups_ = 0;    // parentheses and calls now open
    std::uint32_t last_start_ = 0;  // where the last completed operand starts
};

// Pushes a nesting operator, unless that passes the nesting limit.
bool ExprParse::open(Pending entry) {
    // Tested before anything is pushed: with 255 levels open, the next prefix operator,
    // parenthesis or call is refused. Binary operators do not count towards the limit.
    if (nesting_ >= dsp_expr_nesting_limit) {
        parser_.error("expression nesting too deep");
        return false;
    }
    ++nesting_;
    if (entry.kind != Pending::Kind::Prefix) {
        ++groups_;
    }
    // The operand's first node will land at this index, because opening a group or prefix emits no
    // node.
    entry.start = builder_.mark();
    pending_.push_back(entry);
    return true;
}

// An operand is complete: the prefix operators waiting for it apply first.
void ExprParse::operand_done(std::uint32_t start) {
    last_start_ = start;
    // Stops at a group or a binary operator, which must wait for more input. For -~x the stack
    // holds Neg below Not, so Not is emitted first; both have the start of x, giving sizes 2 and
    // 3. As this happens before a following operator is looked at, prefixes bind tighter than any
    // binary operator.
    while (!pending_.empty() && pending_.back().kind == Pending::Kind::Prefix) {
        const Pending prefix = pending_.back();
        pending_.pop_back();
        --nesting_;
        builder_.push_unary(prefix.unary, prefix.start);
        last_start_ = prefix.start;
    }
}

// Completes the binary operators on top of the stack that bind at least as
// tightly as `min_precedence` (all operators are left-associative).
void ExprParse::reduce_binaries(int min_precedence) {
    // The >= makes equal levels group from the left: in a-b-c the second minus completes the
    // first. In a-b*c the 6 of the minus is below 7, so it stays until the product is done. Groups
    // and their contents are kept apart because the loop stops at a non-binary entry.
    while (!pending_.empty() && pending_.back().kind == Pending::Kind::Binary &&
           pending_.back().precedence >= min_precedence) {
        const Pending binary = pending_.back();
        pending_.pop_back();
        builder_.push_binary(binary.op, binary.start);
        last_start_ = binary.start;
    }
}

// Reads prefix operators and openings up to one primary operand. Answers
// false after reporting an error.
bool ExprParse::parse_operand() {
    for (;;) {
        const DspToken& token = parser_.current();
        switch (token.kind()) {
        // A prefix plus leaves no node and uses no nesting level.
        case DspTokenKind::Plus:
            parser_.advance();
            continue;
        case DspTokenKind::Minus:
        case DspTokenKind::Tilde: {
            Pending prefix;
            prefix.kind = Pending::Kind::Prefix;
            prefix.unary = token.is(DspTokenKind::Minus) ? DspExprKind::Neg : DspExprKind::Not;
            if (!open(prefix)) return false;
            parser_.advance();
            continue;
        }
        case DspTokenKind::LParen: {
            Pending paren;
            paren.kind = Pending::Kind::Paren;
            if (!open(paren)) return false;
            parser_.advance();
            continue;
        }
        case DspTokenKind::Ident:
            // An @-name without a parenthesis after it becomes an ordinary symbol.
            if (token.text().starts_with('@') && parser_.peek().is(DspTokenKind::LParen)) {
                Pending call;
                call.kind = Pending::Kind::Call;
                // The entry keeps the token's index, and run looks the name up again when the list
                // closes.
                call.name_token = static_cast<std::uint32_t>(parser_.cursor());
                if (!open(call)) return false;
                // Passes the name and the opening parenthesis.
                parser_.advance(2);
                if (!parser_.current().is(DspTokenKind::RParen)) {
                    continue;  // the first argument
                }
                // An empty argument list.
                parser_.advance();
                // The call's entry must go before operand_done runs, or it would hide the prefix
                // operators beneath it, as in -@f().
                pending_.pop_back();
                --nesting_;
                --groups_;
                const std::uint32_t start = builder_.mark();
                builder_.push_call(token.text(), start);
                operand_done(start);
                return true;
            } else {
                const std::uint32_t start = builder_.mark();
                builder_.push_symbol(token.text());
                parser_.advance();
                operand_done(start);
                return true;
            }
        case DspTokenKind::Num:
        case DspTokenKind::Float:
        // A star met where an operand is due is a symbol; after an operand, run reads the same
        // token as multiplication. So *** is the location counter times itself.
        case DspTokenKind::Star: {
            const std::uint32_t start = builder_.mark();
            if (token.is(DspTokenKind::Num)) {
                builder_.push_number(token.number());
            } else if (token.is(DspTokenKind::Float)) {
                builder_.push_real(token.real());
            } else {
                builder_.push_symbol("*");  // the location counter
            }
            parser_.advance();
            operand_done(start);
            return true;
        }
        default:
            parser_.error("expected an expression");
            return false;
        }
    }
}

std::optional<DspExpr> ExprParse::run() {
    if (!parse_operand()) {
        return std::nullopt;
    }
    for (;;) {
        const DspToken& token = parser_.current();
        if (auto info = binary_info(token.kind())) {
            // The caller's limit holds outside groups only. With a limit of 8, -a+b ends before
            // the plus, yet (a+b) is read whole.
            if (groups_ == 0 && info->precedence < min_precedence_) {
                break;
            }
            // Tighter or equal operators are completed first, which moves last_start_ back to the
            // start of the whole left operand. In a*b+c the product is emitted at the plus, which
            // then starts at 0 and ends up with size 5.
            reduce_binaries(info->precedence);
            Pending binary;
            binary.kind = Pending::Kind::Binary;
            binary.op = info->op;
            binary.precedence = static_cast<std::uint8_t>(info->precedence);
            binary.start = last_start_;
            pending_.push_back(binary);
            parser_.advance();
            if (!parse_operand()) {
                return std::nullopt;
            }
            continue;
        }
        if (groups_ == 0) {
            break;
        }
        // Zero is below every level, so the binary operators down to the group's entry are
        // completed. Waiting prefixes were already applied by operand_done, and groups_ is above
        // 0, so the top entry is now a parenthesis or a call.
        reduce_binaries(0);
        const Pending group = pending_.back();
        if (group.kind == Pending::Kind::Paren) {
            if (!token.is(DspTokenKind::RParen)) {
                parser_.error("expected RParen");
                return std::nullopt;
            }
            parser_.advance();
            pending_.pop_back();
            --nesting_;
            --groups_;
            // Parentheses emit no node; the group simply counts as one operand from its start, so
            // prefixes in front of it apply now.
            operand_done(group.start);
            continue;
        }
        // A call's argument list.
        if (token.is(DspTokenKind::Comma)) {
            // The call stays on the stack. Its arguments lie side by side in the builder, and its
            // start still marks the first one.
            parser_.advance();
            if (!parse_operand()) {
                return std::nullopt;
            }
            continue;
        }
        if (!token.is(DspTokenKind::RParen)) {
            parser_.error("expected ')' after @-function arguments");
            return std::nullopt;
        }
        parser_.advance();
        pending_.pop_back();
        --nesting_;
        --groups_;
        builder_.push_call(parser_.at(group.name_token).text(), group.start);
        operand_done(group.start);
    }
    reduce_binaries(0);
    return builder_.finish();
}

} // namespace

std::optional<DspExpr> parse_dsp_expr(DspParser& parser, int min_precedence) {
    return ExprParse(parser, min_precedence).run();
}

} // namespace dsp_asm_core
