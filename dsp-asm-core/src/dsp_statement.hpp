#pragma once

// One parsed line of a DSP56000 source: its label and what it does (nothing
// more, an assembler directive, or an instruction with its operand groups).
// Statements own their names and expressions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dsp-asm-core/src/dsp_expr.hpp"

namespace dsp_asm_core {

enum class DspMemorySpace : std::uint8_t {
    P = 0,
    X = 1,
    Y = 2,
    L = 3,
};

// A forced address or immediate size: < or << is Short, > is Long.
enum class DspForce : std::uint8_t {
    Auto = 0,
    Short = 1,
    Long = 2,
};

enum class DspAddressMode : std::uint8_t {
    Absolute = 0,      // an expression
    Indirect = 1,      // (Rn)
    PreDecrement = 2,  // -(Rn)
    PostIncrement = 3,   // (Rn)+
    PostDecrement = 4,   // (Rn)-
    PostIncrementN = 5,  // (Rn)+Nn
    PostDecrementN = 6,  // (Rn)-Nn
    Indexed = 7,         // (Rn+Nn)
};

// An absolute address, or an address-register mode with its register number
// n (0-7); the offset register of the N modes is Nn with the same n.
struct DspAddress {
    DspAddressMode mode = DspAddressMode::Absolute;
    std::uint8_t reg = 0;  // register modes only
    DspExpr value;         // Absolute only

    static DspAddress absolute(DspExpr value) {
        return {DspAddressMode::Absolute, 0, std::move(value)};
    }
    static DspAddress register_mode(DspAddressMode mode, std::uint8_t reg) {
        return {mode, reg, DspExpr()};
    }

    friend bool operator==(const DspAddress&, const DspAddress&) = default;
};

struct DspOperand {
    // A word that is a register name, as written.
    struct Register {
        std::string name;
        friend bool operator==(const Register&, const Register&) = default;
    };
    // #value, #<value, #<<value, #>value.
    struct Immediate {
        DspForce force = DspForce::Auto;
        DspExpr value;
        friend bool operator==(const Immediate&, const Immediate&) = default;
    };
    // [force]space:[force]address, [force]effective-address, force expression.
    struct Memory {
        std::optional<DspMemorySpace> space;
        DspForce force = DspForce::Auto;
        DspAddress address;
        friend bool operator==(const Memory&, const Memory&) = default;
    };
    // Any other expression: a label, a number, a word that is no register.
    struct Expression {
        DspExpr value;
        friend bool operator==(const Expression&, const Expression&) = default;
    };

    // Numbered 0 to 3 in this order.
    std::variant<Register, Immediate, Memory, Expression> form;

    friend bool operator==(const DspOperand&, const DspOperand&) = default;
};

struct DspDirective {
    // label equ value; label = value; equ name, value.
    struct Equ {
        DspExpr value;
        friend bool operator==(const Equ&, const Equ&) = default;
    };
    // org [space:]address[, [space:]load]. Words are always placed at the
    // first address; a load address is kept only to say it is ignored.
    struct Org {
        DspMemorySpace space = DspMemorySpace::P;
        DspExpr address;
        std::optional<DspMemorySpace> load_space;  // as written; none takes `space`
        DspExpr load;                              // empty when none is written
        friend bool operator==(const Org&, const Org&) = default;
    };
    struct Dc {
        std::optional<DspMemorySpace> space;
        std::vector<DspExpr> values;  // at least one
        friend bool operator==(const Dc&, const Dc&) = default;
    };
    struct Ds {
        std::optional<DspMemorySpace> space;
        DspExpr count;
        friend bool operator==(const Ds&, const Ds&) = default;
    };
    struct Dsm {
        std::optional<DspMemorySpace> space;
        DspExpr size;
        friend bool operator==(const Dsm&, const Dsm&) = default;
    };
    // bsc [space:]count[,value]; the value is Num 0 when omitted.
    struct Bsc {
        std::optional<DspMemorySpace> space;
        DspExpr count;
        DspExpr value;
        friend bool operator==(const Bsc&, const Bsc&) = default;
    };
    struct Align {
        DspExpr boundary;
        friend bool operator==(const Align&, const Align&) = default;
    };
    // rsset value; rsreset [value].
    struct RsSet {
        std::optional<DspExpr> value;
        friend bool operator==(const RsSet&, const RsSet&) = default;
    };
    // rs, rs.b, rs.w: the count (1 when none); rs.l: twice the count (2).
    struct Rs {
        DspExpr words;
        friend bool operator==(const Rs&, const Rs&) = default;
    };
    struct End {
        friend bool operator==(const End&, const End&) = default;
    };
    // A listing or control directive, accepted and ignored.
    struct Ignored {
        friend bool operator==(const Ignored&, const Ignored&) = default;
    };

    std::variant<Equ, Org, Dc, Ds, Dsm, Bsc, Align, RsSet, Rs, End, Ignored> form;

    friend bool operator==(const DspDirective&, const DspDirective&) = default;
};

struct DspStatement {
    // The line has a label and nothing else.
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Instruction {
        std::string mnemonic;  // ASCII letters lower-cased
        // Operands within a group were separated by commas, groups by white
        // space; no groups when the instruction has no operands.
        std::vector<std::vector<DspOperand>> groups;
        friend bool operator==(const Instruction&, const Instruction&) = default;
    };

    std::optional<std::string> label;  // as written
    std::variant<Empty, DspDirective, Instruction> body;
    std::uint32_t line = 0;  // the line of the statement's first token

    friend bool operator==(const DspStatement&, const DspStatement&) = default;
};

} // namespace dsp_asm_core
