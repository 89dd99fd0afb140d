/*
 * Implements how parsed statements store, move and free what they own. An OperandList packs an
 * address, a pool slot, a count and some marks into one word, and picks its pool lane from the
 * form of its operands. A Statement keeps its labels in a separate heap object, made only when
 * there is something to hold, and its destructor takes nested lists out of the body first, so that
 * deep nesting is unwound in a loop. Moving a list or a statement leaves the source without
 * operands or labels to free. Condition ties each group of tags to one payload type.
 */
#include "asm-core/src/model/statement.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "asm-core/src/util/block_pool.hpp"

namespace asm_core {

// A statement is read for every line of a source; keep it small.
static_assert(sizeof(Expr) == 20);
static_assert(sizeof(Operand) == 32);
static_assert(sizeof(InstructionFields) == 16);
static_assert(sizeof(StatementBody) <= 24);
static_assert(sizeof(Statement) == 32);

namespace {

// A number, or one operator over numbers: deeper trees are rare enough in
// fixed-form operands to be left to the shared lane.
bool plain_number(const Expr& expr) noexcept {
    switch (expr.kind()) {
    case ExprKind::Int: return true;
    case ExprKind::Unary:
    case ExprKind::HighWord:
    case ExprKind::LowByte: return expr.left().kind() == ExprKind::Int;
    case ExprKind::Binary:
        return expr.left().kind() == ExprKind::Int && expr.right().kind() == ExprKind::Int;
    default: return false;
    }
}

} // namespace

// Registers, the simple indirect forms and register lists qualify by kind alone; a displacement or
// immediate also needs a plain number. So #4 and 8(a0) qualify, while #name is left to
// has_named_form.
bool has_fixed_form(const Operand& operand) noexcept {
    switch (operand.kind()) {
    case OperandKind::DataRegister:
    case OperandKind::AddressRegister:
    case OperandKind::StackPointer:
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::RegisterList: return true;
    case OperandKind::Displacement:
        return plain_number(operand_payload<DisplacementOperand>(operand)->disp);
    case OperandKind::Immediate:
        return plain_number(operand_payload<ImmediateOperand>(operand)->value);
    default: return false;
    }
}

// The whole expression must be a name. An immediate name+4 is a Binary without a number on its
// left, so it has neither form and sends its list to the shared lane.
bool has_named_form(const Operand& operand) noexcept {
    switch (operand.kind()) {
    case OperandKind::Displacement:
        return operand_payload<DisplacementOperand>(operand)->disp.is_name();
    case OperandKind::Immediate: return operand_payload<ImmediateOperand>(operand)->value.is_name();
    default: return false;
    }
}

// A list lives in a single block, so one operand with neither form settles the lane for all of
// them. Otherwise a single name is enough for NamedRelease: #4,d0 gives EarlyRelease and #name,d0
// gives NamedRelease.
block_pool::Lane operand_lane(std::span<const Operand> operands, bool top_level) noexcept {
    if (!top_level) {
        return block_pool::Lane::Shared;
    }
    bool named = false;
    for (const Operand& operand : operands) {
        if (has_named_form(operand)) {
            named = true;
        } else if (!has_fixed_form(operand)) {
            return block_pool::Lane::Shared;
        }
    }
    return named ? block_pool::Lane::NamedRelease : block_pool::Lane::EarlyRelease;
}

// The operands are moved out of the caller's span; the emptied objects stay there and remain the
// caller's to destroy.
OperandList::OperandList(std::span<Operand> from, bool top_level) {
    if (from.empty()) {
        return;
    }
    // The lane is worked out here, before the loop, because it is read from contents that the
    // moves take away.
    Operand* const items = take_room(from.size(), operand_lane(from, top_level));
    for (std::size_t index = 0; index < from.size(); ++index) {
        ::new (items + index) Operand(std::move(from[index]));
    }
}

void OperandList::move_to(block_pool::Lane lane) {
    if (empty()) {
        return;
    }
    // The new list is filled on the side and then move-assigned, which destroys the moved-from
    // operands, releases the old block and keeps this list's own marks.
    OperandList moved;
    const std::size_t count = size();
    Operand* const items = moved.take_room(count, lane);
    Operand* const from = this->items();
    for (std::size_t index = 0; index < count; ++index) {
        ::new (items + index) Operand(std::move(from[index]));
    }
    *this = std::move(moved);
}

namespace {

// The count ahead of the operands keeps them aligned.
static_assert(OperandList::count_head % block_pool::block_alignment == 0);

} // namespace

// Operands are built directly in pool memory, so the alignment of a block must be enough for them.
static_assert(alignof(Operand) <= block_pool::block_alignment);

// Puts the count at the head of the block and the marker counted_in_block in the count field of
// bits_. The old address is overwritten without a release, so the list must hold no block on
// entry.
Operand* OperandList::take_counted_room(std::size_t count, block_pool::Lane lane) {
    // A source line is far shorter than four billion operands.
    assert(count <= UINT32_MAX);
    const block_pool::Block block =
        block_pool::allocate(count_head + count * sizeof(Operand), lane);
    auto* const head = static_cast<unsigned char*>(block.memory);
    const std::uint64_t written = count;
    std::memcpy(head, &written, sizeof written);
    const auto address = reinterpret_cast<std::uintptr_t>(head + count_head);
    // An address with bits outside the mask would spill into the fields packed beside it.
    assert((address & ~address_mask) == 0);
    // Only the marks survive from the old word. The stored address is that of the first operand,
    // past the count, so release_counted has to step back by count_head to find the start of the
    // block.
    bits_ = (bits_ & marks_mask) | address | std::uint64_t{block.chunk_slot} << slot_shift |
            std::uint64_t{counted_in_block} << count_shift;
    return reinterpret_cast<Operand*>(head + count_head);
}

// Marks belong to the list object and not to its operands: each side keeps its own, while address,
// slot and count change hands.
OperandList& OperandList::operator=(OperandList&& other) noexcept {
    if (this != &other) {
        if (!empty()) {
            release();
        }
        bits_ = (bits_ & marks_mask) | (other.bits_ & ~marks_mask);
        // The source now looks just as it would after release(), so the block has one owner and is
        // given back once.
        other.bits_ &= marks_mask;
    }
    return *this;
}

// Expects a list that holds a block; operator= checks for that before it calls.
void OperandList::release() noexcept {
    // The count is the topmost field of the word, so the shift alone isolates it.
    const std::size_t count = bits_ >> count_shift;
    if (count == counted_in_block) [[unlikely]] {
        release_counted();
        return;
    }
    Operand* const items = this->items();
    std::destroy_n(items, count);
    block_pool::release(items, count * sizeof(Operand), static_cast<std::uint8_t>(bits_ >> slot_shift));
    bits_ &= marks_mask;
}

void OperandList::release_counted() noexcept {
    // The count lies inside the block, so it must be read before the block goes back. The size
    // given to the pool has to equal the one take_counted_room asked for: 300 operands of 32 bytes
    // make count_head + 9600.
    const std::size_t count = counted_size();
    Operand* const items = this->items();
    std::destroy_n(items, count);
    block_pool::release(reinterpret_cast<unsigned char*>(items) - count_head,
                        count_head + count * sizeof(Operand),
                        static_cast<std::uint8_t>(bits_ >> slot_shift));
    bits_ &= marks_mask;
}
// The text is held as a view, so the characters must outlive the condition. The assert relies on
// the tags that take a name being declared first, and it vanishes in builds with NDEBUG.
Condition Condition::name(ConditionTag tag, std::string_view name) {
    assert(tag <= ConditionTag::MacroNotDefined);
    return Condition(tag, name);
}

// The expression moves to the heap, so the payload holds a pointer instead of a whole Expr. The
// range check depends on the comparison tags being declared in one run from Eq to Le.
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

// Serves the two-text and the one-text payload alike, so names and blank tests are read through it
// too. A condition on an expression gives an empty view.
std::string_view Condition::first_text() const noexcept {
    if (const auto* pair = std::get_if<TextPair>(&payload_)) {
        return pair->first;
    }
    const auto* text = std::get_if<std::string_view>(&payload_);
    return text != nullptr ? *text : std::string_view{};
}

std::string_view Condition::second_text() const noexcept {
    const auto* pair = std::get_if<TextPair>(&payload_);
    return pair != nullptr ? pair->second : std::string_view{};
}

// The pointers lead into the payload of body and are good only while that payload lives. A
// conditional alone fills both slots; callers must test each slot for null.
std::array<StatementList*, 2> nested_statement_lists(StatementBody& body) noexcept {
    // A boxed payload is null once its statement was moved from.
    switch (body_kind(body)) {
    case StatementKind::MacroDefinition:
        if (auto* macro = body_payload<MacroDefinitionBody>(body)) {
            return {&macro->body.statements, nullptr};
        }
        break;
    case StatementKind::Repeat:
        if (auto* repeat = body_payload<RepeatBody>(body)) {
            return {&repeat->body, nullptr};
        }
        break;
    case StatementKind::RepeatUntil:
        if (auto* repeat = body_payload<RepeatUntilBody>(body)) {
            return {&repeat->body, nullptr};
        }
        break;
    case StatementKind::While:
        if (auto* loop = body_payload<WhileBody>(body)) {
            return {&loop->body, nullptr};
        }
        break;
    case StatementKind::Irp:
        if (auto* irp = body_payload<IrpBody>(body)) {
            return {&irp->body, nullptr};
        }
        break;
    case StatementKind::Irpc:
        if (auto* irpc = body_payload<IrpcBody>(body)) {
            return {&irpc->body, nullptr};
        }
        break;
    case StatementKind::Conditional:
        if (auto* block = body_payload<ConditionalBody>(body)) {
            return {&block->arms.then_statements, &block->arms.else_statements};
        }
        break;
    default: break;
    }
    return {nullptr, nullptr};
}

std::array<const StatementList*, 2> nested_statement_lists(const StatementBody& body) noexcept {
    // The cast lets both overloads share one switch; nothing is written through it, and the result
    // is const again.
    const auto lists = nested_statement_lists(const_cast<StatementBody&>(body));
    return {lists[0], lists[1]};
}

namespace {

// Whether a statement of `kind` may hold nested statement lists: the kinds
// nested_statement_lists answers for.
constexpr bool may_hold_nested_lists(StatementKind kind) noexcept {
    // Depends on the declared order of StatementKind. A new kind with nested lists must fall
    // within this range and also get a case in nested_statement_lists, or the destructor will pass
    // it by.
    return kind == StatementKind::MacroDefinition ||
           (kind >= StatementKind::Repeat && kind <= StatementKind::Conditional);
}
static_assert(may_hold_nested_lists(StatementKind::Irpc) &&
              !may_hold_nested_lists(StatementKind::Instruction) &&
              !may_hold_nested_lists(StatementKind::MacroExpansion));

// Moves the nested lists out of every statement before the statement is
// destroyed, so that destroying a list never recurses into another. Kept
// out of line: most statements hold no list, and their destruction should
// not pay for this one's frame.
[[gnu::noinline]] void release_nested_lists(StatementBody& body) noexcept {
    // For a Repeat that holds a While, the Repeat's list is queued first; when it is taken up, the
    // While's list is queued before the While is destroyed. The While's destructor then finds
    // nothing to take, so the call depth stays the same however deep the nesting goes.
    std::vector<StatementList> pending;
    auto take_lists = [&pending](StatementBody& from) {
        for (StatementList* list : nested_statement_lists(from)) {
            if (list != nullptr && !list->empty()) {
                pending.push_back(std::move(*list));
                list->clear();
            }
        }
    };
    take_lists(body);
    while (!pending.empty()) {
        // The list is moved out and popped before the loop, because take_lists may grow pending
        // and would invalidate a reference into it.
        StatementList list = std::move(pending.back());
        pending.pop_back();
        for (Statement& statement : list) {
            take_lists(statement.body);
        }
    }
}

} // namespace

namespace {

// Position counts as well as text: an empty label with start 5 is not blank and is kept.
bool is_blank_label(const Label& label) noexcept {
    return label.kind == LabelKind::NoLabel && label.text.empty() && label.start == 0 &&
           label.end == 0 && label.local == 0;
}

} // namespace

Statement::Statement(StatementBody&& body, const Label& head, std::uint32_t start,
                     std::uint32_t end)
    : body(std::move(body)), start(start), end(end) {
    keep_head(head);
}

// Stores the new pointer without freeing an older one, so it is meant for a statement whose
// labels_ is still empty, as in the constructor.
void Statement::keep_head(const Label& head) {
    if (!is_blank_label(head)) {
        labels_.set(new StatementLabels(head));
    }
}

Statement::Statement(Statement&& other) noexcept
    : body(std::move(other.body)),
      labels_(other.labels_),
      operands_in_text_(other.operands_in_text_),
      start(other.start),
      end(other.end) {
    // labels_ was copied as a bare pointer, so without this reset both destructors would delete
    // the same object.
    other.labels_ = {};
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        body = std::move(other.body);
        // The old labels must be freed before their pointer is overwritten; deleting null does
        // nothing.
        delete labels_.get();
        labels_ = other.labels_;
        other.labels_ = {};
        operands_in_text_ = other.operands_in_text_;
        start = other.start;
        end = other.end;
    }
    return *this;
}

Statement::~Statement() {
    // A list of a million statements is taken apart at the end of every
    // assembly: only the few kinds that hold lists look for them.
    if (may_hold_nested_lists(kind())) {
        release_nested_lists(body);
    }
    if (labels_) {
        delete labels_.get();
    }
}

// Makes the object with a blank head label on first use, so a statement can carry further labels
// without having a head.
StatementLabels& Statement::own_labels() {
    if (!labels_) {
        labels_.set(new StatementLabels(Label{}));
    }
    return *labels_.get();
}


// The span looks straight into the stored vector, so adding or replacing further labels can leave
// it dangling.
std::span<const Label> Statement::further_labels() const noexcept {
    const std::vector<Label>* extra = labels_.get()->extra();
    return extra != nullptr ? std::span<const Label>(*extra) : std::span<const Label>();
}

void Statement::set_extra_labels(Box<std::vector<Label>> extra) {
    // Having nothing to store is no reason to allocate a labels object. If one already exists, the
    // null is passed on and replaces its further labels.
    if (!extra && !labels_) {
        return;
    }
    own_labels().set_extra(std::move(extra));
}

void Statement::add_extra_label(Label label) {
    StatementLabels& labels = own_labels();
    // The vector is made with the first further label, so a statement with just a head label does
    // not pay for one.
    if (labels.extra() == nullptr) {
        labels.set_extra(std::make_unique<std::vector<Label>>());
    }
    labels.extra()->push_back(label);
}

} // namespace asm_core
