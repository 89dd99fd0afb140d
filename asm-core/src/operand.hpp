#pragma once

// One parsed instruction operand: its syntactic shape (register, addressing
// form, register list, immediate ...), the expression trees it holds and its
// byte span in the source. The parser decides only the shape; the encoders
// check which shapes an instruction allows and evaluate the expressions.
// Names are views into the source text.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/expr.hpp"
#include "asm-core/src/tagged_payload.hpp"

namespace asm_core {

// The numbering is the operand's kind byte.
enum class OperandKind : std::uint8_t {
    DataRegister = 0,
    AddressRegister = 1,
    StackPointer = 2,
    Indirect = 3,
    PostIncrement = 4,
    PreDecrement = 5,
    Displacement = 6,
    Indexed = 7,
    BaseSuppressedIndexed = 8,
    MemoryIndirect = 9,
    MemoryIndirectPreIndexed = 10,
    PcDisplacement = 11,
    PcIndexed = 12,
    AbsoluteShort = 13,
    Absolute = 14,
    Immediate = 15,
    RawFpuImmediate = 16,
    FpRegister = 17,
    SpecialRegister = 18,
    FpControlList = 19,
    RegisterList = 20,
    FpRegisterList = 21,
    DataRegisterPair = 22,
    FpRegisterPair = 23,
    IndirectPair = 24,
    Empty = 25,
    MacShift = 26,
    AbsoluteLong = 27,
};

inline constexpr std::size_t operand_kind_count = 28;

enum class IndexKind : std::uint8_t {
    Data = 0,
    Address = 1,
    Unresolved = 2,  // neither a register nor a known alias (perhaps one defined later)
};

// The index part of an indexed operand.
struct IndexRegister {
    IndexKind kind = IndexKind::Data;
    std::uint8_t reg = 0;                    // 0 for an unresolved name and placeholders
    m68k::OpSize size = m68k::OpSize::Word;  // Word when none is written
    std::uint8_t scale = 1;                  // 1 when none is written
    Box<Expr> scale_expr;   // a scale written as an expression other than a literal
    std::string_view name;  // as written, without its size suffix
    ExprSpan span;
};

// Register numbers are 0..7.
struct DataRegisterOperand {
    static constexpr OperandKind kind = OperandKind::DataRegister;
    std::uint8_t reg = 0;
};
struct AddressRegisterOperand {
    static constexpr OperandKind kind = OperandKind::AddressRegister;
    std::uint8_t reg = 0;
};
struct StackPointerOperand {
    static constexpr OperandKind kind = OperandKind::StackPointer;
};
struct IndirectOperand {
    static constexpr OperandKind kind = OperandKind::Indirect;
    std::uint8_t reg = 0;
};
struct PostIncrementOperand {
    static constexpr OperandKind kind = OperandKind::PostIncrement;
    std::uint8_t reg = 0;
};
struct PreDecrementOperand {
    static constexpr OperandKind kind = OperandKind::PreDecrement;
    std::uint8_t reg = 0;
};
// The base register and the written displacement size are the operand's
// `base_reg` and `written_size`: the expression fills the payload.
struct DisplacementOperand {
    static constexpr OperandKind kind = OperandKind::Displacement;
    Expr disp;
};
struct IndexedOperand {
    static constexpr OperandKind kind = OperandKind::Indexed;
    std::uint8_t reg = 0;
    std::optional<m68k::OpSize> disp_size;
    Expr disp;
    IndexRegister index;
};
struct BaseSuppressedIndexedOperand {
    static constexpr OperandKind kind = OperandKind::BaseSuppressedIndexed;
    std::optional<std::uint8_t> base_field;  // register field to encode for the suppressed base
    Expr disp;
    IndexRegister index;
};
// The fields of both memory-indirect forms.
struct MemoryIndirectFields {
    std::optional<m68k::OpSize> bd_size;
    bool pc_base = false;
    std::optional<std::uint8_t> base;
    Expr bd;
    Expr od;
    std::optional<IndexRegister> index;
};
struct MemoryIndirectOperand : MemoryIndirectFields {
    static constexpr OperandKind kind = OperandKind::MemoryIndirect;
};
struct MemoryIndirectPreIndexedOperand : MemoryIndirectFields {
    static constexpr OperandKind kind = OperandKind::MemoryIndirectPreIndexed;
};
struct PcDisplacementOperand {
    static constexpr OperandKind kind = OperandKind::PcDisplacement;
    Expr disp;
};
struct PcIndexedOperand {
    static constexpr OperandKind kind = OperandKind::PcIndexed;
    std::optional<m68k::OpSize> disp_size;
    Expr disp;
    IndexRegister index;
};
struct AbsoluteShortOperand {
    static constexpr OperandKind kind = OperandKind::AbsoluteShort;
    Expr addr;
};
// A long size written on the address is the operand's `written_size`
// (see Operand::long_written): the expression fills the payload.
struct AbsoluteOperand {
    static constexpr OperandKind kind = OperandKind::Absolute;
    Expr addr;
};
struct ImmediateOperand {
    static constexpr OperandKind kind = OperandKind::Immediate;
    Expr value;
};
struct RawFpuImmediateOperand {
    static constexpr OperandKind kind = OperandKind::RawFpuImmediate;
    std::uint8_t byte_count = 0;  // 0, 4, 8 or 12
    // Three 32-bit words, each as its four bytes most significant first;
    // unused words are zero.
    std::array<std::array<std::uint8_t, 4>, 3> words{};
};
struct FpRegisterOperand {
    static constexpr OperandKind kind = OperandKind::FpRegister;
    std::uint8_t reg = 0;
};
struct SpecialRegisterOperand {
    static constexpr OperandKind kind = OperandKind::SpecialRegister;
    std::string_view name;  // as written
};
struct FpControlListOperand {
    static constexpr OperandKind kind = OperandKind::FpControlList;
    std::uint8_t mask = 0;  // FPCR 4, FPSR 2, FPIAR 1
};
struct RegisterListOperand {
    static constexpr OperandKind kind = OperandKind::RegisterList;
    std::uint16_t mask = 0;  // D0 bit 0 .. D7 bit 7, A0 bit 8 .. A7 bit 15
};
struct FpRegisterListOperand {
    static constexpr OperandKind kind = OperandKind::FpRegisterList;
    std::uint8_t mask = 0;  // FP0 bit 7 .. FP7 bit 0
};
struct DataRegisterPairOperand {
    static constexpr OperandKind kind = OperandKind::DataRegisterPair;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};
struct FpRegisterPairOperand {
    static constexpr OperandKind kind = OperandKind::FpRegisterPair;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};
struct IndirectPairOperand {
    static constexpr OperandKind kind = OperandKind::IndirectPair;
    bool first_is_address = false;
    std::uint8_t first = 0;
    bool second_is_address = false;
    std::uint8_t second = 0;
};
struct EmptyOperand {
    static constexpr OperandKind kind = OperandKind::Empty;
};
struct MacShiftOperand {
    static constexpr OperandKind kind = OperandKind::MacShift;
    bool left = false;  // "<<"
};
struct AbsoluteLongOperand {
    static constexpr OperandKind kind = OperandKind::AbsoluteLong;
    Expr addr;
};

// The indexed and memory-indirect forms are rare and large: they are boxed.
using OperandPayload = std::variant<
    DataRegisterOperand, AddressRegisterOperand, StackPointerOperand, IndirectOperand,
    PostIncrementOperand, PreDecrementOperand, DisplacementOperand, Box<IndexedOperand>,
    Box<BaseSuppressedIndexedOperand>, Box<MemoryIndirectOperand>,
    Box<MemoryIndirectPreIndexedOperand>, PcDisplacementOperand, Box<PcIndexedOperand>,
    AbsoluteShortOperand, AbsoluteOperand, ImmediateOperand, RawFpuImmediateOperand,
    FpRegisterOperand, SpecialRegisterOperand, FpControlListOperand, RegisterListOperand,
    FpRegisterListOperand, DataRegisterPairOperand, FpRegisterPairOperand, IndirectPairOperand,
    EmptyOperand, MacShiftOperand, AbsoluteLongOperand>;

static_assert(std::variant_size_v<OperandPayload> == operand_kind_count);
static_assert(kinds_follow_indices<OperandPayload>());

// The payload holds at most 24 bytes in place, so the variant's kind byte
// leaves three spare bytes before the span; the payload is declared
// [[no_unique_address]] so that the fields below may sit in them. They hold
// the small fields of the two common forms whose expression fills the
// payload by itself.
struct Operand {
    [[no_unique_address]] OperandPayload payload;
    std::uint8_t base_reg = 0;  // Displacement: the base address register
    // Displacement: the size written on the displacement. Absolute: Long
    // when a long size was written, otherwise none.
    std::optional<m68k::OpSize> written_size;
    ExprSpan span;  // first token's start to the last token's end

    OperandKind kind() const noexcept { return static_cast<OperandKind>(payload.index()); }
    // Absolute: a long size was written.
    bool long_written() const noexcept { return written_size == m68k::OpSize::Long; }

    Operand() = default;

    template <typename Payload>
    static Operand make(Payload payload, ExprSpan span) {
        return Operand(std::move(payload), span, 0, std::nullopt);
    }
    static Operand displacement(std::uint8_t reg, std::optional<m68k::OpSize> size, Expr disp,
                                ExprSpan span) {
        return Operand(DisplacementOperand{std::move(disp)}, span, reg, size);
    }
    static Operand absolute(bool force_long, Expr addr, ExprSpan span) {
        return Operand(AbsoluteOperand{std::move(addr)}, span, 0,
                       force_long ? std::optional(m68k::OpSize::Long) : std::nullopt);
    }

private:
    // The payload is built in place: a variant made elsewhere would be moved
    // in, since an overlapping member cannot take a returned value directly.
    template <typename Payload>
    Operand(Payload held, ExprSpan at, std::uint8_t reg, std::optional<m68k::OpSize> size)
        : payload(std::in_place_index<static_cast<std::size_t>(Payload::kind)>,
                  in_place_argument(std::move(held))),
          base_reg(reg),
          written_size(size),
          span(at) {}

    // The payload itself where the variant holds it in place, else its box.
    template <typename Payload>
    static decltype(auto) in_place_argument(Payload&& held) {
        constexpr std::size_t index = static_cast<std::size_t>(Payload::kind);
        if constexpr (std::is_same_v<std::variant_alternative_t<index, OperandPayload>, Payload>) {
            return std::move(held);
        } else {
            return std::make_unique<Payload>(std::move(held));
        }
    }
};

// Instructions hold millions of operands: the common forms stay in place
// and the record small (40 bytes; the variant alone is 32).
static_assert(sizeof(IndexRegister) <= 40);
static_assert(sizeof(Operand) <= 40);

// The payload of kind `Payload::kind`, or null for another kind.
template <typename Payload>
const Payload* operand_payload(const Operand& operand) noexcept {
    return get_tagged<Payload>(operand.payload);
}
template <typename Payload>
Payload* operand_payload(Operand& operand) noexcept {
    return get_tagged<Payload>(operand.payload);
}

// Whether the encoding of an operand reads no symbol and no location:
// registers, register addressing forms and numbers. Pass 1 may make the
// bytes of an instruction with only these final and give its operands back.
bool has_fixed_form(const Operand& operand) noexcept;

// The operands of one instruction in a single block of exactly their count:
// a statement holds a pointer and the count instead of a vector's three
// words and its spare capacity. Blocks come from a shared pool, so they
// cost no allocator header, and the list's spare tail bytes can hold its
// owner's small fields. Empty lists allocate nothing.
//
// Pass 1 gives back the operands of a top-level instruction whose bytes it
// made final (see settled_encodings.hpp) when nothing reads them again. The
// lists of top-level statements whose operands have such fixed forms are
// carved apart from all others, so that giving them back frees whole chunks.
class OperandList {
public:
    OperandList() noexcept = default;
    // Moves the operands out of `from` (left with moved-from operands);
    // `top_level` when they belong to a statement of the source's own list.
    explicit OperandList(std::span<Operand> from, bool top_level = false);
    OperandList(std::vector<Operand>&& from) : OperandList(std::span<Operand>(from)) {}
    // `count` operands made where the list keeps them, the i-th by
    // `make(slot, i)`, which constructs it at `slot`: operands read straight
    // from their text need no row of records to be moved from. `early` when
    // they all have fixed forms (see `has_fixed_form`) and belong to a
    // statement of the source's own list, as the constructor above decides.
    template <typename Make>
    static OperandList made_in_place(std::size_t count, bool early, Make make) {
        OperandList list;
        if (count == 0) {
            return list;
        }
        Operand* const items = list.take_room(count, early);
        for (std::size_t index = 0; index < count; ++index) {
            make(items + index, index);
        }
        list.items_ = items;
        list.count_ = static_cast<std::uint32_t>(count);
        return list;
    }
    OperandList(OperandList&& other) noexcept
        : items_(other.items_), count_(other.count_), chunk_slot_(other.chunk_slot_) {
        other.items_ = nullptr;
        other.count_ = 0;
    }
    OperandList& operator=(OperandList&& other) noexcept;
    OperandList(const OperandList&) = delete;
    OperandList& operator=(const OperandList&) = delete;
    // Most lists of a long source were given back or hold nothing by the
    // time they are destroyed: those cost no call.
    ~OperandList() {
        if (items_ != nullptr) {
            release();
        }
    }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    Operand* data() noexcept { return items_; }
    const Operand* data() const noexcept { return items_; }
    Operand* begin() noexcept { return items_; }
    Operand* end() noexcept { return items_ + count_; }
    const Operand* begin() const noexcept { return items_; }
    const Operand* end() const noexcept { return items_ + count_; }
    Operand& operator[](std::size_t index) noexcept { return items_[index]; }
    const Operand& operator[](std::size_t index) const noexcept { return items_[index]; }
    const Operand& front() const noexcept { return items_[0]; }
    const Operand& back() const noexcept { return items_[count_ - 1]; }

private:
    void release() noexcept;
    // Room for `count` operands (count > 0) in the lane `early` names; sets
    // the chunk handle only.
    Operand* take_room(std::size_t count, bool early);

    Operand* items_ = nullptr;  // null when empty
    std::uint32_t count_ = 0;
    std::uint8_t chunk_slot_ = 0;  // the pool's handle for the block
};

} // namespace asm_core
