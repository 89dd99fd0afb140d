/*
 * Builds, copies and compares expression trees that live in one heap block: header, post-order
 * nodes, name text. DspExprBuilder collects nodes and names in two growing buffers, and finish
 * packs them into a block that the resulting DspExpr owns. Nodes refer to their names by offset
 * and to their operands by subtree size, never by address, so a block can be duplicated byte for
 * byte. An empty tree has no block at all, which is why the accessors test for null first.
 */
#include "dsp-asm-core/src/dsp_expr.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace dsp_asm_core {

namespace {

constexpr std::size_t node_offset = 8;  // the header, padded to the nodes' alignment

static_assert(alignof(DspExprNode) <= node_offset);

// The count is widened to size_t before the multiplication, so it cannot wrap in 32 bits. Three
// nodes and five name bytes take 8 + 3 * 16 + 5 = 61 bytes.
std::size_t block_bytes(std::uint32_t node_count, std::uint32_t name_bytes) {
    return node_offset + std::size_t{node_count} * sizeof(DspExprNode) + name_bytes;
}

} // namespace

unsigned char* DspExpr::allocate(std::uint32_t node_count, std::uint32_t name_bytes) {
    // The plain operator new throws on failure, so callers need no null test; the matching
    // ::operator delete is in the destructor and the move assignment.
    auto* block = static_cast<unsigned char*>(::operator new(block_bytes(node_count, name_bytes)));
    const Header header{node_count, name_bytes};
    std::memcpy(block, &header, sizeof header);
    return block;
}

DspExpr::DspExpr(const DspExpr& other) {
    if (other.block_ != nullptr) {
        const std::size_t bytes = block_bytes(other.node_count(), other.names().size());
        block_ = static_cast<unsigned char*>(::operator new(bytes));
        // A raw copy is enough because the nodes hold no pointers and the name offsets count from
        // the start of the block's own name text.
        std::memcpy(block_, other.block_, bytes);
    }
}

DspExpr& DspExpr::operator=(const DspExpr& other) {
    if (this != &other) {
        // The copy is made before the old block is released, so a failed allocation leaves this
        // expression as it was.
        DspExpr copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DspExpr& DspExpr::operator=(DspExpr&& other) noexcept {
    // Without this test, a self-move would free the block and then store the freed pointer again.
    if (this != &other) {
        ::operator delete(block_);
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

DspExpr::~DspExpr() { ::operator delete(block_); }

std::uint32_t DspExpr::node_count() const noexcept {
    if (block_ == nullptr) {
        return 0;
    }
    Header header;
    std::memcpy(&header, block_, sizeof header);
    return header.node_count;
}

std::span<const DspExprNode> DspExpr::nodes() const noexcept {
    if (block_ == nullptr) {
        return {};
    }
    return {std::launder(reinterpret_cast<const DspExprNode*>(block_ + node_offset)),
            node_count()};
}

std::string_view DspExpr::names() const noexcept {
    if (block_ == nullptr) {
        return {};
    }
    Header header;
    std::memcpy(&header, block_, sizeof header);
    // The text begins right after the last node and has no terminator; its length comes from the
    // header.
    const auto* text = reinterpret_cast<const char*>(block_ + node_offset +
                                                     header.node_count * sizeof(DspExprNode));
    return {text, header.name_bytes};
}

std::string_view DspExpr::name(NodeId id) const noexcept {
    const DspExprNode::NameRef ref = node(id).name;
    return names().substr(ref.offset, ref.length);
}

std::vector<DspExpr::NodeId> DspExpr::arguments(NodeId id) const {
    std::vector<NodeId> args;
    const NodeId start = subtree_start(id);
    // Walks backwards, since an argument's end is known before its start. For @pow(1+2,3) the call
    // is node 4 with size 5: the first step takes node 3 (size 1), the next takes node 2 (size 3)
    // and reaches the start, 0. The list is then reversed. A call without arguments has size 1, so
    // the loop does not run.
    for (NodeId at = id; at > start;) {
        const NodeId arg = at - 1;
        args.push_back(arg);
        at = arg + 1 - node(arg).size;
    }
    return {args.rbegin(), args.rend()};
}

DspExpr DspExpr::number(std::int64_t value) {
    DspExprBuilder builder;
    builder.push_number(value);
    return builder.finish();
}

DspExpr DspExpr::real(double value) {
    DspExprBuilder builder;
    builder.push_real(value);
    return builder.finish();
}

DspExpr DspExpr::symbol(std::string_view name) {
    DspExprBuilder builder;
    builder.push_symbol(name);
    return builder.finish();
}

// Both operands must be non-empty, because the operator node finds them by counting back over
// their nodes.
DspExpr DspExpr::binary(DspBinaryOp op, const DspExpr& left, const DspExpr& right) {
    DspExprBuilder builder;
    builder.append(left);
    builder.append(right);
    builder.push_binary(op, 0);
    return builder.finish();
}

bool operator==(const DspExpr& a, const DspExpr& b) noexcept {
    const auto an = a.nodes();
    const auto bn = b.nodes();
    if (an.size() != bn.size()) {
        return false;
    }
    for (std::size_t i = 0; i < an.size(); ++i) {
        const DspExprNode& x = an[i];
        const DspExprNode& y = bn[i];
        // Kinds and subtree sizes in post-order fix the shape of the tree, so no recursion is
        // needed to compare it.
        if (x.kind != y.kind || x.size != y.size) {
            return false;
        }
        const auto id = static_cast<DspExpr::NodeId>(i);
        switch (x.kind) {
        case DspExprKind::Num:
            if (x.number != y.number) return false;
            break;
        case DspExprKind::Float:
            // Comparing bits makes 0.0 and -0.0 differ, and a NaN equal to one with the same bits.
            if (std::memcmp(&x.real, &y.real, sizeof x.real) != 0) return false;
            break;
        case DspExprKind::Symbol:
        case DspExprKind::Call:
            // Names are compared as text, since equal trees may hold them at different offsets.
            if (a.name(id) != b.name(id)) return false;
            break;
        case DspExprKind::Binary:
            if (x.op != y.op) return false;
            break;
        case DspExprKind::Neg:
        case DspExprKind::Not:
            break;
        }
    }
    return true;
}

DspExprNode::NameRef DspExprBuilder::store_name(std::string_view name) {
    // An offset stays valid when the buffer regrows. Repeated names are stored again each time.
    const DspExprNode::NameRef ref{static_cast<std::uint32_t>(names_.size()),
                                   static_cast<std::uint32_t>(name.size())};
    names_.append(name);
    return ref;
}

void DspExprBuilder::push_number(std::int64_t value) {
    DspExprNode node;
    node.kind = DspExprKind::Num;
    node.number = value;
    nodes_.push_back(node);
}

void DspExprBuilder::push_real(double value) {
    DspExprNode node;
    node.kind = DspExprKind::Float;
    node.real = value;
    nodes_.push_back(node);
}

void DspExprBuilder::push_symbol(std::string_view name) {
    DspExprNode node;
    node.kind = DspExprKind::Symbol;
    node.name = store_name(name);
    nodes_.push_back(node);
}

void DspExprBuilder::push_operator(DspExprNode node, std::uint32_t start) {
    // The mark is the node count before the operator itself is pushed. For a*b starting at 0 the
    // mark is 2, which gives size 3.
    node.size = mark() - start + 1;
    nodes_.push_back(node);
}

void DspExprBuilder::push_unary(DspExprKind kind, std::uint32_t operand_start) {
    DspExprNode node;
    node.kind = kind;
    push_operator(node, operand_start);
}

void DspExprBuilder::push_binary(DspBinaryOp op, std::uint32_t left_start) {
    DspExprNode node;
    node.kind = DspExprKind::Binary;
    node.op = op;
    push_operator(node, left_start);
}

void DspExprBuilder::push_call(std::string_view name, std::uint32_t arguments_start) {
    DspExprNode node;
    node.kind = DspExprKind::Call;
    node.name = store_name(name);
    push_operator(node, arguments_start);
}

void DspExprBuilder::append(const DspExpr& expr) {
    // Taken before the names are appended: a name at offset 0 in the appended tree moves to offset
    // 2 if the buffer already holds two bytes. Subtree sizes are relative and need no change.
    const auto shift = static_cast<std::uint32_t>(names_.size());
    for (DspExprNode node : expr.nodes()) {
        if (node.kind == DspExprKind::Symbol || node.kind == DspExprKind::Call) {
            node.name.offset += shift;
        }
        nodes_.push_back(node);
    }
    names_.append(expr.names());
}

DspExpr DspExprBuilder::finish() {
    DspExpr expr;
    // An empty builder gives an expression without a block, the same state as a
    // default-constructed one.
    if (!nodes_.empty()) {
        const auto count = static_cast<std::uint32_t>(nodes_.size());
        const auto name_bytes = static_cast<std::uint32_t>(names_.size());
        expr.block_ = DspExpr::allocate(count, name_bytes);
        std::memcpy(expr.block_ + node_offset, nodes_.data(), count * sizeof(DspExprNode));
        if (name_bytes != 0) {
            std::memcpy(expr.block_ + node_offset + count * sizeof(DspExprNode), names_.data(),
                        name_bytes);
        }
    }
    clear();
    return expr;
}

void DspExprBuilder::clear() noexcept {
    nodes_.clear();
    names_.clear();
}

} // namespace dsp_asm_core
