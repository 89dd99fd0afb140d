#pragma once

// The expression tree that the statement parser builds and the evaluator,
// the encoders and the pass driver read. A node is a tag, a source span and
// an 8-byte payload; the children of a node live in one heap block that the
// node owns (two nodes for Binary, one for Unary, HighWord and LowByte).
// Names are views into the source text, which outlives the tree; only
// `Text` owns its bytes.
//
// Trees are as deep as the input makes them (a sum of a million terms is a
// left-leaning chain a million nodes deep), so releasing, copying and
// evaluating a tree walk it with explicit stacks, never by recursion.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "asm-core/src/model/label_direction.hpp"
#include "asm-core/src/util/packed_pointer.hpp"

namespace asm_core {

enum class ExprKind : std::uint8_t {
    Int = 0,
    Float = 1,
    Symbol = 2,
    LocalSymbol = 3,  // qualified with the current scope before lookup
    Pc = 4,
    Text = 5,
    Empty = 6,        // empty operand; also the end of a list chain
    Unary = 7,
    Binary = 8,
    HighWord = 9,     // bits 16 to 31 of the child
    LowByte = 10,     // bits 0 to 7 of the child
    NumericLabelRef = 11,
    Query = 12,
};

enum class UnaryOp : std::uint8_t {
    Neg = 0,
    Not = 1,
    HighBit = 2,
};

enum class BinaryOp : std::uint8_t {
    Add = 0,
    Sub = 1,
    Mul = 2,
    Div = 3,
    Mod = 4,
    And = 5,
    Or = 6,
    Xor = 7,
    Shl = 8,
    Shr = 9,
    Eq = 10,
    Ne = 11,
    Gt = 12,
    Lt = 13,
    Ge = 14,
    Le = 15,
    StrSelect = 16,  // two operands joined by one colon
    StrList = 17,    // one link of a parenthesised list literal
    StrLookup = 18,  // two operands joined by two colons
};

// The shape of a query's operands.
enum class QueryArg : std::uint8_t {
    Name = 0,
    TextPair = 1,
    NoArg = 2,
};

enum class QueryKind : std::uint8_t {
    Defined = 0,
    Referenced = 1,
    Streq = 2,
    Macdef = 3,
    Abscount = 4,
    Date = 5,
    Time = 6,
    Filesize = 7,
    Invalid = 8,
};

struct ExprSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const ExprSpan&, const ExprSpan&) = default;
};

struct Expr {
    ExprSpan span;

    Expr() noexcept = default;
    Expr(Expr&& other) noexcept : span(other.span) { take(other); }
    Expr& operator=(Expr&& other) noexcept;
    Expr(const Expr&) = delete;             // copies are explicit: clone_expr
    Expr& operator=(const Expr&) = delete;
    ~Expr() {
        if (owns_heap()) {
            release();
        }
    }

    static Expr integer(std::int64_t value, ExprSpan span = {});
    static Expr floating(double value, ExprSpan span = {});
    static Expr symbol(std::string_view name, ExprSpan span = {});
    static Expr local_symbol(std::string_view name, ExprSpan span = {});
    static Expr pc(ExprSpan span = {});
    static Expr text_literal(std::span<const std::uint8_t> bytes, ExprSpan span = {});
    static Expr text_literal(std::string_view bytes, ExprSpan span = {});
    static Expr empty(ExprSpan span = {});
    static Expr unary(UnaryOp op, Expr child, ExprSpan span = {});
    static Expr binary(BinaryOp op, Expr left, Expr right, ExprSpan span = {});
    static Expr high_word(Expr child, ExprSpan span = {});
    static Expr low_byte(Expr child, ExprSpan span = {});
    static Expr numeric_label_ref(std::uint32_t number, Direction direction, ExprSpan span = {});
    static Expr query_name(QueryKind kind, std::string_view name, ExprSpan span = {});
    static Expr query_text_pair(QueryKind kind, std::string_view first, std::string_view second,
                                ExprSpan span = {});
    static Expr query_no_arg(QueryKind kind, ExprSpan span = {});
    // The query built when no word follows "^^"; its label is "^^".
    static Expr query_missing_word(ExprSpan span = {});

    ExprKind kind() const noexcept { return kind_; }
    // A Symbol or LocalSymbol node.
    bool is_name() const noexcept {
        return kind_ == ExprKind::Symbol || kind_ == ExprKind::LocalSymbol;
    }
    // Unary, HighWord and LowByte have one child, Binary two.
    std::size_t child_count() const noexcept { return child_count_of(kind_); }

    std::int64_t int_value() const noexcept {
        assert(kind_ == ExprKind::Int);
        return load<std::int64_t>();
    }
    double float_value() const noexcept {
        assert(kind_ == ExprKind::Float);
        return load<double>();
    }
    // The name of a Symbol or LocalSymbol.
    std::string_view name() const noexcept {
        assert(is_name());
        return {static_cast<const char*>(view_data()), view_size()};
    }
    // Replaces the name of a Symbol or LocalSymbol (a size suffix cut off).
    void set_name(std::string_view name) noexcept {
        assert(is_name());
        set_chars(name);
    }
    // The bytes of a Text literal as the source holds them.
    std::span<const std::uint8_t> text() const noexcept {
        assert(kind_ == ExprKind::Text);
        return {static_cast<const std::uint8_t*>(view_data()), view_size()};
    }
    std::uint32_t label_number() const noexcept {
        assert(kind_ == ExprKind::NumericLabelRef);
        return load<std::uint32_t>();
    }
    Direction direction() const noexcept {
        assert(kind_ == ExprKind::NumericLabelRef);
        return static_cast<Direction>(op_);
    }
    UnaryOp unary_op() const noexcept {
        assert(kind_ == ExprKind::Unary);
        return static_cast<UnaryOp>(op_);
    }
    BinaryOp binary_op() const noexcept {
        assert(kind_ == ExprKind::Binary);
        return static_cast<BinaryOp>(op_);
    }
    QueryKind query_kind() const noexcept {
        assert(kind_ == ExprKind::Query);
        return static_cast<QueryKind>(op_);
    }
    QueryArg query_arg() const noexcept {
        assert(kind_ == ExprKind::Query);
        return static_cast<QueryArg>(small_ & 0xFF);
    }
    // A query's first text (Name, TextPair) and second text (TextPair).
    std::string_view query_first() const noexcept;
    std::string_view query_second() const noexcept;
    // "^^unknown" for a query built from a word, "^^" for the one without.
    std::string_view query_label() const noexcept;

    // The child of Unary, HighWord and LowByte, or the left operand of Binary.
    const Expr& left() const noexcept {
        assert(child_count() >= 1);
        return children()[0];
    }
    Expr& left() noexcept {
        assert(child_count() >= 1);
        return children()[0];
    }
    // The right operand of Binary.
    const Expr& right() const noexcept {
        assert(kind_ == ExprKind::Binary);
        return children()[1];
    }
    Expr& right() noexcept {
        assert(kind_ == ExprKind::Binary);
        return children()[1];
    }

private:
    friend Expr clone_expr(const Expr& expr);
    struct QueryTexts;

    static constexpr std::size_t child_count_of(ExprKind kind) noexcept {
        switch (kind) {
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte: return 1;
        case ExprKind::Binary: return 2;
        default: return 0;
        }
    }
    bool owns_heap() const noexcept {
        return kind_ == ExprKind::Text || kind_ == ExprKind::Query || child_count() != 0;
    }
    static Expr leaf(ExprKind kind, ExprSpan span) noexcept;
    static Expr with_children(ExprKind kind, std::uint8_t op, Expr* children, ExprSpan span) noexcept;
    static Expr query(QueryKind kind, QueryArg arg, std::string_view first, std::string_view second,
                      bool missing_word, ExprSpan span);
    // Moves the tag and payload of `other` here and leaves `other` Empty.
    void take(Expr& other) noexcept {
        kind_ = other.kind_;
        op_ = other.op_;
        small_ = other.small_;
        std::memcpy(payload_, other.payload_, sizeof payload_);
        other.kind_ = ExprKind::Empty;
    }
    // The payload as a T (8 bytes at most), read and written whole.
    template <typename T>
    T load() const noexcept {
        static_assert(sizeof(T) <= sizeof(payload_));
        T value;
        std::memcpy(&value, payload_, sizeof value);
        return value;
    }
    template <typename T>
    void store(T value) noexcept {
        static_assert(sizeof(T) <= sizeof(payload_));
        std::memset(payload_, 0, sizeof payload_);
        std::memcpy(payload_, &value, sizeof value);
    }
    Expr* children() const noexcept { return load<Expr*>(); }
    // A name or the bytes of a Text are kept as the first byte's address
    // in the payload's low 48 bits (see packed_pointer.hpp) and a 32-bit
    // length split between `small_` (low half) and the payload's top 16
    // bits (high half, zero below 64 KiB). Names are views into a source,
    // whose offsets are 32-bit; a Text is a literal of one.
    void set_view(const void* data, std::size_t size) noexcept {
        assert(size <= UINT32_MAX);
        const auto address = reinterpret_cast<std::uintptr_t>(data);
        assert((address & ~packed_address_mask) == 0);
        store(address | std::uintptr_t{size >> 16} << packed_address_bits);
        small_ = static_cast<std::uint16_t>(size);
    }
    const void* view_data() const noexcept {
        return reinterpret_cast<const void*>(load<std::uintptr_t>() & packed_address_mask);
    }
    std::size_t view_size() const noexcept {
        return small_ | (load<std::uintptr_t>() >> packed_address_bits) << 16;
    }
    void set_chars(std::string_view name) noexcept { set_view(name.data(), name.size()); }
    // A copy of the bytes of a Text made on the heap; a Text holds it.
    void set_text_copy(std::span<const std::uint8_t> bytes);
    // Frees what the node owns, children included, and leaves it Empty.
    void release() noexcept;

    // The span and the payload are 4-byte aligned, so that a node is 20
    // bytes and an operand holding one fills 32. The payload: Int, Float:
    // the value; Symbol, LocalSymbol, Text: the first byte and the high
    // half of the length; NumericLabelRef: the label number;
    // Unary, Binary, HighWord, LowByte: the child block; Query: its texts.
    std::uint32_t payload_[2] = {0, 0};
    ExprKind kind_ = ExprKind::Empty;
    std::uint8_t op_ = 0;  // UnaryOp, BinaryOp, QueryKind or Direction
    // Symbol, LocalSymbol, Text: the low half of the length; Query: the
    // QueryArg in the low byte, 1 in the high byte for a query without a
    // word.
    std::uint16_t small_ = 0;
};

// A node stays small: statements and operands hold millions of them.
static_assert(sizeof(Expr) == 20 && alignof(Expr) == 4);

// A deep copy of a tree: views stay views, owned texts are copied.
Expr clone_expr(const Expr& expr);

} // namespace asm_core
