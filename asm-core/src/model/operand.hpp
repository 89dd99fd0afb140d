#pragma once

// One parsed instruction operand: its syntactic shape (register, addressing
// form, register list, immediate ...), the expression trees it holds and its
// byte span in the source. The parser decides only the shape; the encoders
// check which shapes an instruction allows and evaluate the expressions.
// Names are views into the source text.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/util/block_pool.hpp"
#include "asm-core/src/util/tagged_payload.hpp"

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
    m68k::OpSize size = m68k::OpSize::Word;  // when none is written: Word, Long in GNU as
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
    SplitText name;  // as written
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
// Every payload is 4-byte aligned (see split_pointer.hpp).
using OperandPayload = std::variant<
    DataRegisterOperand, AddressRegisterOperand, StackPointerOperand, IndirectOperand,
    PostIncrementOperand, PreDecrementOperand, DisplacementOperand, SplitBox<IndexedOperand>,
    SplitBox<BaseSuppressedIndexedOperand>, SplitBox<MemoryIndirectOperand>,
    SplitBox<MemoryIndirectPreIndexedOperand>, PcDisplacementOperand, SplitBox<PcIndexedOperand>,
    AbsoluteShortOperand, AbsoluteOperand, ImmediateOperand, RawFpuImmediateOperand,
    FpRegisterOperand, SpecialRegisterOperand, FpControlListOperand, RegisterListOperand,
    FpRegisterListOperand, DataRegisterPairOperand, FpRegisterPairOperand, IndirectPairOperand,
    EmptyOperand, MacShiftOperand, AbsoluteLongOperand>;

static_assert(std::variant_size_v<OperandPayload> == operand_kind_count);
static_assert(kinds_follow_indices<OperandPayload>());

// The payload holds at most 20 bytes in place, 4-byte aligned, so the
// variant's kind byte leaves three spare bytes before the span; the payload
// is declared [[no_unique_address]] so that the fields below may sit in
// them. They hold the small fields of the two common forms whose expression
// fills the payload by itself.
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
            return SplitBox<Payload>(std::make_unique<Payload>(std::move(held)));
        }
    }
};

// Instructions hold millions of operands: the common forms stay in place
// and the record small (32 bytes; the variant alone is 24).
static_assert(sizeof(IndexRegister) <= 40);
static_assert(sizeof(Operand) == 32 && alignof(Operand) == 4);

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

// Whether the operand is an immediate or a displacement that is a bare
// name: pass 1 may also give back the operands of an instruction with such
// operands beside fixed forms, where the name is a constant equate.
bool has_named_form(const Operand& operand) noexcept;

// The lane of the operand list of a statement (`top_level` when it belongs
// to the source's own list): early release for fixed forms, named release
// for fixed forms with bare names among them, shared for any other.
block_pool::Lane operand_lane(std::span<const Operand> operands, bool top_level) noexcept;

// The operands of one instruction in a single block of exactly their count:
// a statement holds one word instead of a vector's three words and its
// spare capacity. The word keeps the block's address, the count, the pool's
// handle for the block and four bits that the list's owner may keep beside
// it (see `marks`). Blocks come from a shared pool, so they cost no
// allocator header. Empty lists allocate nothing.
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
    // from their text need no row of records to be moved from. In the lane
    // the constructor above would choose (see `operand_lane`); or Passing
    // for the one name of a branch word of the source's own list, which
    // the pass run while the source is parsed mostly takes out of the list
    // soon after (it moves the rest, see `move_to`).
    template <typename Make>
    static OperandList made_in_place(std::size_t count, block_pool::Lane lane, Make make) {
        OperandList list;
        if (count == 0) {
            return list;
        }
        Operand* const items = list.take_room(count, lane);
        for (std::size_t index = 0; index < count; ++index) {
            make(items + index, index);
        }
        return list;
    }
    // The marks move with the operands.
    OperandList(OperandList&& other) noexcept : bits_(other.bits_) {
        other.bits_ &= marks_mask;
    }
    // Replaces the operands; the marks stay with this list.
    OperandList& operator=(OperandList&& other) noexcept;
    OperandList(const OperandList&) = delete;
    OperandList& operator=(const OperandList&) = delete;
    // Most lists of a long source were given back or hold nothing by the
    // time they are destroyed: those cost no call.
    ~OperandList() {
        if ((bits_ & address_mask) != 0) {
            release();
        }
    }

    // Moves the operands to a block of `lane`; the marks stay.
    void move_to(block_pool::Lane lane);

    // Gives the operands back; the marks stay.
    void clear() noexcept {
        if (!empty()) {
            release();
        }
    }

    std::size_t size() const noexcept {
        const std::size_t count = bits_ >> count_shift;
        return count != counted_in_block ? count : counted_size();
    }
    // Whether the list holds exactly `count` operands, for a count below
    // `counted_in_block`: read from the word alone.
    bool holds(std::size_t count) const noexcept { return (bits_ >> count_shift) == count; }
    bool empty() const noexcept { return (bits_ & address_mask) == 0; }
    Operand* data() noexcept { return items(); }
    const Operand* data() const noexcept { return items(); }
    Operand* begin() noexcept { return items(); }
    Operand* end() noexcept { return items() + size(); }
    const Operand* begin() const noexcept { return items(); }
    const Operand* end() const noexcept { return items() + size(); }
    Operand& operator[](std::size_t index) noexcept { return items()[index]; }
    const Operand& operator[](std::size_t index) const noexcept { return items()[index]; }
    const Operand& front() const noexcept { return items()[0]; }
    const Operand& back() const noexcept { return items()[size() - 1]; }

    // Four bits the owner keeps in the list's word (0 to 15); they are not
    // the operands' and outlast giving them back.
    // Marks 0 to 2, and mark 3, read on their own.
    std::uint8_t low_marks() const noexcept { return static_cast<std::uint8_t>(bits_ & low_marks_mask); }
    std::uint8_t high_mark() const noexcept { return static_cast<std::uint8_t>(bits_ >> high_mark_shift & 1); }
    std::uint8_t marks() const noexcept {
        return static_cast<std::uint8_t>((bits_ & low_marks_mask) | (bits_ >> (high_mark_shift - 3) & 8));
    }
    void set_marks(std::uint8_t marks) noexcept {
        bits_ = (bits_ & ~marks_mask) | (marks & low_marks_mask) |
                (std::uint64_t{marks & 8u} << (high_mark_shift - 3));
    }

    // Lists of at least this many operands keep their count in the eight
    // bytes before the first operand, for the word has no room for it.
    static constexpr std::size_t counted_in_block = 0x7F;
    static constexpr std::size_t count_head = 8;

private:
    // The word: the block's address in bits 3 to 47 (blocks are 8-byte
    // aligned), three marks in bits 0 to 2, the pool's handle in bits 48 to
    // 55, the fourth mark in bit 56 and the count in bits 57 to 63.
    static constexpr std::uint64_t low_marks_mask = 0x7;
    static constexpr std::uint64_t address_mask = 0x0000'FFFF'FFFF'FFF8;
    static constexpr unsigned slot_shift = 48;
    static constexpr unsigned high_mark_shift = 56;
    static constexpr unsigned count_shift = 57;
    static constexpr std::uint64_t marks_mask = low_marks_mask | std::uint64_t{1} << high_mark_shift;

    Operand* items() const noexcept { return reinterpret_cast<Operand*>(bits_ & address_mask); }
    std::size_t counted_size() const noexcept {
        std::uint64_t count = 0;
        std::memcpy(&count, reinterpret_cast<const unsigned char*>(items()) - count_head, sizeof count);
        return static_cast<std::size_t>(count);
    }
    void release() noexcept;
    void release_counted() noexcept;
    // Room for `count` operands (count > 0) in `lane`; sets the word's
    // address, count and handle and keeps its marks.
    Operand* take_room(std::size_t count, block_pool::Lane lane) {
        static_assert(block_pool::block_alignment > low_marks_mask);
        if (count >= counted_in_block) [[unlikely]] {
            return take_counted_room(count, lane);
        }
        const block_pool::Block block = block_pool::allocate(count * sizeof(Operand), lane);
        bits_ = (bits_ & marks_mask) | reinterpret_cast<std::uintptr_t>(block.memory) |
                std::uint64_t{block.chunk_slot} << slot_shift | std::uint64_t{count} << count_shift;
        return static_cast<Operand*>(block.memory);
    }
    Operand* take_counted_room(std::size_t count, block_pool::Lane lane);

    std::uint64_t bits_ = 0;
};

static_assert(sizeof(OperandList) == 8);

// Whether the one name a top-level instruction of `mnemonic` is written
// with takes the Passing lane (see OperandList::made_in_place): a word that
// may be a branch, whose first letter is B.
constexpr bool passing_word(std::string_view mnemonic) noexcept {
    return !mnemonic.empty() && (mnemonic[0] == 'b' || mnemonic[0] == 'B');
}

} // namespace asm_core
