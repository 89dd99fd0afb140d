/*
 * Builds, moves, frees and copies expression trees. A parent node owns its children as one heap
 * block, and text bytes and query texts are heap objects owned by their node. A node that owns
 * heap data gets its kind only after the payload is stored, so one cut short by a failed
 * allocation has nothing to free. Freeing and cloning walk the tree with explicit stacks instead
 * of recursion, so a deep expression does not use up the call stack.
 */
#include "asm-core/src/model/expr.hpp"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "asm-core/src/model/file_size_queries.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

// Holds views only: clone_expr copies the views, not the characters, so the viewed text must
// outlive the query node and its clones.
struct Expr::QueryTexts {
    std::string_view first;
    std::string_view second;
};

namespace {

// A child block: the nodes a parent owns, allocated together.
struct ChildBlock {
    Expr* nodes;
    std::size_t count;
};

// Gives raw storage; a node must be constructed in each place before it is assigned to or passed
// to free_nodes.
Expr* allocate_nodes(std::size_t count) {
    return static_cast<Expr*>(::operator new(count * sizeof(Expr)));
}

// Frees the storage of a block whose nodes are all Empty.
void free_nodes(Expr* nodes, std::size_t count) noexcept {
    std::destroy_n(nodes, count);
    ::operator delete(nodes);
}

} // namespace

// Leaves kind_ to the caller and does not free an earlier payload, so call it only on a node that
// owns nothing. Empty input stores a null pointer, which the delete[] in release() accepts.
void Expr::set_text_copy(std::span<const std::uint8_t> bytes) {
    std::uint8_t* copy = nullptr;
    if (!bytes.empty()) {
        copy = new std::uint8_t[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    set_view(copy, bytes.size());
}

Expr& Expr::operator=(Expr&& other) noexcept {
    if (this != &other) {
        // `other` may live inside this tree: take it out before releasing.
        Expr moved(std::move(other));
        if (owns_heap()) {
            release();
        }
        span = moved.span;
        take(moved);
    }
    return *this;
}

Expr Expr::leaf(ExprKind kind, ExprSpan span) noexcept {
    Expr expr;
    expr.kind_ = kind;
    expr.span = span;
    return expr;
}

// Takes over the block. Its length is not passed along, so it must equal what child_count() gives
// for the kind: 2 nodes from binary, 1 from unary, high_word and low_byte.
Expr Expr::with_children(ExprKind kind, std::uint8_t op, Expr* children, ExprSpan span) noexcept {
    Expr expr;
    expr.span = span;
    expr.op_ = op;
    expr.store(children);
    expr.kind_ = kind;
    return expr;
}

Expr Expr::integer(std::int64_t value, ExprSpan span) {
    Expr expr = leaf(ExprKind::Int, span);
    expr.store(value);
    return expr;
}

Expr Expr::floating(double value, ExprSpan span) {
    Expr expr = leaf(ExprKind::Float, span);
    expr.store(value);
    return expr;
}

Expr Expr::symbol(std::string_view name, ExprSpan span) {
    Expr expr = leaf(ExprKind::Symbol, span);
    expr.set_chars(name);
    return expr;
}

Expr Expr::local_symbol(std::string_view name, ExprSpan span) {
    Expr expr = leaf(ExprKind::LocalSymbol, span);
    expr.set_chars(name);
    return expr;
}

Expr Expr::pc(ExprSpan span) {
    return leaf(ExprKind::Pc, span);
}

Expr Expr::text_literal(std::span<const std::uint8_t> bytes, ExprSpan span) {
    Expr expr;
    expr.span = span;
    expr.set_text_copy(bytes);
    expr.kind_ = ExprKind::Text;
    return expr;
}

Expr Expr::text_literal(std::string_view bytes, ExprSpan span) {
    return text_literal(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        span);
}

Expr Expr::empty(ExprSpan span) {
    return leaf(ExprKind::Empty, span);
}

Expr Expr::unary(UnaryOp op, Expr child, ExprSpan span) {
    // Allocated before the child is moved: if this throws, the parameter still owns the subtree
    // and frees it.
    Expr* nodes = allocate_nodes(1);
    std::construct_at(nodes, std::move(child));
    return with_children(ExprKind::Unary, static_cast<std::uint8_t>(op), nodes, span);
}

Expr Expr::binary(BinaryOp op, Expr left, Expr right, ExprSpan span) {
    Expr* nodes = allocate_nodes(2);
    std::construct_at(nodes, std::move(left));
    std::construct_at(nodes + 1, std::move(right));
    return with_children(ExprKind::Binary, static_cast<std::uint8_t>(op), nodes, span);
}

Expr Expr::high_word(Expr child, ExprSpan span) {
    Expr* nodes = allocate_nodes(1);
    std::construct_at(nodes, std::move(child));
    return with_children(ExprKind::HighWord, 0, nodes, span);
}

Expr Expr::low_byte(Expr child, ExprSpan span) {
    Expr* nodes = allocate_nodes(1);
    std::construct_at(nodes, std::move(child));
    return with_children(ExprKind::LowByte, 0, nodes, span);
}

Expr Expr::numeric_label_ref(std::uint32_t number, Direction direction, ExprSpan span) {
    Expr expr = leaf(ExprKind::NumericLabelRef, span);
    expr.store(number);
    expr.op_ = static_cast<std::uint8_t>(direction);
    return expr;
}

namespace {

// Only ever goes from false to true; a copy of a query (clone_expr) needs no
// store, as its original set it.
std::atomic<bool> file_size_name_query_seen{false};

} // namespace

bool file_size_name_queries_built() noexcept {
    return file_size_name_query_seen.load(std::memory_order_relaxed);
}

Expr Expr::query(QueryKind kind, QueryArg arg, std::string_view first, std::string_view second,
                 bool missing_word, ExprSpan span) {
    // The load comes first so that later queries do not write the shared flag again. Relaxed order
    // is enough, as the flag publishes no other data.
    if (kind == QueryKind::Filesize && arg == QueryArg::Name &&
        !file_size_name_query_seen.load(std::memory_order_relaxed)) {
        file_size_name_query_seen.store(true, std::memory_order_relaxed);
    }
    Expr expr;
    expr.span = span;
    expr.op_ = static_cast<std::uint8_t>(kind);
    // The low byte holds the argument kind and bit 8 the missing word: argument value 2 with a
    // missing word is 0x102, from which query_label gets 1 by shifting right 8. A QueryArg value
    // above 255 would spill into that part.
    expr.small_ = static_cast<std::uint16_t>(static_cast<unsigned>(arg) | (missing_word ? 0x100u : 0u));
    expr.store(new QueryTexts{first, second});
    expr.kind_ = ExprKind::Query;
    return expr;
}

Expr Expr::query_name(QueryKind kind, std::string_view name, ExprSpan span) {
    return query(kind, QueryArg::Name, name, {}, false, span);
}

Expr Expr::query_text_pair(QueryKind kind, std::string_view first, std::string_view second,
                           ExprSpan span) {
    return query(kind, QueryArg::TextPair, first, second, false, span);
}

Expr Expr::query_no_arg(QueryKind kind, ExprSpan span) {
    return query(kind, QueryArg::NoArg, {}, {}, false, span);
}

Expr Expr::query_missing_word(ExprSpan span) {
    return query(QueryKind::Invalid, QueryArg::NoArg, {}, {}, true, span);
}

std::string_view Expr::query_first() const noexcept {
    assert(kind_ == ExprKind::Query);
    return load<const QueryTexts*>()->first;
}

std::string_view Expr::query_second() const noexcept {
    assert(kind_ == ExprKind::Query);
    return load<const QueryTexts*>()->second;
}

std::string_view Expr::query_label() const noexcept {
    assert(kind_ == ExprKind::Query);
    return (small_ >> 8) != 0 ? "^^" : "^^unknown";
}

// For a binary node over an integer and a text, the first detach queues the block of two and
// empties the root; the loop then frees the text bytes, marks both nodes Empty and frees the
// block.
void Expr::release() noexcept {
    WalkStack<ChildBlock, 32> pending;
    // Frees a node's own bytes or query texts, queues its child block and
    // leaves it Empty, so that freeing its block later visits nothing.
    auto detach = [&pending](Expr& node) {
        switch (node.kind_) {
        case ExprKind::Text: delete[] static_cast<const std::uint8_t*>(node.view_data()); break;
        case ExprKind::Query: delete node.load<QueryTexts*>(); break;
        default:
            if (std::size_t count = node.child_count(); count != 0) {
                pending.push({node.children(), count});
            }
            break;
        }
        // Changed only after the switch, which needs the old kind to find what the node owns.
        node.kind_ = ExprKind::Empty;
    };
    detach(*this);
    while (!pending.empty()) {
        ChildBlock block = pending.pop();
        for (std::size_t i = 0; i < block.count; ++i) {
            detach(block.nodes[i]);
        }
        free_nodes(block.nodes, block.count);
    }
}

// Each job fills one target node that already exists as Empty. Blocks do not move once allocated,
// so the target pointers on the stack stay valid.
Expr clone_expr(const Expr& expr) {
    struct Job {
        const Expr* source;
        Expr* target;
    };
    Expr copy;
    WalkStack<Job, 32> jobs;
    jobs.push({&expr, &copy});
    while (!jobs.empty()) {
        auto [source, target] = jobs.pop();
        target->span = source->span;
        target->op_ = source->op_;
        switch (source->kind_) {
        case ExprKind::Text:
            target->set_text_copy(source->text());
            break;
        case ExprKind::Query:
            // The clone needs its own QueryTexts, because release() deletes one per query node.
            target->store(new Expr::QueryTexts(*source->load<const Expr::QueryTexts*>()));
            target->small_ = source->small_;
            break;
        default:
            if (std::size_t count = source->child_count(); count != 0) {
                // The block holds Empty nodes until its jobs fill them, so a
                // failed allocation leaves a tree that releases cleanly.
                Expr* nodes = allocate_nodes(count);
                for (std::size_t i = 0; i < count; ++i) {
                    std::construct_at(nodes + i);
                }
                target->store(nodes);
                const Expr* children = source->children();
                // Pushed from last to first, so that the first child is popped first and the copy
                // runs left to right.
                for (std::size_t i = count; i-- > 0;) {
                    jobs.push({&children[i], &nodes[i]});
                }
            } else {
                // A raw copy will do for the remaining kinds: release() frees nothing for them, so
                // nothing is freed twice.
                std::memcpy(target->payload_, source->payload_, sizeof target->payload_);
                target->small_ = source->small_;
            }
            break;
        }
        // Set last, so that a Text or Query target whose allocation throws is still Empty and
        // releases nothing.
        target->kind_ = source->kind_;
    }
    return copy;
}

} // namespace asm_core
