/*
 * Builds parsed statements and the conditions of conditional blocks, gives access to statement
 * lists nested inside a block, and destroys deep nesting without deep recursion. Four factories
 * pair a condition tag with the payload kind it needs, and the two text accessors read that
 * payload back. nested_statement_lists is the one place that knows which block kinds hold lists;
 * the Statement destructor relies on it to unhook the inner lists before the members are
 * destroyed.
 */
#include "asm-core/src/statement.hpp"

#include <cassert>

namespace asm_core {

// A statement is read for every line of a source; keep it small.
static_assert(sizeof(Expr) == 24);
// Upper bounds rather than an exact size: these types may shrink freely, but a field that pushes
// one past its limit stops the build.
static_assert(sizeof(Operand) <= 48);
static_assert(sizeof(StatementBody) <= 64);
static_assert(sizeof(Statement) <= 112);

Condition Condition::name(ConditionTag tag, std::string_view name) {
    // The range checks here and in value() depend on the order of the enumerators, so a new tag
    // must be placed with its group.
    assert(tag <= ConditionTag::MacroNotDefined);
    return Condition(tag, name);
}

Condition Condition::value(ConditionTag tag, Expr expr) {
    assert(tag >= ConditionTag::Eq && tag <= ConditionTag::Le);
    return Condition(tag, std::make_unique<Expr>(std::move(expr)));
}

Condition Condition::texts(ConditionTag tag, std::string_view first, std::string_view second) {
    assert(tag == ConditionTag::StringsEqual || tag == ConditionTag::StringsDiffer);
    return Condition(tag, TextPair{first, second});
}

Condition Condition::text(ConditionTag tag, std::string_view text) {
    assert(tag == ConditionTag::Blank || tag == ConditionTag::NotBlank);
    return Condition(tag, text);
}

std::string_view Condition::first_text() const noexcept {
    if (const auto* pair = std::get_if<TextPair>(&payload_)) {
        return pair->first;
    }
    // A single text counts as the first one; a condition on an expression holds no text and
    // answers an empty view.
    const auto* text = std::get_if<std::string_view>(&payload_);
    return text != nullptr ? *text : std::string_view{};
}

std::string_view Condition::second_text() const noexcept {
    const auto* pair = std::get_if<TextPair>(&payload_);
    return pair != nullptr ? pair->second : std::string_view{};
}

std::array<StatementList*, 2> nested_statement_lists(StatementBody& body) noexcept {
    // A boxed payload is null once its statement was moved from.
    switch (body_kind(body)) {
    case StatementKind::MacroDefinition:
        if (auto* macro = body_payload<MacroDefinitionBody>(body)) {
            return {&macro->body.statements, nullptr};
        }
        break;
    case StatementKind::Repeat: return {&body_payload<RepeatBody>(body)->body, nullptr};
    case StatementKind::RepeatUntil: return {&body_payload<RepeatUntilBody>(body)->body, nullptr};
    case StatementKind::While: return {&body_payload<WhileBody>(body)->body, nullptr};
    case StatementKind::Irp:
        if (auto* irp = body_payload<IrpBody>(body)) {
            return {&irp->body, nullptr};
        }
        break;
    case StatementKind::Irpc: return {&body_payload<IrpcBody>(body)->body, nullptr};
    case StatementKind::Conditional:
        // A conditional fills both slots, one per arm; the other block kinds leave the second
        // null.
        if (auto* block = body_payload<ConditionalBody>(body)) {
            return {&block->arms.then_statements, &block->arms.else_statements};
        }
        break;
    default: break;
    }
    return {nullptr, nullptr};
}

std::array<const StatementList*, 2> nested_statement_lists(const StatementBody& body) noexcept {
    // Casting const away is sound because the other overload only takes addresses; the result is
    // narrowed to const pointers again.
    const auto lists = nested_statement_lists(const_cast<StatementBody&>(body));
    return {lists[0], lists[1]};
}

namespace {

// Moves the nested lists out of every statement before the statement is
// destroyed, so that destroying a list never recurses into another.
void release_nested_lists(StatementBody& body) noexcept {
    // A work list on the heap replaces the call stack, so nesting depth costs memory here instead
    // of stack frames.
    std::vector<StatementList> pending;
    auto take_lists = [&pending](StatementBody& from) {
        for (StatementList* list : nested_statement_lists(from)) {
            if (list != nullptr && !list->empty()) {
                pending.push_back(std::move(*list));
                // The moved-from list must be truly empty, or the destructor of its statement
                // would start another release.
                list->clear();
            }
        }
    };
    take_lists(body);
    while (!pending.empty()) {
        StatementList list = std::move(pending.back());
        pending.pop_back();
        // Inner lists leave before `list` dies at the end of the round, so its statements are
        // destroyed with nothing nested in them.
        for (Statement& statement : list) {
            take_lists(statement.body);
        }
    }
}

} // namespace

Statement::Statement(StatementBody body, Label head, std::uint32_t start, std::uint32_t end)
    : head(head), body(std::move(body)), start(start), end(end) {}

// The user-declared destructor suppresses the implicit moves, so they are requested explicitly.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement::~Statement() {
    auto lists = nested_statement_lists(body);
    if ((lists[0] != nullptr && !lists[0]->empty()) || (lists[1] != nullptr && !lists[1]->empty())) {
        release_nested_lists(body);
    }
}

std::span<const Label> Statement::labels() const noexcept {
    // Covers the extra labels alone; `head` is not part of the answer.
    if (!extra_labels) {
        return {};
    }
    return *extra_labels;
}

void Statement::add_extra_label(Label label) {
    if (!extra_labels) {
        extra_labels = std::make_unique<std::vector<Label>>();
    }
    extra_labels->push_back(label);
}

} // namespace asm_core
