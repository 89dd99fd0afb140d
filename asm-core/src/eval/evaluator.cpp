/*
 * Computes what an assembler expression tree stands for: an integer, a float, an offset in a
 * section, an unknown or an error. evaluate_expr answers leaves directly and hands trees with
 * children to Evaluation, which walks them on its own stacks and combines finished children
 * through apply_unary_node and apply_binary_op. Names are sought among the string definitions
 * first and then in the symbol table, both reached through the caller's EvalContext. The list and
 * lookup operators gather their operands as texts and turn the outcome back into an integer.
 * evaluate_absolute and evaluate_pending_difference build on evaluate_expr for callers that need a
 * plain number or one particular shape.
 */
#include "asm-core/src/eval/evaluator.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/model/numeric_label_index.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/walk_stack.hpp"
#include "atari-text/src/codec.hpp"

namespace asm_core {

namespace {

// A value in 0..0xFFFFFFFF is taken as a signed 32-bit number for shifts.
std::int64_t shift_operand(std::int64_t a) {
    // 0x80000000 becomes -0x80000000, so a right shift by 4 copies the sign and gives -0x8000000.
    // Negative values and values wider than 32 bits pass unchanged.
    if (a >= 0 && a <= 0xFFFFFFFFll) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a));
    }
    return a;
}

// Gives the position of the highest set bit of the magnitude: -8 has magnitude 8 and gives 3. Zero
// gives 0, the same answer as 1.
std::int64_t high_bit_index(std::int64_t v) {
    if (v == 0) {
        return 0;
    }
    // The negation is done unsigned because the smallest int64 has no positive counterpart; its
    // magnitude 2^63 then gives 63.
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return 63 - std::countl_zero(magnitude);
}

// Works on plain integers; apply_binary_op has settled relocatable, unknown and error operands
// before it calls this. The string operators have no case here and end as unknown.
ExprValue apply_numeric(BinaryOp op, std::int64_t a, std::int64_t b) {
    constexpr std::int64_t min_i64 = std::numeric_limits<std::int64_t>::min();
    switch (op) {
    case BinaryOp::Add: return ExprValue::integer(wrapping_add(a, b));
    case BinaryOp::Sub: return ExprValue::integer(wrapping_sub(a, b));
    case BinaryOp::Mul: return ExprValue::integer(wrapping_mul(a, b));
    case BinaryOp::Div:
        if (b == 0) {
            return ExprValue::error(division_by_zero_message);
        }
        // This quotient does not fit in an int64 and the C++ division would be undefined, so the
        // result wraps to the dividend.
        if (a == min_i64 && b == -1) {
            return ExprValue::integer(min_i64);
        }
        return ExprValue::integer(a / b);
    case BinaryOp::Mod:
        if (b == 0) {
            return ExprValue::error(division_by_zero_message);
        }
        // Every number divides evenly by -1, and answering here avoids the undefined remainder of
        // the smallest int64 by -1.
        if (b == -1) {
            return ExprValue::integer(0);
        }
        return ExprValue::integer(a % b);
    case BinaryOp::And: return ExprValue::integer(a & b);
    case BinaryOp::Or: return ExprValue::integer(a | b);
    case BinaryOp::Xor: return ExprValue::integer(a ^ b);
    case BinaryOp::Shl: {
        // The unsigned cast turns a negative count into a huge one, so negative counts and counts
        // of 32 or more both give 0.
        if (static_cast<std::uint64_t>(b) >= 32) {
            return ExprValue::integer(0);
        }
        // The result is not cut back to 32 bits: 0x80000000 is first taken as -0x80000000, and
        // shifting it left by 1 gives -0x100000000.
        auto shifted = static_cast<std::uint64_t>(shift_operand(a)) << b;
        return ExprValue::integer(static_cast<std::int64_t>(shifted));
    }
    case BinaryOp::Shr: {
        // A negative count shifts by nothing here, whereas Shl answers 0 for it. Counts above 63
        // are held at 63, which leaves 0 or -1 according to the sign.
        std::int64_t count = b < 0 ? 0 : (b > 63 ? 63 : b);
        return ExprValue::integer(shift_operand(a) >> count);
    }
    // Comparisons give -1 for true whatever the context's truth_value() is; that setting matters
    // to the queries and to logical Not.
    case BinaryOp::Eq: return ExprValue::integer(a == b ? -1 : 0);
    case BinaryOp::Ne: return ExprValue::integer(a != b ? -1 : 0);
    case BinaryOp::Gt: return ExprValue::integer(a > b ? -1 : 0);
    case BinaryOp::Lt: return ExprValue::integer(a < b ? -1 : 0);
    case BinaryOp::Ge: return ExprValue::integer(a >= b ? -1 : 0);
    case BinaryOp::Le: return ExprValue::integer(a <= b ? -1 : 0);
    default: return ExprValue::unknown();
    }
}

// Meant for Int and Float values. A float loses its fraction before the operation, so 7 / 2.5 is
// worked out as 7 / 2 and gives 3.
std::int64_t as_integer(const ExprValue& value) {
    return value.is_float() ? float_to_int_saturating(value.float_value) : value.int_value;
}

// Runs `use` on the string symbol that a Symbol or LocalSymbol node names,
// under the table's lock, and answers its result; none when the table does
// not exist or holds no such symbol. A local name is looked up as '.' plus
// the name without its leading dots, so no, one or two dots meet one key.
template <typename Use>
auto with_string_symbol(const Expr& node, const EvalContext& context, Use use)
    -> std::optional<decltype(use(std::declval<const StringValue&>()))> {
    const DefinitionTable& table = context.symbols->shared_definitions;
    if (!table || !node.is_name()) {
        return std::nullopt;
    }
    // The guard is held until `use` has returned, so the callback sees a stable definition. A
    // callback must copy what it wants to keep, since the value may change once the lock is gone.
    auto guard = lock_definitions(table);
    if (guard->string_definitions.empty()) {
        return std::nullopt;
    }
    // Declared outside the branch because `name` becomes a view into it and must stay valid for
    // the lookup below.
    std::string local_key;
    std::string_view name = node.name();
    if (node.kind() == ExprKind::LocalSymbol) {
        std::string_view bare = name;
        while (!bare.empty() && bare.front() == '.') {
            bare.remove_prefix(1);
        }
        local_key.reserve(bare.size() + 1);
        local_key += '.';
        local_key += bare;
        name = local_key;
    }
    const StringValue* value = find_definition(*guard, name, context.scope);
    if (value == nullptr) {
        return std::nullopt;
    }
    return use(*value);
}

// An empty result means that the node names no string symbol; a number of 0 is a real answer.
// Callers therefore test the optional and not the number.
std::optional<std::int64_t> string_symbol_number(const Expr& node, const EvalContext& context) {
    return with_string_symbol(node, context,
                              [](const StringValue& value) { return string_value_to_number(value); });
}

// Keeps the span and the value of a name or query when the context has a recorder. Unknown and
// error results are recorded too, and evaluating the same node twice leaves two records.
void record_reference(const Expr& node, const ExprValue& value, const EvalContext& context) {
    if (context.recorder != nullptr) {
        context.recorder->records.push_back({node.span, value});
    }
}

// With implicit_extern a missing name counts as an external with offset 0, so the expression can
// go on as relocatable. Otherwise it is unknown, which spreads upwards except where a zero factor
// cancels it.
ExprValue missing_name_value(const EvalContext& context) {
    if (context.symbols->implicit_extern) {
        return ExprValue::reloc(0, SymSection::external(0));
    }
    return ExprValue::unknown();
}

// Tries the string definitions before the symbol table, so a string symbol hides an ordinary
// symbol of the same name. In that case the function returns before note_symbol_reference is
// called.
ExprValue evaluate_global_name(const Expr& node, const EvalContext& context) {
    if (auto number = string_symbol_number(node, context)) {
        return ExprValue::integer(*number);
    }
    SymbolTable& symbols = *context.symbols;
    const Symbol* symbol = note_symbol_reference(symbols, node.name());
    // A symbol that is still pending export is treated exactly like a name that is not in the
    // table.
    if (symbol == nullptr || symbol->pending_export) {
        return missing_name_value(context);
    }
    // A weak symbol may be replaced when linking: every reference to it is
    // made as to an external, whatever this file defines for it.
    if (symbol->weak) {
        // This test stands before the absolute one, so even a weak symbol with a constant value is
        // not folded into the expression.
        return ExprValue::reloc(0, SymSection::external(0));
    }
    if (symbol->section.is_absolute()) {
        // Overrides apply to absolute symbols alone; a relocatable symbol keeps its own value
        // whatever this setting says.
        if (context.use_value_overrides != 0) {
            if (auto value = lookup_value_override(symbols, node.name())) {
                return ExprValue::integer(*value);
            }
        }
        return ExprValue::integer(symbol->value);
    }
    if (symbol->section.is_external()) {
        // The offset is 0 because an external has no position yet; the symbol's own value field is
        // not used.
        return ExprValue::reloc(0, symbol->section);
    }
    return ExprValue::reloc(symbol->value, symbol->section);
}

// Resolves a local name within the current scope. As with global names a string symbol wins, but
// the weak, pending-export and override rules are not applied here.
ExprValue evaluate_local_name(const Expr& node, const EvalContext& context) {
    if (auto number = string_symbol_number(node, context)) {
        return ExprValue::integer(*number);
    }
    // One qualification serves both the reference mark and the lookup.
    SymbolTable& symbols = *context.symbols;
    // The qualified name is written into a buffer that belongs to the symbol table, so it has to
    // be used before another name is qualified there.
    write_qualified_local_name(context.scope, node.name(), context.file_global_names(),
                               symbols.scratch_name);
    const Symbol* symbol = note_symbol_reference(symbols, symbols.scratch_name);
    if (symbol == nullptr) {
        // Once local labels are final, a missing one is an error even under implicit_extern. Until
        // then it may still be defined, so it is handled like a missing global name.
        if (symbols.local_labels_final) {
            return ExprValue::error(undefined_local_label_message);
        }
        return missing_name_value(context);
    }
    if (symbol->section.is_absolute()) {
        return ExprValue::integer(symbol->value);
    }
    return ExprValue::reloc(symbol->value, symbol->section);
}

// Tests number, position and section of one label. It is the test behind the plain scan in
// find_numeric_label.
bool numeric_label_matches(const NumericLabelEntry& entry, const Expr& node,
                           const EvalContext& context) {
    if (entry.number != node.label_number()) {
        return false;
    }
    if (!context.has_flag(eval_flags::any_position_labels)) {
        // A label exactly at the current address counts as backward: at pc 100, a label at 100
        // answers a backward reference, and a forward one needs 101 or more.
        bool placed = node.direction() == Direction::Backward ? entry.address <= context.pc
                                                              : entry.address > context.pc;
        if (!placed) {
            return false;
        }
    }
    // A context section of 0 switches the section test off. With any other value, an entry whose
    // section has no context id cannot match.
    if (context.section != 0) {
        auto id = context_id_of(entry.section);
        if (!id || *id != context.section) {
            return false;
        }
    }
    return true;
}

// Asks the index first and falls back to a scan of the labels. The pointer returned leads into the
// context's label window, so it is good only as long as that window is.
const NumericLabelEntry* find_numeric_label(const Expr& node, const EvalContext& context) {
    const bool backward = node.direction() == Direction::Backward;
    const std::span<const NumericLabelEntry> window =
        backward ? context.backward_labels : context.forward_labels;
    const NumericLabelIndex* index = backward ? context.backward_index : context.forward_index;
    if (index != nullptr && context.section != 0) {
        NumericLabelIndex::Found found =
            index->find(window, node.label_number(), context.section, backward, context.pc,
                        context.has_flag(eval_flags::any_position_labels));
        // When the index covers the request its answer is final, including the answer that there
        // is no such label. Without coverage the scan below has to decide.
        if (found.covered) {
            return found.position ? &window[*found.position] : nullptr;
        }
    }
    const NumericLabelEntry* found = nullptr;
    if (backward) {
        // Scanned from the end, so the last matching entry wins for a backward reference, while
        // the forward scan takes the first. In a window ordered by address both give the nearest
        // label.
        for (auto it = context.backward_labels.rbegin(); it != context.backward_labels.rend(); ++it) {
            if (numeric_label_matches(*it, node, context)) {
                found = &*it;
                break;
            }
        }
    } else {
        for (const NumericLabelEntry& entry : context.forward_labels) {
            if (numeric_label_matches(entry, node, context)) {
                found = &entry;
                break;
            }
        }
    }
    return found;
}

ExprValue evaluate_numeric_label(const Expr& node, const EvalContext& context) {
    const NumericLabelEntry* found = find_numeric_label(node, context);
    if (found != nullptr) {
        return ExprValue::reloc(static_cast<std::int64_t>(found->address), found->section);
    }
    // A numeric label is never turned into an external, so under implicit_extern a missing one is
    // an error at once. Otherwise it stays unknown until numeric labels are final.
    if (context.symbols->implicit_extern || context.symbols->numeric_labels_final) {
        return ExprValue::error(undefined_numeric_label_message);
    }
    return ExprValue::unknown();
}

// Answers the built-in queries. An argument of the wrong shape gives 0 and not an error, and true
// is the context's truth_value().
ExprValue evaluate_query(const Expr& node, const EvalContext& context) {
    const std::int64_t truth = context.truth_value();
    auto truth_if = [&](bool holds) { return ExprValue::integer(holds ? truth : 0); };
    auto expects = [&](QueryArg arg) { return node.query_arg() == arg; };
    switch (node.query_kind()) {
    case QueryKind::Defined:
        return expects(QueryArg::Name)
                   ? truth_if(is_symbol_defined(*context.symbols, node.query_first()))
                   : ExprValue::integer(0);
    case QueryKind::Referenced:
        return expects(QueryArg::Name)
                   ? truth_if(is_symbol_referenced(*context.symbols, node.query_first()))
                   : ExprValue::integer(0);
    case QueryKind::Streq:
        return expects(QueryArg::TextPair) ? truth_if(node.query_first() == node.query_second())
                                           : ExprValue::integer(0);
    case QueryKind::Macdef:
        if (!expects(QueryArg::Name) || context.macros == nullptr) {
            return ExprValue::integer(0);
        }
        return truth_if(is_macro_name(*context.macros, node.query_first()));
    case QueryKind::Abscount:
        return ExprValue::integer(expects(QueryArg::NoArg) ? context.abscount : 0);
    case QueryKind::Date:
        return ExprValue::integer(expects(QueryArg::NoArg) ? context.dos_date : 0);
    case QueryKind::Time:
        return ExprValue::integer(expects(QueryArg::NoArg) ? context.dos_time : 0);
    case QueryKind::Filesize: {
        if (!expects(QueryArg::Name) || context.file_sizes == nullptr) {
            return ExprValue::integer(0);
        }
        auto it = context.file_sizes->find(node.query_first());
        // A file may be listed without a size. That case and an unlisted file both give 0, the
        // same number as an empty file.
        if (it == context.file_sizes->end() || !it->second) {
            return ExprValue::integer(0);
        }
        return ExprValue::integer(static_cast<std::int64_t>(*it->second));
    }
    case QueryKind::Invalid: return ExprValue::integer(0);
    }
    return ExprValue::integer(0);
}

// The value of a node without children.
ExprValue evaluate_leaf(const Expr& expr, const EvalContext& context) {
    switch (expr.kind()) {
    case ExprKind::Int: return ExprValue::integer(expr.int_value());
    case ExprKind::Float: return ExprValue::floating(expr.float_value());
    case ExprKind::Empty: return ExprValue::integer(0);
    case ExprKind::Text: return ExprValue::integer(byte_string_to_number(expr.text()));
    case ExprKind::Pc: {
        // When the section id maps to no section, the program counter is a plain integer;
        // otherwise it is an offset that takes part in relocation.
        auto section = section_from_context_id(context.section);
        if (!section) {
            return ExprValue::integer(context.pc);
        }
        return ExprValue::reloc(context.pc, *section);
    }
    case ExprKind::Symbol: {
        ExprValue value = evaluate_global_name(expr, context);
        record_reference(expr, value, context);
        return value;
    }
    case ExprKind::LocalSymbol: {
        ExprValue value = evaluate_local_name(expr, context);
        record_reference(expr, value, context);
        return value;
    }
    // Unlike names and queries, numeric label references are not passed to the recorder.
    case ExprKind::NumericLabelRef: return evaluate_numeric_label(expr, context);
    case ExprKind::Query: {
        ExprValue value = evaluate_query(expr, context);
        record_reference(expr, value, context);
        return value;
    }
    default: break;
    }
    // Kinds that have children end here as unknown; evaluate_expr and step_value send such nodes
    // elsewhere.
    return ExprValue::unknown();
}

ExprValue apply_unary(const Expr& node, const ExprValue& child, const EvalContext& context) {
    switch (child.kind) {
    case ExprValueKind::Int: {
        std::int64_t v = child.int_value;
        switch (node.unary_op()) {
        case UnaryOp::Neg: return ExprValue::integer(wrapping_neg(v));
        case UnaryOp::Not:
            // With the logical_not flag, Not tests for zero: 5 gives 0 and 0 gives the truth
            // value. Without it the bits are inverted, so 5 gives -6.
            if (context.has_flag(eval_flags::logical_not)) {
                return ExprValue::integer(v == 0 ? context.truth_value() : 0);
            }
            return ExprValue::integer(~v);
        case UnaryOp::HighBit: return ExprValue::integer(high_bit_index(v));
        }
        return child;
    }
    case ExprValueKind::Float:
        // Negation is the one unary operator that changes a float; Not and HighBit hand it back as
        // it came.
        if (node.unary_op() == UnaryOp::Neg) {
            return ExprValue::floating(-child.float_value);
        }
        return child;
    // Every unary operator on a relocatable value gives this error, Not and HighBit included.
    case ExprValueKind::Reloc: return ExprValue::error(negate_reloc_message);
    case ExprValueKind::Unknown:
    case ExprValueKind::Error: return child;
    }
    return child;
}

// Takes 0x1234 from 0x12345678 for HighWord and 0x78 for LowByte. Anything but an integer goes
// through unchanged, so a relocatable value keeps its full offset and no part is selected here.
ExprValue apply_byte_select(const Expr& node, const ExprValue& child) {
    if (!child.is_int()) {
        return child;
    }
    if (node.kind() == ExprKind::HighWord) {
        return ExprValue::integer((child.int_value >> 16) & 0xFFFF);
    }
    return ExprValue::integer(child.int_value & 0xFF);
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
    return atari_text::decode_atari_text(bytes).into_string();
}

// Joins the texts with nothing between them before encoding: "ab" and "c" become the bytes of
// "abc".
std::vector<std::uint8_t> encode_joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        joined += text;
    }
    return atari_text::encode_atari_text(joined).into_vector();
}

// The string symbol's texts of a Symbol or LocalSymbol node, if it names one.
std::optional<StringOperand> string_symbol_operand(const Expr& node, const EvalContext& context) {
    return with_string_symbol(node, context, [](const StringValue& value) {
        StringOperand texts;
        // A list keeps its items as separate texts, while a byte string becomes one decoded text.
        // The is_list mark later decides which rule lookup_in_operands applies. Both are copied,
        // as the lock ends with the callback.
        if (value.is_list()) {
            texts.texts = value.items;
            texts.is_list = true;
        } else {
            texts.texts.push_back(decode_text(value.bytes));
        }
        return texts;
    });
}

// Chooses among three meanings by which sides are lists: search in a list, pick from a list, or
// append when the right side is no list.
ExprValue lookup_in_operands(StringOperand left, StringOperand right) {
    // The key is a view into left.texts, so it must not be used after those texts are moved away
    // in the last case below.
    std::string_view key = left.texts.empty() ? std::string_view{}
                                              : trim_unicode_space(left.texts.front());
    // List in list: the first text on the left is sought on the right and its position counted
    // from 1. Seeking "b" in "a", "b", "c" gives 2, and 0 means not found.
    if (left.is_list && right.is_list) {
        auto position = find_list_position(right.texts, key);
        return ExprValue::integer(position ? static_cast<std::int64_t>(*position) + 1 : 0);
    }
    // Text in list: the text is read as a decimal position from 1, so "2" picks the second item,
    // texts[1]. A text that is no number or is out of range gives 0.
    if (!left.is_list && right.is_list) {
        auto n = parse_radix_number(key, 10);
        if (n && *n >= 1 && static_cast<std::uint64_t>(*n) <= right.texts.size()) {
            return ExprValue::integer(text_element_to_number(right.texts[*n - 1]));
        }
        return ExprValue::integer(text_element_to_number(std::nullopt));
    }
    // The right side is no list here. Its texts are appended to the left value, which stays a list
    // or a byte string as it was, and the whole is read as one number.
    StringValue value = left.is_list ? StringValue::from_list(std::move(left.texts))
                                     : StringValue::from_bytes(encode_joined(left.texts));
    append_string_piece(value, StringValue::from_bytes(encode_joined(right.texts)));
    return ExprValue::integer(string_value_to_number(value));
}

using OperandResult = std::expected<StringOperand, ExprValue>;

// Takes over the texts but not the is_list mark, so lists are flattened: an element naming a list
// of "1" and "2", followed by 3, adds up to "1", "2", "3".
void append_texts(StringOperand& target, StringOperand&& piece) {
    for (auto& text : piece.texts) {
        target.texts.push_back(std::move(text));
    }
}

// The evaluator proper. A tree is walked with an explicit stack of frames,
// so that its depth costs heap memory, never machine stack. A frame either
// computes a node's value (pushed on `values`) or the texts of a node used
// as an operand of the string operators (pushed on `operands`); `stage`
// counts the children already done.
class Evaluation {
public:
    explicit Evaluation(const EvalContext& context) : context_(context) {}

    // When run() returns, the root frame has been replaced by a single result on the matching
    // stack, which is why one pop is enough.
    ExprValue value_of(const Expr& root) {
        frames_.push({&root, nullptr, Task::Value, 0});
        run();
        return values_.pop();
    }

    OperandResult operand_of(const Expr& root) {
        frames_.push({&root, nullptr, Task::Operand, 0});
        run();
        return operands_.pop();
    }

private:
    enum class Task : std::uint8_t { Value, Operand };

    struct Frame {
        const Expr* node;
        const Expr* cursor;  // the list link being walked
        Task task;
        // For a value it counts finished children. For an operand it is a state: 0 not started, 1
        // collecting list elements, 2 waiting for the last tail, 3 waiting for the node's own
        // value.
        std::uint8_t stage;
    };

    void run() {
        while (!frames_.empty()) {
            // Fetched anew on each turn, because the step before may have pushed or popped frames.
            Frame& frame = frames_.back();
            if (frame.task == Task::Value) {
                step_value(frame);
            } else {
                step_operand(frame);
            }
        }
    }

    // Each step either finishes its frame (popping it) or advances its
    // stage and pushes one child frame; `frame` is not used after a push.
    void finish_value(ExprValue value) {
        // The result goes on the stack as the frame leaves, so the parent, now on top, finds it
        // there on its next step.
        values_.push(std::move(value));
        frames_.pop();
    }

    void finish_operand(OperandResult result) {
        operands_.push(std::move(result));
        frames_.pop();
    }

    void descend(Frame& frame, const Expr& child, Task task) {
        // The stage is advanced before the push because the push may move the frame that the
        // reference points to.
        ++frame.stage;
        frames_.push({&child, nullptr, task, 0});
    }

    void step_value(Frame& frame) {
        const Expr& node = *frame.node;
        switch (node.kind()) {
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte:
            if (frame.stage == 0) {
                descend(frame, node.left(), Task::Value);
                return;
            }
            finish_value(apply_unary_node(node, values_.pop(), context_));
            return;
        case ExprKind::Binary: step_binary(frame); return;
        default: finish_value(evaluate_leaf(node, context_)); return;
        }
    }

    void step_binary(Frame& frame) {
        const Expr& node = *frame.node;
        switch (node.binary_op()) {
        case BinaryOp::StrSelect: step_str_select(frame); return;
        case BinaryOp::StrList:
            // The same node is pushed again as an operand so that step_operand collects its texts.
            // On return the list is turned into a number.
            if (frame.stage == 0) {
                descend(frame, node, Task::Operand);
                return;
            }
            {
                OperandResult list = operands_.pop();
                if (!list) {
                    finish_value(list.error());
                    return;
                }
                finish_value(ExprValue::integer(
                    string_value_to_number(StringValue::from_list(std::move(list->texts)))));
            }
            return;
        case BinaryOp::StrLookup:
            if (frame.stage == 0) {
                descend(frame, node.left(), Task::Operand);
                return;
            }
            if (frame.stage == 1) {
                // A failed left side ends the lookup before the right side is evaluated, so names
                // on the right are then neither marked nor recorded. This check is also why `left`
                // is used below without another test.
                if (!operands_.back()) {
                    ExprValue stop = operands_.pop().error();
                    finish_value(stop);
                    return;
                }
                descend(frame, node.right(), Task::Operand);
                return;
            }
            {
                // Results come off in the reverse of the order in which they were evaluated, so
                // the right one is popped first.
                OperandResult right = operands_.pop();
                OperandResult left = operands_.pop();
                if (!right) {
                    finish_value(right.error());
                    return;
                }
                finish_value(lookup_in_operands(std::move(*left), std::move(*right)));
            }
            return;
        default:
            // Both sides are evaluated even when the left is zero or an error, so every name in
            // them is marked as referenced.
            if (frame.stage < 2) {
                descend(frame, frame.stage == 0 ? node.left() : node.right(), Task::Value);
                return;
            }
            {
                ExprValue right = values_.pop();
                ExprValue left = values_.pop();
                // The current section is passed along for a difference whose left side is an
                // integer and whose right side is an address.
                finish_value(apply_binary_op(node.binary_op(), left, right,
                                             section_from_context_id(context_.section)));
            }
            return;
        }
    }

    // An integer on the left and a string symbol on the right select a byte;
    // a string symbol on the left and an integer on the right an element.
    // The right operand is evaluated only when the first rule does not apply.
    void step_str_select(Frame& frame) {
        const Expr& node = *frame.node;
        if (frame.stage == 0) {
            descend(frame, node.left(), Task::Value);
            return;
        }
        if (frame.stage == 1) {
            // This refers to the top of the value stack and is read inside the callback, so the
            // pop has to come after the byte is fetched.
            const ExprValue& left = values_.back();
            if (left.is_int()) {
                auto byte = with_string_symbol(node.right(), context_, [&](const StringValue& value) {
                    return string_value_byte_at(value, left.int_value);
                });
                if (byte) {
                    values_.pop();
                    finish_value(ExprValue::integer(*byte));
                    return;
                }
            }
            descend(frame, node.right(), Task::Value);
            return;
        }
        ExprValue right = values_.pop();
        // The left value is dropped because the element rule needs the name of the left node, not
        // the number it evaluated to.
        values_.pop();
        if (right.is_int()) {
            auto element = with_string_symbol(node.left(), context_, [&](const StringValue& value) {
                return list_element_to_number(value, right.int_value);
            });
            if (element) {
                finish_value(ExprValue::integer(*element));
                return;
            }
        }
        // When neither rule applies the result is 0, whatever kinds the two operands had.
        finish_value(ExprValue::integer(0));
    }

    // Turns a node into texts. Strings, empty nodes, lists and string symbols supply them
    // directly; any other node is evaluated and its integer written out in decimal.
    void step_operand(Frame& frame) {
        const Expr& node = *frame.node;
        if (frame.stage == 0) {
            switch (node.kind()) {
            case ExprKind::Text: {
                StringOperand operand;
                operand.texts.push_back(decode_text(node.text()));
                finish_operand(std::move(operand));
                return;
            }
            case ExprKind::Empty: {
                StringOperand operand;
                // An empty operand is a list without items, not a list holding one empty text.
                operand.is_list = true;
                finish_operand(std::move(operand));
                return;
            }
            case ExprKind::Binary:
                if (node.binary_op() == BinaryOp::StrList) {
                    // The list is collected into an accumulator below the
                    // element results, one link at a time.
                    StringOperand list;
                    list.is_list = true;
                    // For the list a, b the accumulator lies at the bottom. The text of a is
                    // pushed above it, popped and appended, then the same happens with b, and the
                    // accumulator is left as the result.
                    operands_.push(std::move(list));
                    frame.cursor = &node;
                    frame.stage = 1;
                    frames_.push({&node.left(), nullptr, Task::Operand, 0});
                    return;
                }
                break;
            case ExprKind::Symbol:
            case ExprKind::LocalSymbol:
                // A name that is no string symbol leaves the switch and is evaluated as a number
                // like any other node.
                if (auto found = string_symbol_operand(node, context_)) {
                    finish_operand(std::move(*found));
                    return;
                }
                break;
            default: break;
            }
            // The same node is pushed again, now as a value. This cannot go round in circles: only
            // a list node turns a value back into an operand, and lists were handled above.
            frame.stage = 3;
            frames_.push({&node, nullptr, Task::Value, 0});
            return;
        }
        if (frame.stage == 3) {
            ExprValue value = values_.pop();
            // Floats, addresses, unknowns and errors have no text form here. The value itself is
            // handed up as the reason the operand failed.
            if (!value.is_int()) {
                finish_operand(std::unexpected(value));
                return;
            }
            StringOperand operand;
            // Written in decimal so that a number can serve as a list position: 2 becomes "2",
            // which lookup_in_operands reads back.
            operand.texts.push_back(std::to_string(value.int_value));
            finish_operand(std::move(operand));
            return;
        }
        // Stage 1: an element of a list has its texts; stage 2: the tail
        // that ends the chain (anything but Empty) has them.
        OperandResult piece = operands_.pop();
        // With the element popped, the accumulator is on top again. It stays on the stack and
        // becomes this frame's result, so the exits below pop the frame alone and push nothing.
        OperandResult& list = operands_.back();
        if (!piece) {
            // The error replaces the texts gathered so far, and the remaining elements are not
            // evaluated.
            list = std::unexpected(piece.error());
            frames_.pop();
            return;
        }
        append_texts(*list, std::move(*piece));
        if (frame.stage == 2) {
            frames_.pop();
            return;
        }
        // The chain is followed by moving the cursor within one frame, so a long list does not add
        // a frame for each link.
        const Expr* next = &frame.cursor->right();
        if (next->kind() == ExprKind::Binary && next->binary_op() == BinaryOp::StrList) {
            frame.cursor = next;
            frames_.push({&next->left(), nullptr, Task::Operand, 0});
            return;
        }
        if (next->kind() == ExprKind::Empty) {
            frames_.pop();
            return;
        }
        // A chain may end in a plain node instead of an empty one. That node is the last element,
        // and stage 2 ends the list once its texts are appended.
        frame.stage = 2;
        frames_.push({next, nullptr, Task::Operand, 0});
    }

    const EvalContext& context_;
    WalkStack<Frame, 16> frames_;
    WalkStack<ExprValue, 8> values_;
    WalkStack<OperandResult, 2> operands_;
};

} // namespace

// Drops the fraction and holds values that are out of range at the int64 limits, since the plain
// cast is undefined for those and for NaN.
std::int64_t float_to_int_saturating(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // This is 2^63, one more than the largest int64. That largest value has no exact double, so
    // the comparison uses the next number up.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Combines two finished values. Addresses are accepted in sums and differences alone; Int and
// Float operands go on to apply_numeric.
ExprValue apply_binary_op(BinaryOp op, const ExprValue& left, const ExprValue& right,
                          std::optional<SymSection> current) {
    // A zero factor wins over every operand but an error.
    if (op == BinaryOp::Mul) {
        if (left.is_int() && left.int_value == 0) {
            return right.is_error() ? right : ExprValue::integer(0);
        }
        // A left error is excluded here so that it falls through to the error test below. The rule
        // looks for an integer zero; a float zero does not count.
        if (right.is_int() && right.int_value == 0 && !left.is_error()) {
            return ExprValue::integer(0);
        }
    }
    // Unknown is tested before error, so an unknown combined with an error stays unknown and the
    // error's message is not passed on.
    if (left.is_unknown() || right.is_unknown()) {
        return ExprValue::unknown();
    }
    if (left.is_error()) {
        return left;
    }
    if (right.is_error()) {
        return right;
    }
    if (op == BinaryOp::Add) {
        if (left.is_int() && right.is_reloc()) {
            return ExprValue::reloc(wrapping_add(left.int_value, right.offset()), right.section);
        }
        if (left.is_reloc() && right.is_int()) {
            return ExprValue::reloc(wrapping_add(left.offset(), right.int_value), left.section);
        }
        // Two addresses, or an address and a float, have no usable sum.
        if (left.is_reloc() || right.is_reloc()) {
            return ExprValue::unknown();
        }
    } else if (op == BinaryOp::Sub) {
        if (left.is_reloc() && right.is_int()) {
            return ExprValue::reloc(wrapping_sub(left.offset(), right.int_value), left.section);
        }
        if (left.is_reloc() && right.is_reloc()) {
            // Two externals are refused even when both refer to the same one, since neither
            // position is known here.
            if (left.section.is_external() && right.section.is_external()) {
                return ExprValue::error(subtract_externals_message);
            }
            // The distance between two places in one section does not depend on where the section
            // is loaded: offsets 0x120 and 0x100 give the plain integer 0x20.
            if (left.section == right.section && !left.section.is_external()) {
                return ExprValue::integer(wrapping_sub(left.offset(), right.offset()));
            }
            return ExprValue::unknown();
        }
        if (left.is_int() && right.is_reloc()) {
            // The integer is taken as an offset in the current section, so the difference is a
            // number only when the address lies in that same section.
            if (current && *current == right.section) {
                return ExprValue::integer(wrapping_sub(left.int_value, right.offset()));
            }
            return ExprValue::unknown();
        }
        if (left.is_reloc() || right.is_reloc()) {
            return ExprValue::unknown();
        }
    } else if (left.is_reloc() || right.is_reloc()) {
        return ExprValue::unknown();
    }
    return apply_numeric(op, as_integer(left), as_integer(right));
}

ExprValue apply_unary_node(const Expr& node, const ExprValue& child, const EvalContext& context) {
    return node.kind() == ExprKind::Unary ? apply_unary(node, child, context)
                                          : apply_byte_select(node, child);
}

// A node without children is answered directly, without setting up the stacks that Evaluation
// needs.
ExprValue evaluate_expr(const Expr& expr, const EvalContext& context) {
    if (expr.child_count() == 0) {
        return evaluate_leaf(expr, context);
    }
    return Evaluation(context).value_of(expr);
}

// On failure the error side holds the value that could not become text, which may be an unknown, a
// float or an address as well as an error.
std::expected<StringOperand, ExprValue> evaluate_string_operand(const Expr& expr,
                                                                const EvalContext& context) {
    return Evaluation(context).operand_of(expr);
}

// Gives the first match counted from 0, ignoring ASCII case and the space around each item. The
// key is not trimmed here, so callers must do that, and an empty key matches nothing, not even an
// empty item.
std::optional<std::size_t> find_list_position(std::span<const std::string> texts,
                                              std::string_view key) {
    if (key.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (equal_ignoring_ascii_case(trim_unicode_space(texts[i]), key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::int64_t text_element_to_number(std::optional<std::string_view> text) {
    if (!text) {
        return 0;
    }
    // Wrapped as a list of one item, so that the text is converted by the rules for list items and
    // not those for a byte string.
    return string_value_to_number(StringValue::from_list({std::string(*text)}));
}

// Builds the context for evaluate_absolute. It keeps a pointer to `symbols`, so the table must
// outlive it; fields not set here keep their defaults.
EvalContext make_absolute_context(SymbolTable& symbols, std::uint32_t pc) {
    EvalContext context;
    context.symbols = &symbols;
    context.pc = pc;
    context.size_opt_flags = standard_size_opts;
    context.abscount = 0;
    context.flags = 0x0004;
    // Zero means that numeric labels are matched without regard to section.
    context.section = 0;
    context.carried_byte = 1;
    context.use_value_overrides = 0;
    context.raw_reloc_mode = 0;
    return context;
}

// Reduces an expression to one integer. Anything without a fixed value is reported at the given
// span and gives 0, so the result alone does not tell a failure from a true zero.
std::int64_t evaluate_absolute(const Expr& expr, SymbolTable& symbols, std::uint32_t pc,
                               std::uint32_t start, std::uint32_t end, Diagnostics& sink,
                               std::string_view file) {
    EvalContext context = make_absolute_context(symbols, pc);
    ExprValue value = evaluate_expr(expr, context);
    switch (value.kind) {
    case ExprValueKind::Int: return value.int_value;
    case ExprValueKind::Float: return float_to_int_saturating(value.float_value);
    case ExprValueKind::Unknown:
        report(sink, ReportLevel::Error, WarningCategory::ExprError, {file, start, end},
               "undefined symbol in expression");
        return 0;
    case ExprValueKind::Reloc:
        report(sink, ReportLevel::Error, WarningCategory::ExprError, {file, start, end},
               "expected absolute expression, got relocatable");
        return 0;
    case ExprValueKind::Error:
        report(sink, ReportLevel::Error, WarningCategory::ExprError, {file, start, end},
               value.message);
        return 0;
    }
    return 0;
}

// Recognises And, Or or Xor whose right side is a name the table lacks but that evaluates as an
// external, with an integer or address on the left. With a recorder set, the repeated evaluations
// record the same names more than once.
std::optional<PendingDifference> evaluate_pending_difference(const EvalContext& context,
                                                             const Expr& expr) {
    if (expr.kind() != ExprKind::Binary) {
        return std::nullopt;
    }
    BinaryOp op = expr.binary_op();
    if (op != BinaryOp::And && op != BinaryOp::Or && op != BinaryOp::Xor) {
        return std::nullopt;
    }
    const Expr& left = expr.left();
    const Expr& right = expr.right();
    if (right.kind() != ExprKind::Symbol && right.kind() != ExprKind::LocalSymbol) {
        return std::nullopt;
    }
    const SymbolTable& symbols = *context.symbols;
    // The table is asked directly because evaluation alone cannot tell a declared external from a
    // missing name that implicit_extern has turned into one.
    bool known = right.kind() == ExprKind::Symbol
                     ? lookup_symbol(symbols, right.name()) != nullptr
                     : lookup_local_symbol(symbols, context.scope, right.name(),
                                           context.file_global_names()) != nullptr;
    if (known || !evaluate_expr(expr, context).is_unknown()) {
        return std::nullopt;
    }
    ExprValue leading = evaluate_expr(left, context);
    if (!leading.is_int() && !leading.is_reloc()) {
        return std::nullopt;
    }
    ExprValue trailing = evaluate_expr(right, context);
    // For a missing name this kind of value comes from missing_name_value, so without
    // implicit_extern the function ends here with nothing.
    if (!trailing.is_reloc() || !trailing.section.is_external()) {
        return std::nullopt;
    }
    // The result points into the tree, so `expr` must outlive it. The position marks where the
    // left operand ends.
    return PendingDifference{&left, left.span.end};
}

} // namespace asm_core
