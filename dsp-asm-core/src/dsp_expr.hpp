#pragma once

// The expression tree of DSP56000 sources. A tree is stored flat, its nodes in
// post-order (every operand before its operator) with the size of each
// subtree, and its names in one text buffer, all in a single allocation. So a
// tree of any depth is copied, compared and released without recursion, and
// the evaluators walk it with a stack of values instead of a call stack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_asm_core {

enum class DspExprKind : std::uint8_t {
    Num = 0,
    Float = 1,
    Symbol = 2,  // the name "*" is the location counter
    Neg = 3,     // arithmetic negation of one operand
    Not = 4,     // bitwise complement of one operand
    Binary = 5,
    Call = 6,    // an @-function with its arguments
};

enum class DspBinaryOp : std::uint8_t {
    Add = 0,
    Sub = 1,
    Mul = 2,
    Div = 3,
    And = 4,
    Or = 5,
    Xor = 6,
    Shl = 7,
    Shr = 8,
    Eq = 9,
    Ne = 10,
    Lt = 11,
    Gt = 12,
    Le = 13,
    Ge = 14,
};

// One node. `size` counts the nodes of the subtree rooted here, itself
// included, so the operands of a node end right before it and each starts
// `size` nodes before its own end.
struct DspExprNode {
    struct NameRef {
        std::uint32_t offset;
        std::uint32_t length;
    };

    DspExprKind kind = DspExprKind::Num;
    DspBinaryOp op = DspBinaryOp::Add;  // Binary only
    std::uint32_t size = 1;
    union {
        std::int64_t number = 0;  // Num
        double real;              // Float
        NameRef name;             // Symbol, Call (the name as written, with its @)
    };
};
static_assert(sizeof(DspExprNode) == 16);

class DspExprBuilder;

class DspExpr {
public:
    using NodeId = std::uint32_t;

    // An empty expression: no nodes. Evaluation gives no value.
    DspExpr() noexcept = default;
    DspExpr(const DspExpr& other);
    DspExpr(DspExpr&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    DspExpr& operator=(const DspExpr& other);
    DspExpr& operator=(DspExpr&& other) noexcept;
    ~DspExpr();

    static DspExpr number(std::int64_t value);
    static DspExpr real(double value);
    static DspExpr symbol(std::string_view name);
    static DspExpr binary(DspBinaryOp op, const DspExpr& left, const DspExpr& right);

    bool empty() const noexcept { return node_count() == 0; }
    std::uint32_t node_count() const noexcept;
    std::span<const DspExprNode> nodes() const noexcept;
    // The root is the last node; valid only when not empty.
    NodeId root() const noexcept { return node_count() - 1; }

    const DspExprNode& node(NodeId id) const noexcept { return nodes()[id]; }
    DspExprKind kind(NodeId id) const noexcept { return node(id).kind; }
    // The name of a Symbol or Call node.
    std::string_view name(NodeId id) const noexcept;
    // The first node of the subtree rooted at `id`.
    NodeId subtree_start(NodeId id) const noexcept { return id + 1 - node(id).size; }
    // The operand of Neg and Not.
    NodeId operand(NodeId id) const noexcept { return id - 1; }
    // The operands of Binary.
    NodeId left(NodeId id) const noexcept { return id - 1 - node(id - 1).size; }
    NodeId right(NodeId id) const noexcept { return id - 1; }
    // The arguments of a Call, first to last.
    std::vector<NodeId> arguments(NodeId id) const;

    // Same shape, operators, values (floats bit for bit) and name texts.
    friend bool operator==(const DspExpr& a, const DspExpr& b) noexcept;

private:
    friend class DspExprBuilder;

    struct Header {
        std::uint32_t node_count;
        std::uint32_t name_bytes;
    };

    std::string_view names() const noexcept;
    static unsigned char* allocate(std::uint32_t node_count, std::uint32_t name_bytes);

    // Header, then the nodes, then the name bytes; null when empty.
    unsigned char* block_ = nullptr;
};

// Grows one tree in post-order. A subtree is known by its start, the node
// count before its first node was pushed (`mark`); operator nodes take the
// start of their first operand. The builder keeps its buffers across
// `finish`, so one builder serves every expression of a parse.
class DspExprBuilder {
public:
    std::uint32_t mark() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }

    void push_number(std::int64_t value);
    void push_real(double value);
    void push_symbol(std::string_view name);
    // Neg or Not over the subtree that starts at `operand_start`.
    void push_unary(DspExprKind kind, std::uint32_t operand_start);
    // Binary over the two subtrees that start at `left_start`.
    void push_binary(DspBinaryOp op, std::uint32_t left_start);
    // Call over the arguments that start at `arguments_start` (none when it is
    // the mark).
    void push_call(std::string_view name, std::uint32_t arguments_start);
    // A copy of a whole tree as one subtree.
    void append(const DspExpr& expr);

    // The tree built so far; the builder is empty afterwards.
    DspExpr finish();
    void clear() noexcept;

private:
    DspExprNode::NameRef store_name(std::string_view name);
    void push_operator(DspExprNode node, std::uint32_t start);

    std::vector<DspExprNode> nodes_;
    std::string names_;
};

} // namespace dsp_asm_core
