// What a ColdFire target refuses of an encoded instruction: the 680x0
// instructions it lacks, the instructions of ISA revisions and optional
// units it was not given, the sizes each class allows, and the addressing
// forms it does not have.

#include <array>
#include <string>

#include <fmt/format.h>

#include "680x0/src/decode/cpu_set.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/m68020_encoder.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

using m68k::InstructionClass;
using m68k::OpSize;

namespace {

// The CPU-set bit of a ColdFire revision: the revisions' bits follow CfA in
// the revisions' order.
constexpr m68k::CpuSetBit cpu_set_bit(ColdFireIsa isa) {
    // The addition works only while both enumerations list the revisions in the same order and
    // without gaps; the assertions below check this at compile time.
    return static_cast<m68k::CpuSetBit>(static_cast<unsigned>(m68k::CpuSetBit::CfA) +
                                        static_cast<unsigned>(isa));
}
static_assert(cpu_set_bit(ColdFireIsa::APlus) == m68k::CpuSetBit::CfAPlus &&
              cpu_set_bit(ColdFireIsa::B) == m68k::CpuSetBit::CfB &&
              cpu_set_bit(ColdFireIsa::C) == m68k::CpuSetBit::CfC);

// Classes that take the long size on each ColdFire revision; size_allowed reads the list in its
// default case. Classes whose rule depends on the revision, or that allow something else, have
// their own case there. The declared length has to match the entries: too large a number would
// compile and add value-initialised entries that name an unintended class.
constexpr std::array<InstructionClass, 18> long_only_classes{
    InstructionClass::Movem, InstructionClass::Add,  InstructionClass::Adda,
    InstructionClass::Addi,  InstructionClass::Addq, InstructionClass::Addx,
    InstructionClass::Sub,   InstructionClass::Suba, InstructionClass::Subi,
    InstructionClass::Subq,  InstructionClass::Subx, InstructionClass::And,
    InstructionClass::Andi,  InstructionClass::Or,   InstructionClass::Ori,
    InstructionClass::Eor,   InstructionClass::Eori, InstructionClass::Not,
};

template <std::size_t N>
bool class_in(const std::array<InstructionClass, N>& list, InstructionClass value) {
    for (InstructionClass entry : list) {
        if (entry == value) {
            return true;
        }
    }
    return false;
}

// The ColdFire revisions that have an instruction.
constexpr m68k::CpuSet coldfire_part(m68k::CpuSet cpus) {
    // A result with no bits set means that no ColdFire revision has the instruction, which the
    // main check tests first.
    return m68k::CpuSet{static_cast<std::uint16_t>(cpus.bits & m68k::cpu_sets::coldfire.bits)};
}

// The CPUs of the instruction a statement wrote: its row's, or its class's
// where the size makes it another class than the row's (DIVS.L).
m68k::CpuSet statement_cpus(const m68k::InstructionForm& row, InstructionClass value) {
    return row.value == value ? m68k::form_cpus(row) : m68k::lookup_class_cpus(value);
}

// The ColdFire revisions of a class that is not on every revision, joined
// as "ISA_b or ISA_c".
std::string isa_revision_text(m68k::CpuSet cpus) {
    constexpr std::array<std::string_view, 4> names{"a", "aplus", "b", "c"};
    std::string text;
    for (unsigned revision = 0; revision < names.size(); ++revision) {
        // The names are indexed from bit 6, so that has to stay the position of the ISA_A bit. A
        // set with bits 8 and 9 gives revisions 2 and 3, and the text "ISA_b or ISA_c".
        if (((cpus.bits >> (6 + revision)) & 1u) == 0) {
            continue;
        }
        if (!text.empty()) {
            text += " or ";
        }
        text += "ISA_";
        text += names[revision];
    }
    return text;
}

// The revision rule: none when every revision has the instruction or none
// at all (that is the rule above).
bool revision_lacks(m68k::CpuSet cpus, ColdFireIsa isa) {
    // For an instruction found on ISA_B and ISA_C only, the result is true with ISA_A or ISA_A+
    // selected and false with the other two.
    const m68k::CpuSet coldfire = coldfire_part(cpus);
    return coldfire.bits != 0 && coldfire != m68k::cpu_sets::coldfire &&
           !cpus.contains(cpu_set_bit(isa));
}

// The divide words, which need the divide unit: DIVS and DIVU (and their
// long size), DIVSL, DIVUL, REMS and REMU.
bool is_divide(const m68k::InstructionForm& form) {
    return form.value == InstructionClass::Divs || form.value == InstructionClass::Divu ||
           long_divide_form(form);
}

// The default stands for long, which holds because the caller asks only for byte, word or long.
std::string_view size_name(OpSize size) {
    switch (size) {
    case OpSize::Byte: return "Byte";
    case OpSize::Word: return "Word";
    default: return "Long";
    }
}

// Expects the class worked out from the mnemonic and the size together, so DIVS.L arrives as the
// long class and isn't judged by the word-only rule for Divs. The caller passes only byte, word
// and long, which is why a test such as "not byte" is enough to mean word or long.
bool size_allowed(InstructionClass value, OpSize size, ColdFireIsa isa) {
    const bool isa_a = isa == ColdFireIsa::A || isa == ColdFireIsa::APlus;
    switch (value) {
    case InstructionClass::Neg:
    case InstructionClass::Negx:
    case InstructionClass::Lsl:
    case InstructionClass::Lsr:
    case InstructionClass::Asl:
    case InstructionClass::Asr: return size == OpSize::Long;
    // The long forms are their own class: these are the 16-bit multiply and
    // divide, which ColdFire has in Word size.
    case InstructionClass::Mulu:
    case InstructionClass::Muls:
    case InstructionClass::Divu:
    case InstructionClass::Divs: return size == OpSize::Word;
    case InstructionClass::Link: return size == OpSize::Word;
    case InstructionClass::Cmp:
    // On ISA_A and ISA_A+ compares are long only; the later revisions take the other sizes too, so
    // CMP.W passes on ISA_B and is refused on ISA_A.
    case InstructionClass::Cmpi: return !isa_a || size == OpSize::Long;
    // The later revisions add the word size but not byte, unlike CMP just above.
    case InstructionClass::Cmpa: return isa_a ? size == OpSize::Long : size != OpSize::Byte;
    case InstructionClass::MoveSignExtend:
    case InstructionClass::MoveZeroExtend: return size != OpSize::Long;
    // A class that has no case and is not in the list passes with each size, so a newly added
    // class is unrestricted until it gets a rule here.
    default: return !class_in(long_only_classes, value) || size == OpSize::Long;
    }
}

// The pointer refers into the operand itself, so it must not outlive it. Null means that the
// operand has neither of the two indexed forms and that the index rules don't apply.
const IndexRegister* operand_index(const Operand& operand) {
    if (const auto* indexed = operand_payload<IndexedOperand>(operand)) {
        return &indexed->index;
    }
    if (const auto* pc_indexed = operand_payload<PcIndexedOperand>(operand)) {
        return &pc_indexed->index;
    }
    return nullptr;
}

// The severity is not fixed here: ByCategory leaves it to the category, so each caller's choice of
// category decides how the message is treated.
void report_coldfire_rule(Diagnostics& sink, WarningCategory category, std::string_view file,
               ExprSpan span, std::string message) {
    report(sink, ReportLevel::ByCategory, category, {file, span.start, span.end},
           std::move(message));
}

// The rules are independent tests and not a chain, so one operand can get several messages, for
// example for a word-sized index and for its scale. The class is needed for the last two rules,
// which hold for MOVEM and Scc alone.
void check_coldfire_operand(const Operand& operand, InstructionClass value, ColdFireIsa isa,
                            Diagnostics& sink, std::string_view file) {
    const OperandKind kind = operand.kind();
    if (kind == OperandKind::MemoryIndirect || kind == OperandKind::MemoryIndirectPreIndexed) {
        report_coldfire_rule(sink, WarningCategory::EaMode, file, operand.span,
                  "memory-indirect addressing is not available on ColdFire");
    }
    if (const IndexRegister* index = operand_index(operand)) {
        if (index->size != OpSize::Long) {
            report_coldfire_rule(sink, WarningCategory::EaMode, file, index->span,
                      "ColdFire index register must be .L (Xn.W not supported)");
        }
        if (isa == ColdFireIsa::A || isa == ColdFireIsa::APlus) {
            if (index->scale >= 2) {
                report_coldfire_rule(
                    sink, WarningCategory::EaMode, file, index->span,
                    fmt::format("ColdFire ISA_{} does not support index scale >1 (scale "
                                "factor {} unsupported)",
                                isa == ColdFireIsa::A ? "A" : "APLUS", index->scale));
            }
        } else if (index->scale > 4) {
            report_coldfire_rule(sink, WarningCategory::EaMode, file, index->span,
                      fmt::format("ColdFire index scale must be 1, 2, or 4 (got {})",
                                  index->scale));
        }
    }
    if (value == InstructionClass::Movem &&
        (kind == OperandKind::PostIncrement || kind == OperandKind::PreDecrement)) {
        report_coldfire_rule(sink, WarningCategory::EaMode, file, operand.span,
                  "ColdFire MOVEM does not allow (An)+ or -(An)");
    }
    if (value == InstructionClass::Scc && kind != OperandKind::DataRegister) {
        report_coldfire_rule(sink, WarningCategory::EaMode, file, operand.span,
                  "ColdFire Scc requires a data-register destination");
    }
}

} // namespace

// Looks the mnemonic up again from the statement, then checks availability, size and operands in
// that order. It only reports; neither the statement nor the output is changed.
void check_coldfire_restrictions(const InstructionStatement& statement, const PassSettings& settings,
                                 Diagnostics& sink, std::string_view file) {
    const MnemonicRow word = find_mnemonic_row(statement.mnemonic);
    const std::optional<InstructionClass> found = classify_row(word.found, statement.size);
    // A mnemonic without a class is passed over in silence. The row pointer is dereferenced
    // further down, after this test.
    if (!found) {
        return;
    }
    const InstructionClass value = *found;
    const m68k::InstructionForm& row = *word.found.form;
    const m68k::CpuSet cpus = statement_cpus(row, value);
    const UpperName upper = upper_name_32(statement.mnemonic);
    // The view points into `upper`, so that object has to live as long as `name` is used in the
    // messages.
    const std::string_view name = upper.view();
    const PassSettings& options = settings;
    const ColdFireIsa isa = options.cf_isa;
    const ExprSpan whole{statement.start, statement.end};
    auto unit_message = [&](std::string_view unit) {
        report_coldfire_rule(sink, WarningCategory::CpuAvailability, file, whole,
                  fmt::format("'{}' requires the ColdFire {} module (--cf-{})", name, unit, unit));
    };

    // The branches form one chain, so a statement gets at most one availability message, and the
    // earlier test wins: a missing revision is reported before a missing unit.
    if (coldfire_part(cpus).bits == 0) {
        report_coldfire_rule(sink, WarningCategory::CpuAvailability, file, whole,
                  fmt::format("'{}' is not available on ColdFire", name));
    } else if (value == InstructionClass::MoveUsp) {
        // The unit flags are read by position: 0 is div, 1 is mac, 2 is emac and 3 is usp. MoveUsp
        // comes before the revision test, so its unit alone decides.
        if (options.cf_units[3] == 0) {
            unit_message("usp");
        }
    } else if (revision_lacks(cpus, isa)) {
        report_coldfire_rule(
            sink, WarningCategory::CpuAvailability, file, whole,
            fmt::format("'{}' requires ColdFire {}", name, isa_revision_text(cpus)));
    } else if (value == InstructionClass::Mac || value == InstructionClass::Msac ||
               value == InstructionClass::Movclr) {
        // Either of the two units is enough for MAC and MSAC, so the message appears only when
        // both flags are 0.
        if (options.cf_units[1] == 0 && options.cf_units[2] == 0) {
            unit_message("mac");
        }
    } else if (value == InstructionClass::Maac) {
        if (options.cf_units[2] == 0) {
            unit_message("emac");
        }
    } else if (word.found.fused_letter == 0 && is_divide(row)) {
        if (options.cf_units[0] == 0) {
            report_coldfire_rule(sink, WarningCategory::CpuAvailability, file, whole,
                      fmt::format("'{}' requires the ColdFire div module (--cf-div)", name));
        }
    }

    // Separate from the chain above, so a statement can get a size message as well as an
    // availability message. A statement without a size has nothing to check.
    if (statement.size && (*statement.size == OpSize::Byte || *statement.size == OpSize::Word ||
                           *statement.size == OpSize::Long)) {
        if (!size_allowed(value, *statement.size, isa)) {
            report_coldfire_rule(sink, WarningCategory::NonstandardSize, file, whole,
                      fmt::format("size {} is not valid for '{}' on ColdFire",
                                  size_name(*statement.size), name));
        }
    }
    for (const Operand& operand : statement.operands) {
        check_coldfire_operand(operand, value, isa, sink, file);
    }
}

} // namespace asm_core
