/*
 * Finds the file names that size queries ask for and looks the files up before the statements are
 * evaluated. `prefetch_file_sizes` drives it: a cheap test drops statements that cannot ask, a
 * walk gathers the names, names already answered are removed, and the rest are resolved into a new
 * table. That table lives in the pass state together with the file name and include directories it
 * was built under, and a change in either discards it. Published tables are not modified but
 * replaced, so whoever shares an old one sees no change.
 */
#include "asm-core/src/passes/file_size_prefetch.hpp"

#include <type_traits>
#include <variant>

#include "asm-core/src/model/file_size_queries.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/util/walk_stack.hpp"
#include "fs/src/traits.hpp"

namespace asm_core {

namespace {

// Tells a payload held through a `Box` from one held directly, so that the visitors below know
// when to test for null and dereference.
template <typename T>
struct IsBox : std::false_type {};
template <typename T>
struct IsBox<Box<T>> : std::true_type {};

// Walks expressions and nested statement lists with explicit stacks: both
// nest as deep as the input makes them.
class FileSizeNameWalk {
public:
    // Names are appended to the caller's vector, which is held by reference and must outlive the
    // walk.
    explicit FileSizeNameWalk(std::vector<std::string_view>& names) : names_(names) {}

    // Nested bodies are pushed while their list is being walked and wait until that list is done,
    // so names do not come out in source order. For a repeat followed by a data statement, the
    // repeat's count comes first, then the data values, then the repeat's body. The list is popped
    // by value, so pushing more lists during the loop cannot disturb it.
    void run(std::span<const Statement> statements) {
        lists_.push(statements);
        while (!lists_.empty()) {
            std::span<const Statement> list = lists_.pop();
            for (const Statement& statement : list) {
                std::visit([this](const auto& held) { visit_held(held); }, statement.body);
            }
        }
    }

    void run_expression(const Expr& root) { expr(root); }

    void operator()(const DataConstantsBody& body) { exprs(body.items); }
    void operator()(const InitDataBody& body) {
        for (const InitItem& item : body.items) {
            expr(item.value);
        }
    }
    void operator()(const ReserveSpaceBody& body) { expr(body.count); }
    void operator()(const DataBlockBody& body) {
        expr(body.fill);
        expr(body.count);
    }
    void operator()(const CommandLineSpaceBody& body) { expr(body.size); }
    void operator()(const OffsetSectionBody& body) { expr(body.start); }
    void operator()(const CounterSetBody& body) { expr(body.value); }
    void operator()(const CounterAllocateBody& body) { expr(body.count); }
    void operator()(const EquateBody& body) { expr(body.value); }
    void operator()(const AssignBody& body) { expr(body.value); }
    void operator()(const AlignBody& body) {
        expr(body.fill);
        expr(body.alignment);
    }
    void operator()(const AlignBytesBody& body) { expr(body.boundary); }
    void operator()(const AlignPowerBody& body) { expr(body.power); }
    void operator()(const CnopBody& body) {
        expr(body.offset);
        expr(body.alignment);
    }
    void operator()(const RorgBody& body) {
        expr(body.second);
        expr(body.target);
    }
    void operator()(const SymbolSizeBody& body) { expr(body.size); }
    void operator()(const DebugLocationBody& body) {
        expr(body.column);
        expr(body.file_number);
        expr(body.line);
    }
    void operator()(const DebugFileBody& body) { expr(body.file_number); }
    void operator()(const ProgramFlagsBody& body) { expr(body.flags); }
    // The count is walked at once, but the body is only queued, and it is walked once however many
    // times it will repeat.
    void operator()(const RepeatBody& body) {
        expr(body.count);
        lists_.push(body.body);
    }
    void operator()(const RepeatUntilBody& body) {
        expr(body.condition);
        lists_.push(body.body);
    }
    void operator()(const WhileBody& body) {
        expr(body.condition);
        lists_.push(body.body);
    }
    void operator()(const IrpBody& body) { lists_.push(body.body); }
    void operator()(const IrpcBody& body) { lists_.push(body.body); }
    // Both arms are queued because the condition is not evaluated here. Names in the arm that is
    // not taken are therefore looked up too.
    void operator()(const ConditionalBody& body) {
        ConditionTag tag = body.condition.tag();
        // The condition's expression is read only for tags from `Eq` to `Le`. The test is a range
        // over the enum, so it depends on the declaration order of `ConditionTag`: a tag placed
        // between those two would be treated as holding an expression.
        if (tag >= ConditionTag::Eq && tag <= ConditionTag::Le) {
            expr(body.condition.expr());
        }
        lists_.push(body.arms.then_statements);
        lists_.push(body.arms.else_statements);
    }
    void operator()(const OrgBody& body) {
        expr(body.second);
        expr(body.address);
    }
    void operator()(const PrintBody& body) {
        for (const PrintItem& item : body.items) {
            // An item that holds something other than an expression is passed over.
            if (const Expr* value = std::get_if<Expr>(&item.value)) {
                expr(*value);
            }
        }
    }
    void operator()(const InstructionBody& body) { operands(body); }
    void operator()(const SuppressedInstructionBody& body) { operands(body); }
    void operator()(const AssertBody& body) { exprs(body.conditions); }
    void operator()(const IncludeBinaryBody& body) {
        expr(body.offset);
        expr(body.length);
    }
    void operator()(const CommonSymbolBody& body) {
        expr(body.alignment);
        expr(body.size);
    }
    void operator()(const FillBody& body) {
        expr(body.count);
        expr(body.element_size);
        expr(body.value);
    }
    void operator()(const NamedSectionBody& body) { expr(body.entry_size); }
    void operator()(const PushSectionBody& body) { expr(body.entry_size); }
    // Kinds without expressions.
    template <typename Body>
    void operator()(const Body&) {}

private:
    // Unwraps a boxed body before overload resolution. Passed on as it is, a `Box` would match the
    // catch-all template exactly and its expressions would be skipped without any error. The same
    // catch-all takes a new statement kind, so a kind that carries expressions needs its own
    // overload above.
    template <typename Held>
    void visit_held(const Held& held) {
        if constexpr (IsBox<Held>::value) {
            if (held) {
                (*this)(*held);
            }
        } else {
            (*this)(held);
        }
    }

    void exprs(std::span<const Expr> list) {
        for (const Expr& item : list) {
            expr(item);
        }
    }

    // Takes the expressions a statement may leave out; a null box adds no names.
    void expr(const Box<Expr>& optional) {
        if (optional) {
            expr(*optional);
        }
    }

    // Walks one tree depth first with `nodes_`, which is empty on entry and again on return, so
    // the one stack serves each expression in turn. The left child is pushed first and the right
    // one is popped first: for a sum of two queries, the right query's name is appended before the
    // left one's.
    void expr(const Expr& root) {
        nodes_.push(&root);
        while (!nodes_.empty()) {
            const Expr* node = nodes_.pop();
            if (node->kind() == ExprKind::Query) {
                // Only a file size query whose argument is a name is recorded; other queries add
                // nothing.
                if (node->query_kind() == QueryKind::Filesize &&
                    node->query_arg() == QueryArg::Name) {
                    names_.push_back(node->query_first());
                }
                // A query ends its branch: its children, if it has any, are not visited.
                continue;
            }
            if (node->child_count() >= 1) {
                nodes_.push(&node->left());
            }
            // A node with one child keeps it in `left()`, so `right()` is read only when there are
            // two.
            if (node->child_count() == 2) {
                nodes_.push(&node->right());
            }
        }
    }

    void index(const IndexRegister& index) { expr(index.scale_expr); }

    // Shared by both memory indirect operand forms. Either displacement may be null and the index
    // may be missing, and each is checked on its own.
    void memory_indirect(const MemoryIndirectFields& fields) {
        expr(fields.bd);
        expr(fields.od);
        if (fields.index) {
            index(*fields.index);
        }
    }

    void operands(const InstructionFields& fields) {
        for (const Operand& operand : fields.operands) {
            std::visit([this](const auto& held) { operand_payload(held); }, operand.payload);
        }
    }

    // Unwraps boxed operands for the same reason as `visit_held`: a `Box` passed on whole would
    // fall to the catch-all `operand_fields` and lose its expressions.
    template <typename Held>
    void operand_payload(const Held& held) {
        if constexpr (IsBox<Held>::value) {
            if (held) {
                operand_fields(*held);
            }
        } else {
            operand_fields(held);
        }
    }

    void operand_fields(const DisplacementOperand& operand) { expr(operand.disp); }
    void operand_fields(const IndexedOperand& operand) {
        expr(operand.disp);
        index(operand.index);
    }
    void operand_fields(const BaseSuppressedIndexedOperand& operand) {
        expr(operand.disp);
        index(operand.index);
    }
    void operand_fields(const MemoryIndirectOperand& operand) { memory_indirect(operand); }
    void operand_fields(const MemoryIndirectPreIndexedOperand& operand) {
        memory_indirect(operand);
    }
    void operand_fields(const PcDisplacementOperand& operand) { expr(operand.disp); }
    void operand_fields(const PcIndexedOperand& operand) {
        expr(operand.disp);
        index(operand.index);
    }
    void operand_fields(const AbsoluteShortOperand& operand) { expr(operand.addr); }
    void operand_fields(const AbsoluteOperand& operand) { expr(operand.addr); }
    void operand_fields(const ImmediateOperand& operand) { expr(operand.value); }
    void operand_fields(const AbsoluteLongOperand& operand) { expr(operand.addr); }
    // Register and list forms carry no expression.
    template <typename Payload>
    void operand_fields(const Payload&) {}

    std::vector<std::string_view>& names_;
    // Every statement runs through here: shallow walks stay off the heap.
    WalkStack<const Expr*, 16> nodes_;
    WalkStack<std::span<const Statement>, 4> lists_;
};

// An expression that is a single number or name: no query stands in it.
bool holds_no_query(const Expr& expression) noexcept {
    // Any expression with a child fails this test, even when no query stands below it; the walk
    // then settles the matter.
    return expression.kind() != ExprKind::Query && expression.child_count() == 0;
}

// Whether an instruction's operands are all registers, lists and other forms
// without an expression, or hold one single-leaf expression: then the walk
// would find no FILESIZE name. Any other operand leaves it to the walk.
bool asks_no_file_size(const Statement& statement) noexcept {
    const InstructionFields* fields = body_payload<InstructionBody>(statement.body);
    // Only plain instructions take the shortcut; any other statement kind is left to the walk.
    if (fields == nullptr) {
        return false;
    }
    for (const Operand& operand : fields->operands) {
        const Expr* expression = nullptr;
        // Each case either moves on to the next operand, sets `expression` and breaks, or returns,
        // so the pointer is never null at the test after the switch. The `continue` belongs to the
        // enclosing loop, not to the switch.
        switch (operand.kind()) {
        case OperandKind::DataRegister:
        case OperandKind::AddressRegister:
        case OperandKind::StackPointer:
        case OperandKind::Indirect:
        case OperandKind::PostIncrement:
        case OperandKind::PreDecrement: continue;
        case OperandKind::Displacement:
            expression = &operand_payload<DisplacementOperand>(operand)->disp;
            break;
        case OperandKind::AbsoluteShort:
            expression = &operand_payload<AbsoluteShortOperand>(operand)->addr;
            break;
        case OperandKind::Absolute:
            expression = &operand_payload<AbsoluteOperand>(operand)->addr;
            break;
        case OperandKind::Immediate:
            expression = &operand_payload<ImmediateOperand>(operand)->value;
            break;
        // Indexed, memory indirect and other unlisted forms answer false, which costs a walk but
        // cannot miss a name. A new operand kind lands here too.
        default: return false;
        }
        if (!holds_no_query(*expression)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Appends without clearing `names` and keeps duplicates. The entries are views that own no text,
// so the text behind them must stay alive while the list is in use.
void collect_file_size_names(std::span<const Statement> statements,
                             std::vector<std::string_view>& names) {
    FileSizeNameWalk(names).run(statements);
}

void resolve_file_sizes(const fs::FileSystem& files, std::string_view file_name,
                        std::span<const std::string> include_dirs,
                        std::span<const std::string_view> names,
                        std::shared_ptr<const FileSizeMap>& table) {
    // Contexts built earlier keep the table they were given.
    auto sizes = table ? std::make_shared<FileSizeMap>(*table) : std::make_shared<FileSizeMap>();
    for (std::string_view name : names) {
        // Stays empty both when the search finds no path and when the metadata cannot be read. The
        // empty answer is stored as well, so a missing file counts as known and is not searched
        // for again while the table is kept.
        std::optional<std::uint64_t> size;
        if (auto path = resolve_include_path(files, include_base_directory(file_name), include_dirs,
                                             {}, clean_include_path(name))) {
            if (auto metadata = files.metadata(*path)) {
                size = metadata->len;
            }
        }
        // The key is the name as the query wrote it, not the cleaned path used for the search,
        // because the cache is later asked with the written name. A name already in the table gets
        // the new answer.
        sizes->insert_or_assign(std::string(name), size);
    }
    // The table is published only once it is complete; holders of the old pointer go on reading
    // the old contents.
    table = std::move(sizes);
}

void prefetch_file_sizes(PassState& state, std::span<const Statement> statements) {
    // The size test must come before `front()`, which needs a statement to exist. Lists of several
    // statements always go to the walk.
    if (state.control.files == nullptr || !file_size_name_queries_built() ||
        (statements.size() == 1 && asks_no_file_size(statements.front()))) {
        return;
    }
    std::vector<std::string_view> names;
    collect_file_size_names(statements, names);
    if (names.empty()) {
        return;
    }
    // Answers hold for the including file and include directories they were
    // found under; elsewhere (an INCDIR since, another file) the names are
    // looked up afresh in a new table, and contexts keep the old one.
    if (state.inputs.file_size_file != state.inputs.file_name ||
        state.inputs.file_size_dirs != state.control.include_paths) {
        state.inputs.file_size_cache.reset();
        // Both values are recorded with the reset; otherwise the next call would see a difference
        // again and discard the table it had just filled.
        state.inputs.file_size_file = state.inputs.file_name;
        state.inputs.file_size_dirs = state.control.include_paths;
    }
    // A name looked up once under them keeps its answer: a loop that asks
    // again costs no further file access.
    std::erase_if(names, [&](std::string_view name) {
        // With no table yet, no name is dropped. If the names are "a.bin" and "b.bin" and the
        // table holds only "a.bin", one name remains; the old table is copied, "b.bin" is added,
        // and the new table has two entries.
        return state.inputs.file_size_cache && state.inputs.file_size_cache->contains(name);
    });
    // When each name is already known the table is left alone, which also saves copying it.
    if (!names.empty()) {
        resolve_file_sizes(*state.control.files, state.inputs.file_name,
                           state.control.include_paths, names, state.inputs.file_size_cache);
    }
}

// Serves callers that hold a lone expression; it only gathers names and touches neither the files
// nor the cache.
void collect_expression_file_size_names(const Expr& expression,
                                        std::vector<std::string_view>& names) {
    FileSizeNameWalk(names).run_expression(expression);
}

} // namespace asm_core
