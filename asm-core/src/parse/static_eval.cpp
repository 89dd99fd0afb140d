/*
 * Works out, while the source is still being parsed, the values of expressions and the truth of
 * conditions from what is defined so far. Conditions on definitions, macros and text are answered
 * directly; the others have their expression evaluated and the number compared with zero. The
 * expression tree is walked with two stacks, one of nodes in progress and one of finished values,
 * and an integer from the evaluator takes precedence over the parse-time value. A string lookup
 * parses its own text again and comes back to the same evaluation, bounded by a depth and a parse
 * count. What cannot be settled is passed up as no value or as Unknown, and reads of the
 * definition table happen under its lock.
 */
#include "asm-core/src/parse/static_eval.hpp"

#include <string>
#include <utility>
#include <vector>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/expr_value.hpp"
#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/string.hpp"
#include "asm-core/src/util/walk_stack.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// String expressions inside expressions are evaluated by parsing their text
// again; a text may hold itself, so the nesting is bounded. Each level may
// hold several such texts, so the parses below one outermost text are
// bounded too, to what one chain of the full depth needs: the tree would
// otherwise grow with the power of the depth.
constexpr std::uint32_t string_text_depth_limit = 8;
constexpr std::uint32_t string_text_parse_limit = string_text_depth_limit;

// Text parses made below the outermost string text being evaluated on this
// thread.
thread_local std::uint32_t string_text_parses = 0;

// The name a lookup uses for a node: a LocalSymbol with one leading '.'.
std::string lookup_name(const Expr& node) {
    std::string_view name = node.name();
    // The dot is added only when missing: a local "loop" and a local ".loop" are both looked up as
    // ".loop".
    if (node.kind() == ExprKind::LocalSymbol && !name.starts_with('.')) {
        std::string dotted;
        dotted.reserve(name.size() + 1);
        dotted += '.';
        dotted += name;
        return dotted;
    }
    return std::string(name);
}

// The string definition of a Symbol or LocalSymbol node, passed to `use`
// under the table lock.
template <typename Use>
auto with_string_definition(const Parser& parser, const Expr& node, Use use)
    -> std::optional<decltype(use(std::declval<const StringValue&>()))> {
    if (!node.is_name()) {
        return std::nullopt;
    }
    std::string name = lookup_name(node);
    auto guard = lock_definitions(parser.definitions);
    const StringValue* value = find_definition(*guard, name, parser.label_scope);
    if (value == nullptr) {
        return std::nullopt;
    }
    // The value points into the table, so `use` has to finish before the guard is released, and
    // its result must not refer back into the value.
    return use(*value);
}

// A string definition hides a number definition of the same name: once one is found, the number
// lookup is not tried. One guard covers both lookups, so the table cannot change between them.
std::optional<std::int64_t> name_value(const Parser& parser, const Expr& node) {
    std::string name = lookup_name(node);
    auto guard = lock_definitions(parser.definitions);
    if (const StringValue* value = find_definition(*guard, name, parser.label_scope)) {
        return string_value_to_number(*value);
    }
    return find_number_definition(*guard, name, parser.label_scope);
}

// Operators 0 to 15 on two known values: the evaluator's integer rules,
// where a division by zero is not known rather than an error.
std::optional<std::int64_t> known_binary(BinaryOp op, std::int64_t a, std::int64_t b) {
    // Any result that is not an integer counts as not known. The string operators never get here,
    // since step_binary deals with them first.
    ExprValue value = apply_binary_op(op, ExprValue::integer(a), ExprValue::integer(b), std::nullopt);
    if (!value.is_int()) {
        return std::nullopt;
    }
    return value.int_value;
}

// A string expression written inside an expression: its text is parsed and
// evaluated again as a string expression, and its value is known only when
// everything it referred to is.
std::optional<std::int64_t> string_text_value(Parser& parser, const Expr& node,
                                              const EvalContext* context, Diagnostics& sink) {
    // Gives no value for a bad span, an exhausted bound, an error in the text, or anything in it
    // that is unknown or undefined.
    const ExprSpan span = node.span;
    // The text is cut out by byte offsets, so both ends must lie inside this parser's source and
    // must not split a UTF-8 character.
    if (span.start > span.end || span.end > parser.source.size() ||
        !atari_text::utf8::is_char_boundary(parser.source, span.start) ||
        !atari_text::utf8::is_char_boundary(parser.source, span.end)) {
        return std::nullopt;
    }
    if (parser.string_text_depth >= string_text_depth_limit) {
        return std::nullopt;
    }
    // Depth 0 marks a new outermost text, which restarts the count. That text counts as parse 1,
    // so seven more may follow below it and the ninth attempt gives no value. With the depth limit
    // alone, two lookups in every text could take 1 + 2 + 4 + ... + 128 = 255 parses.
    if (parser.string_text_depth == 0) {
        string_text_parses = 0;
    }
    if (++string_text_parses > string_text_parse_limit) {
        return std::nullopt;
    }
    // Reports made inside the text carry offsets into the text, so they are gathered apart from
    // the caller's sink. They are copied over only when evaluation fails.
    Diagnostics inner_sink = new_diagnostics(sink.levels);
    TextBlockSetup setup;
    setup.file_name = parser.file_name;
    setup.dialect = Dialect::Easyrider;
    setup.macro_names = parser.known_macros;
    setup.definitions = parser.definitions;
    setup.label_scope = parser.label_scope;
    setup.context = context;
    setup.string_text_depth = parser.string_text_depth + 1;
    const std::string_view text = parser.source.substr(span.start, span.end - span.start);
    StringExpressionResult result = parse_text_block_with_references(text, setup, inner_sink);

    // The expressions the text referred to carry offsets into the text, so
    // they are evaluated over it, with this parser's knowledge.
    Parser over_text = new_parser({}, parser.file_name, text, parser.options);
    over_text = with_setstr_state(std::move(over_text), parser.definitions);
    over_text.label_scope = parser.label_scope;
    set_known_macros(over_text, parser.known_macros);
    // Keeps the nesting bound working: a string lookup inside a referred expression starts from
    // this raised depth, not from 0.
    over_text.string_text_depth = parser.string_text_depth + 1;
    bool all_known = true;
    for (const Expr& referred : result.expressions) {
        if (!evaluate_statically(over_text, referred, context, inner_sink)) {
            all_known = false;
            break;
        }
    }
    if (!all_known || inner_sink.had_error) {
        // The shift turns text offsets into source offsets: a report at 3 in a text starting at
        // 120 is placed at 123.
        extend_diagnostics_shifted(sink, inner_sink, span.start);
        return std::nullopt;
    }
    std::vector<std::string_view> names(result.names.begin(), result.names.end());
    // Taken only now because the evaluations above lock the same table for their own lookups.
    auto guard = lock_definitions(parser.definitions);
    if (any_name_undefined(*guard, names, parser.label_scope)) {
        return std::nullopt;
    }
    return string_value_to_number(result.value);
}

// One node's answers: what the pass driver's evaluator gives (with a
// context) and the parse-time value.
struct NodeValue {
    ExprValue evaluated;
    std::optional<std::int64_t> value;
};

// The parse-time rules over a tree, walked with an explicit stack. With a
// context, every node's evaluated value is built from its children's as the
// evaluator builds it, so each node is evaluated once.
class StaticEvaluation {
public:
    StaticEvaluation(Parser& parser, const EvalContext* context, Diagnostics& sink)
        : parser_(parser), context_(context), sink_(sink) {}

    // Each finished node removes its own frame and leaves exactly one value, so when the frames
    // run out the only value left is the root's. Frames hold plain pointers, so the tree must stay
    // alive and unchanged during the walk.
    std::optional<std::int64_t> run(const Expr& root) {
        frames_.push({&root, 0});
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            step(frame);
        }
        return values_.pop().value;
    }

private:
    // `stage` counts the children already descended into: 0 on the first visit, 1 after the left
    // or only child, 2 after the right one.
    struct Frame {
        const Expr* node;
        std::uint8_t stage;
    };

    // Ends the current node. An integer from the evaluator replaces the parse-time value, so
    // callers that have one may pass no value. The frame is popped here, so a step must not use it
    // afterwards.
    void finish(ExprValue evaluated, std::optional<std::int64_t> value) {
        if (evaluated.is_int()) {
            value = evaluated.int_value;
        }
        values_.push({evaluated, value});
        frames_.pop();
    }

    // The stage is raised before the push, so that `frame` is not used once the stack has changed
    // and the parent resumes at its next stage.
    void descend(Frame& frame, const Expr& child) {
        ++frame.stage;
        frames_.push({&child, 0});
    }

    // Evaluates a whole subtree at once, so it serves leaves and the nodes whose children are not
    // walked.
    ExprValue evaluated(const Expr& node) {
        return context_ != nullptr ? evaluate_expr(node, *context_) : ExprValue::unknown();
    }

    // One visit either descends into a child, to come back later with a higher stage, or finishes
    // the node. Kinds without a parse-time rule have a value only if the evaluator gives an
    // integer.
    void step(Frame& frame) {
        const Expr& node = *frame.node;
        switch (node.kind()) {
        case ExprKind::Int: finish(evaluated(node), node.int_value()); return;
        case ExprKind::Symbol:
        case ExprKind::LocalSymbol: finish(evaluated(node), name_value(parser_, node)); return;
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte: step_unary(frame); return;
        case ExprKind::Binary: step_binary(frame); return;
        default: finish(evaluated(node), std::nullopt); return;
        }
    }

    void step_unary(Frame& frame) {
        const Expr& node = *frame.node;
        if (frame.stage == 0) {
            descend(frame, node.left());
            return;
        }
        NodeValue child = values_.pop();
        ExprValue evaluated = context_ != nullptr ? apply_unary_node(node, child.evaluated, *context_)
                                                  : ExprValue::unknown();
        std::optional<std::int64_t> value;
        if (child.value) {
            std::int64_t v = *child.value;
            switch (node.kind()) {
            case ExprKind::HighWord:
                // Cut to 32 bits first, so the result stays within 0 to 0xFFFF: 0x12345678 gives
                // 0x1234, and -1 gives 0xFFFF.
                value = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) & 0xFFFFFFFFu) >> 16);
                break;
            case ExprKind::LowByte: value = v & 0xFF; break;
            default:
                if (node.unary_op() == UnaryOp::Neg) {
                    // Plain negation of the smallest 64-bit value would overflow, which is
                    // undefined for signed integers.
                    value = wrapping_neg(v);
                } else if (node.unary_op() == UnaryOp::Not) {
                    value = ~v;
                }
                break;
            }
        }
        finish(evaluated, value);
    }

    void step_binary(Frame& frame) {
        const Expr& node = *frame.node;
        const BinaryOp op = node.binary_op();
        if (op == BinaryOp::StrList) {
            finish(evaluated(node), std::nullopt);
            return;
        }
        if (op == BinaryOp::StrLookup) {
            // The evaluator is asked first, and the text is parsed again only when it gives no
            // integer. The children are not walked, since the text is taken from the span of the
            // whole node.
            ExprValue direct = evaluated(node);
            finish(direct, direct.is_int() ? std::nullopt
                                           : string_text_value(parser_, node, context_, sink_));
            return;
        }
        // Tried only on the first visit, before any child is walked; later visits would just
        // repeat the same failed evaluation.
        if (op == BinaryOp::StrSelect && frame.stage == 0 && context_ != nullptr) {
            ExprValue direct = evaluate_expr(node, *context_);
            if (direct.is_int()) {
                finish(direct, std::nullopt);
                return;
            }
        }
        if (frame.stage < 2) {
            descend(frame, frame.stage == 0 ? node.left() : node.right());
            return;
        }
        // The right child was walked last, so its value is on top; popping in the other order
        // would swap the operands.
        NodeValue right = values_.pop();
        NodeValue left = values_.pop();
        if (op == BinaryOp::StrSelect) {
            // With a context, the evaluator has already failed to give an integer for this node at
            // stage 0, so only the parse-time answer is left.
            finish(ExprValue::unknown(), select_value(node, left.value, right.value));
            return;
        }
        ExprValue evaluated = context_ != nullptr
                                  ? apply_binary_op(op, left.evaluated, right.evaluated,
                                                    section_from_context_id(context_->section))
                                  : ExprValue::unknown();
        std::optional<std::int64_t> value;
        // Both sides must be known; there is no shortcut for cases such as a multiplication by a
        // known 0.
        if (left.value && right.value) {
            value = known_binary(op, *left.value, *right.value);
        }
        finish(evaluated, value);
    }

    // ':' between an index and a string symbol: a byte of the string or an
    // element of the list; 0 when neither side is a string symbol.
    std::int64_t select_value(const Expr& node, std::optional<std::int64_t> left,
                              std::optional<std::int64_t> right) {
        // A known left side is tried first as an index into a string named on the right: "2:name"
        // asks for a byte. Only if that finds no string definition is "name:2" tried, which asks
        // for a list element.
        if (left) {
            auto byte = with_string_definition(parser_, node.right(), [&](const StringValue& value) {
                return string_value_byte_at(value, *left);
            });
            if (byte) {
                return *byte;
            }
        }
        if (right) {
            auto element = with_string_definition(parser_, node.left(), [&](const StringValue& value) {
                return list_element_to_number(value, *right);
            });
            if (element) {
                return *element;
            }
        }
        return 0;
    }

    Parser& parser_;
    // May be null; then every evaluated value is unknown and only the parse-time rules count.
    const EvalContext* context_;
    Diagnostics& sink_;
    WalkStack<Frame, 16> frames_;
    WalkStack<NodeValue, 8> values_;
};

} // namespace

std::optional<std::int64_t> evaluate_statically(Parser& parser, const Expr& expr,
                                                const EvalContext* context, Diagnostics& sink) {
    return StaticEvaluation(parser, context, sink).run(expr);
}

std::optional<std::string_view> strip_name_brackets(std::string_view text, std::string_view source) {
    // At least one character must stand between the brackets: "[]" is refused, while "[ a ]" gives
    // "a". The result is a view into `text`, not a copy.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
        return std::nullopt;
    }
    // "[name]" inside quotes is a literal text, not a name.
    const char* begin = source.data();
    const char* end = begin + source.size();
    // The character before `text` may be read only when `text` is a view into the source and not
    // at its very start. Text held elsewhere skips the quote check.
    if (text.data() > begin && text.data() < end) {
        char before = text.data()[-1];
        if (before == '"' || before == '\'') {
            return std::nullopt;
        }
    }
    return trim_unicode_space(text.substr(1, text.size() - 2));
}

// Only string definitions are substituted. If "[cpu]" has one, its text is returned; otherwise the
// operand comes back as written, brackets included. The result is a copy because the table lock
// ends with this function.
std::string resolve_text_operand(const Parser& parser, std::string_view text) {
    if (auto name = strip_name_brackets(text, parser.source)) {
        auto guard = lock_definitions(parser.definitions);
        if (const StringValue* value = find_definition(*guard, *name, parser.label_scope)) {
            return string_value_to_string(*value);
        }
    }
    return std::string(text);
}

namespace {

StaticTruth truth_of(bool holds) {
    return holds ? StaticTruth::True : StaticTruth::False;
}

// Certain knowledge is consulted before doubtful: a label or definition already seen settles the
// answer, and only then does a possible label make it Unknown. A name found nowhere counts as not
// defined at this point of the source.
StaticTruth defined_truth(Parser& parser, const Condition& condition) {
    const bool want_defined = condition.tag() == ConditionTag::Defined;
    const std::string_view written = condition.first_text();
    std::string_view name = written;
    bool local = false;
    // Local labels are keyed by the global label before them. After "main", ".loop" is looked up
    // as "loop" in the scope "main", while "@@" names and numeric labels keep their full spelling.
    if (name.starts_with('.')) {
        name.remove_prefix(1);
        local = true;
    } else if ((parser.options.turboasm_syntax != 0 && name.size() > 1 && name.starts_with("@@")) ||
               is_numeric_local_label(name)) {
        local = true;
    }
    // Without a certain global label the key could name the wrong scope, so neither answer would
    // be reliable.
    if (local && parser.scope_uncertain) {
        return StaticTruth::Unknown;
    }
    ScopedName key{local ? parser.last_global_label : std::string_view{}, name,
                   static_cast<std::uint8_t>(local ? 1 : 0)};
    bool defined = parser.defined_labels.contains(key);
    if (!defined) {
        auto guard = lock_definitions(parser.definitions);
        // The definition table is searched with the name as written, including the dot that was
        // removed for the label key.
        defined = find_definition(*guard, written, parser.label_scope) != nullptr ||
                  find_number_definition(*guard, written, parser.label_scope).has_value();
    }
    if (defined) {
        return truth_of(want_defined);
    }
    if (parser.maybe_defined_labels.contains(key)) {
        return StaticTruth::Unknown;
    }
    return truth_of(!want_defined);
}

StaticTruth macro_truth(const Parser& parser, const Condition& condition) {
    const bool want_defined = condition.tag() == ConditionTag::MacroDefined;
    // Both sets hold upper-cased names.
    std::string_view name = condition.first_text();
    // Doubt comes first here, unlike in defined_truth: a name in both sets gives Unknown.
    if (contains_upper_name(parser.maybe_defined_macros, name)) {
        return StaticTruth::Unknown;
    }
    // Without a macro set, no macro counts as known.
    bool known = parser.known_macros && contains_upper_name(*parser.known_macros, name);
    return truth_of(known == want_defined);
}

} // namespace

// Only tags not answered in the first switch go on to the expression, so definition and text
// conditions never evaluate one.
StaticTruth condition_truth(Parser& parser, const Condition& condition, Diagnostics& sink) {
    switch (condition.tag()) {
    case ConditionTag::Defined:
    case ConditionTag::NotDefined: return defined_truth(parser, condition);
    case ConditionTag::MacroDefined:
    case ConditionTag::MacroNotDefined: return macro_truth(parser, condition);
    case ConditionTag::StringsEqual:
    case ConditionTag::StringsDiffer: {
        // The comparison is exact, including case and spaces, once bracketed names are replaced.
        bool equal = resolve_text_operand(parser, condition.first_text()) ==
                     resolve_text_operand(parser, condition.second_text());
        return truth_of(equal == (condition.tag() == ConditionTag::StringsEqual));
    }
    case ConditionTag::Blank:
    case ConditionTag::NotBlank: {
        // The resolved string is a temporary that lasts until the end of this statement, so only
        // the bool is kept.
        bool blank = trim_unicode_space(resolve_text_operand(parser, condition.first_text())).empty();
        return truth_of(blank == (condition.tag() == ConditionTag::Blank));
    }
    default: break;
    }
    // No context is passed, so the result rests on parse-time values alone, and a missing value
    // makes the condition Unknown rather than false.
    auto value = evaluate_statically(parser, condition.expr(), nullptr, sink);
    if (!value) {
        return StaticTruth::Unknown;
    }
    const std::int64_t v = *value;
    switch (condition.tag()) {
    case ConditionTag::Eq: return truth_of(v == 0);
    case ConditionTag::Ne: return truth_of(v != 0);
    case ConditionTag::Gt: return truth_of(v >= 1);
    case ConditionTag::Ge: return truth_of(v >= 0);
    case ConditionTag::Lt: return truth_of(v < 0);
    case ConditionTag::Le: return truth_of(v <= 0);
    default: return StaticTruth::Unknown;
    }
}

} // namespace asm_core
