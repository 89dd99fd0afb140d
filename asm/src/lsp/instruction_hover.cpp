#include "asm/src/lsp/instruction_hover.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"

namespace asm_tool::lsp {
namespace {

// The effects row lists X, N, Z, V and C: '-' not affected, '*' set by the
// result, '0', '1', or 'U' undefined.
struct InstructionDoc {
    std::string_view description;
    std::string_view effects;
    std::string_view note;
};

constexpr std::string_view kNoEffect = "Does not affect condition codes.";
constexpr std::string_view kBcdNote =
    "Z cleared if result is non-zero, unchanged if zero; X and C set per result; N and V are undefined.";
constexpr std::string_view kExtendNote =
    "Z cleared if result is non-zero, unchanged if zero; X, N, V and C set per result.";
constexpr std::string_view kLogicNote = "N and Z set per result; V and C cleared to 0; X unchanged.";
constexpr std::string_view kBitNote = "Z set if the tested bit was zero; other flags unchanged.";

enum InstructionEntry : std::uint8_t {
    kAbcd, kAdd, kAdda, kAddx, kAnd, kAsl, kBcc, kBchg, kBclr, kBra, kBset, kBtst, kCas, kChk, kClr,
    kCmp, kCmpa, kDbcc, kDiv, kEor, kExg, kExt, kIllegal, kLea, kLink, kLsl, kMove, kMovec, kMovem,
    kMovep, kMoves, kMul, kNbcd, kNeg, kNegx, kNop, kNot, kOr, kPea, kReset, kRol, kRoxl, kRts, kRte,
    kRtr, kSbcd, kScc, kStop, kSub, kSuba, kSubx, kSwap, kTas, kTrap, kTst, kInstructionEntryCount,
};

constexpr InstructionDoc kInstructionDocs[] = {
    {"Add packed BCD operands with extend", "*-*-*", kBcdNote},
    {"Add source operand to destination operand", "*****",
     "All condition codes set according to addition result."},
    {"Add to address register", "-----", kNoEffect},
    {"Add source operand and extend bit to destination operand", "*****", kExtendNote},
    {"Bitwise logical AND", "-**00", kLogicNote},
    {"Arithmetic shift left or right", "*****",
     "X and C get the last bit shifted out (C cleared, X unchanged for a zero count); V set if the "
     "sign bit changes during the shift; N and Z set per result."},
    {"Conditional branch (tests condition codes)", "-----",
     "Tests CCR flags; does not modify condition codes."},
    {"Test a bit and change it", "--*--", kBitNote},
    {"Test a bit and clear it", "--*--", kBitNote},
    {"Branch, jump or call a subroutine unconditionally", "-----", kNoEffect},
    {"Test a bit and set it", "--*--", kBitNote},
    {"Test a bit", "--*--", "Z set if the tested bit is zero; other flags unchanged."},
    {"Compare and swap with operand (68020+)", "-****",
     "N, Z, V, C set per the comparison; X unchanged."},
    {"Check register against bounds", "-*UUU",
     "N set if register < 0; Z, V, C undefined; traps if register > upper bound."},
    {"Clear destination operand to zero", "-0100",
     "Z flag set to 1; N, V, C cleared to 0; X unchanged."},
    {"Compare destination with source (computes dst - src)", "-****",
     "N, Z, V, C set per subtraction; X unchanged."},
    {"Compare address register with source (computes An - src)", "-****",
     "N, Z, V, C set per the 32-bit subtraction (a word source is sign-extended); X unchanged."},
    {"Test condition, decrement data register, and branch until condition or -1", "-----", kNoEffect},
    {"Divide destination by source (signed or unsigned)", "-***0",
     "N and Z set per quotient; V set on overflow (operands unchanged); C cleared to 0; X unchanged."},
    {"Bitwise exclusive OR", "-**00", kLogicNote},
    {"Exchange two registers", "-----", kNoEffect},
    {"Sign-extend a data register", "-**00", kLogicNote},
    {"Take the illegal instruction exception", "-----",
     "Does not affect condition codes (traps through the illegal instruction vector)."},
    {"Load effective address into address register", "-----", kNoEffect},
    {"Link or unlink a stack frame", "-----", kNoEffect},
    {"Logical shift left or right", "***0*",
     "X and C get the last bit shifted out (C cleared, X unchanged for a zero count); N and Z set "
     "per result; V cleared to 0."},
    {"Move data from source to destination", "-**00",
     "N and Z set according to value; V and C cleared to 0; X unchanged."},
    {"Move to or from a control register (68010+, privileged)", "-----", kNoEffect},
    {"Move multiple registers to or from memory", "-----", kNoEffect},
    {"Move data to or from alternate bytes of peripheral memory", "-----", kNoEffect},
    {"Move to or from an alternate address space (68010+, privileged)", "-----", kNoEffect},
    {"Multiply destination by source (signed or unsigned)", "-***0",
     "N and Z set per result; V set on overflow (32-bit operands only); C cleared to 0; X unchanged."},
    {"Negate packed BCD operand with extend", "*-*-*", kBcdNote},
    {"Negate destination operand (two's complement)", "*****",
     "X and C set if non-zero; N, Z, V set per result."},
    {"Negate destination operand with extend", "*****", kExtendNote},
    {"No operation", "-----", kNoEffect},
    {"Bitwise logical complement (one's complement)", "-**00", kLogicNote},
    {"Bitwise inclusive OR", "-**00", kLogicNote},
    {"Push effective address onto the stack", "-----", kNoEffect},
    {"Assert the reset line to external devices (privileged)", "-----", kNoEffect},
    {"Rotate left or right without extend", "-**0*",
     "C gets the last bit rotated out (cleared for a zero count); N and Z set per result; V cleared "
     "to 0; X unchanged."},
    {"Rotate left or right through the extend bit", "***0*",
     "X and C get the last bit rotated out (C set to X for a zero count); N and Z set per result; V "
     "cleared to 0."},
    {"Return from subroutine (RTD also releases stacked parameters)", "-----", kNoEffect},
    {"Return from exception (restores SR and PC from stack)", "*****",
     "All condition codes restored from stack status register."},
    {"Return and restore condition codes from the stack", "*****",
     "All condition codes restored from the stacked word; the system byte is unchanged."},
    {"Subtract packed BCD operands with extend", "*-*-*", kBcdNote},
    {"Set byte to $FF if condition true, else $00", "-----",
     "Tests CCR flags; does not modify condition codes."},
    {"Load immediate into status register and suspend execution (privileged)", "*****",
     "Condition codes set according to immediate operand loaded into SR."},
    {"Subtract source operand from destination operand", "*****",
     "All condition codes set according to subtraction result."},
    {"Subtract from address register", "-----", kNoEffect},
    {"Subtract source operand and extend bit from destination operand", "*****", kExtendNote},
    {"Swap the 16-bit halves of a data register", "-**00",
     "N set from bit 31 and Z from the whole 32-bit result; V and C cleared to 0; X unchanged."},
    {"Test and set operand (atomic RMW)", "-**00",
     "N and Z set from the byte before bit 7 is set; V and C cleared to 0; X unchanged."},
    {"Trigger software trap exception", "-----", "Does not affect condition codes (TRAPV traps if V=1)."},
    {"Test operand against zero", "-**00", "N and Z set per operand; V and C cleared to 0; X unchanged."},
};
static_assert(std::size(kInstructionDocs) == kInstructionEntryCount);

struct InstructionKey {
    std::string_view mnemonic;
    InstructionEntry entry;
};

// In byte order, for a binary search.
constexpr InstructionKey kInstructionKeys[] = {
    {"ABCD", kAbcd},   {"ADD", kAdd},     {"ADDA", kAdda},   {"ADDI", kAdd},    {"ADDQ", kAdd},
    {"ADDX", kAddx},   {"AND", kAnd},     {"ANDI", kAnd},    {"ASL", kAsl},     {"ASR", kAsl},
    {"BCC", kBcc},     {"BCHG", kBchg},   {"BCLR", kBclr},   {"BCS", kBcc},     {"BEQ", kBcc},
    {"BGE", kBcc},     {"BGT", kBcc},     {"BHI", kBcc},     {"BLE", kBcc},     {"BLS", kBcc},
    {"BLT", kBcc},     {"BMI", kBcc},     {"BNE", kBcc},     {"BPL", kBcc},     {"BRA", kBra},
    {"BSET", kBset},   {"BSR", kBra},     {"BTST", kBtst},   {"BVC", kBcc},     {"BVS", kBcc},
    {"CAS", kCas},     {"CAS2", kCas},    {"CHK", kChk},     {"CLR", kClr},     {"CMP", kCmp},
    {"CMPA", kCmpa},   {"CMPI", kCmp},    {"CMPM", kCmp},    {"DBCC", kDbcc},   {"DBCS", kDbcc},
    {"DBEQ", kDbcc},   {"DBF", kDbcc},    {"DBGE", kDbcc},   {"DBGT", kDbcc},   {"DBLE", kDbcc},
    {"DBLT", kDbcc},   {"DBMI", kDbcc},   {"DBNE", kDbcc},   {"DBPL", kDbcc},   {"DBRA", kDbcc},
    {"DIVS", kDiv},    {"DIVU", kDiv},    {"EOR", kEor},     {"EORI", kEor},    {"EXG", kExg},
    {"EXT", kExt},     {"EXTB", kExt},    {"ILLEGAL", kIllegal}, {"JMP", kBra}, {"JSR", kBra},
    {"LEA", kLea},     {"LINK", kLink},   {"LSL", kLsl},     {"LSR", kLsl},     {"MOVE", kMove},
    {"MOVEA", kLea},   {"MOVEC", kMovec}, {"MOVEM", kMovem}, {"MOVEP", kMovep}, {"MOVEQ", kMove},
    {"MOVES", kMoves}, {"MULS", kMul},    {"MULU", kMul},    {"NBCD", kNbcd},   {"NEG", kNeg},
    {"NEGX", kNegx},   {"NOP", kNop},     {"NOT", kNot},     {"OR", kOr},       {"ORI", kOr},
    {"PEA", kPea},     {"RESET", kReset}, {"ROL", kRol},     {"ROR", kRol},     {"ROXL", kRoxl},
    {"ROXR", kRoxl},   {"RTD", kRts},     {"RTE", kRte},     {"RTR", kRtr},     {"RTS", kRts},
    {"SBCD", kSbcd},   {"SCC", kScc},     {"SCS", kScc},     {"SEQ", kScc},     {"SF", kScc},
    {"SGE", kScc},     {"SGT", kScc},     {"SLE", kScc},     {"SLT", kScc},     {"SMI", kScc},
    {"SNE", kScc},     {"SPL", kScc},     {"ST", kScc},      {"STOP", kStop},   {"SUB", kSub},
    {"SUBA", kSuba},   {"SUBI", kSub},    {"SUBQ", kSub},    {"SUBX", kSubx},   {"SWAP", kSwap},
    {"TAS", kTas},     {"TRAP", kTrap},   {"TRAPV", kTrap},  {"TST", kTst},     {"UNLK", kLink},
};
static_assert(std::size(kInstructionKeys) == 115);
static_assert(std::ranges::is_sorted(kInstructionKeys, {}, &InstructionKey::mnemonic));

struct CycleEstimate {
    std::string_view mnemonic;
    std::string_view text;
};

constexpr std::string_view kQuickEstimate = "68000: 4 cycles | 68020/030: 2 cycles | 68040/060: 1 cycle";
constexpr std::string_view kAluEstimate = "68000: 4–8 cycles | 68020/030: 2–4 cycles | 68040/060: 1 cycle";
constexpr std::string_view kCallEstimate =
    "68000: 18 cycles | 68020/030: 10 cycles | 68040/060: 2–4 cycles";
constexpr std::string_view kMulEstimate =
    "68000: 38–70 cycles | 68020/030: 20–28 cycles | 68040/060: 2–4 cycles";
constexpr std::string_view kDivEstimate =
    "68000: 108–158 cycles | 68020/030: 40–90 cycles | 68040/060: 12–20 cycles";
constexpr std::string_view kControlEstimate = "68010: 10–12 cycles | 68020/030: 6–12 cycles";
constexpr std::string_view kCasEstimate = "68020/030: 12–24 cycles | 68040/060: 4–10 cycles";
constexpr std::string_view kDefaultEstimate = "68000: 4–8 cycles | 68020/030: 2–4 cycles";

constexpr CycleEstimate kCycleEstimates[] = {
    {"ADD", kAluEstimate},
    {"BRA", "68000: 10 cycles | 68020/030: 6 cycles | 68040/060: 1–3 cycles"},
    {"BSR", kCallEstimate},
    {"CAS", kCasEstimate},
    {"CAS2", kCasEstimate},
    {"CLR", kAluEstimate},
    {"CMP", kQuickEstimate},
    {"DIVS", kDivEstimate},
    {"DIVU", kDivEstimate},
    {"ILLEGAL", "68000: 34 cycles | 68020/030: 25 cycles"},
    {"JSR", kCallEstimate},
    {"LEA", kAluEstimate},
    {"MOVE", "68000: 4–12 cycles | 68020/030: 2–6 cycles | 68040/060: 1 cycle"},
    {"MOVEC", kControlEstimate},
    {"MOVEQ", kQuickEstimate},
    {"MOVES", kControlEstimate},
    {"MULS", kMulEstimate},
    {"MULU", kMulEstimate},
    {"NEG", kAluEstimate},
    {"NOP", kQuickEstimate},
    {"NOT", kAluEstimate},
    {"PEA", kAluEstimate},
    {"RESET", "68000: 132 cycles | 68020/030: 518 cycles"},
    {"RTS", "68000: 16 cycles | 68020/030: 10 cycles | 68040/060: 2–4 cycles"},
    {"STOP", "68000: 4 cycles | 68020/030: 8 cycles"},
    {"SUB", kAluEstimate},
    {"TST", kQuickEstimate},
};
static_assert(std::ranges::is_sorted(kCycleEstimates, {}, &CycleEstimate::mnemonic));

std::string_view cycle_estimate(std::string_view mnemonic) {
    const auto found = std::ranges::lower_bound(kCycleEstimates, mnemonic, {}, &CycleEstimate::mnemonic);
    if (found != std::end(kCycleEstimates) && found->mnemonic == mnemonic) return found->text;
    return kDefaultEstimate;
}

struct AssembledCost {
    std::vector<std::uint32_t> cycles;  // six values, 68000 to 68060
    std::int64_t pairing = 0;
};

constexpr m68k::CpuKind kCardCpus[] = {m68k::CpuKind::M68000, m68k::CpuKind::M68010,
                                       m68k::CpuKind::M68020, m68k::CpuKind::M68030,
                                       m68k::CpuKind::M68040, m68k::CpuKind::M68060};

// The costs of the hovered line from a listing of the document, when its
// text stands on exactly one line and matches exactly one row with cycles.
std::optional<AssembledCost> assembled_cost(std::uint32_t line_number, const Document& document,
                                            const LspServer& server) {
    const auto line = document.line_text(line_number);
    if (!line) return std::nullopt;
    const std::string_view wanted = trim_blanks(*line);
    if (wanted.empty()) return std::nullopt;
    std::size_t same_lines = 0;
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count && same_lines < 2; ++i) {
        if (trim_blanks(*document.line_text(i)) == wanted) ++same_lines;
    }
    if (same_lines != 1) return std::nullopt;

    const std::optional<std::string> path = uri_to_path(document.uri());
    const std::string file_name = path ? *path : document.uri();
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = asm_core::detect_dialect(document.text());
    options.listing_cpus.assign(std::begin(kCardCpus), std::end(kCardCpus));
    options.want_listing = true;
    if (path) {
        if (const std::size_t slash = path->rfind('/'); slash != std::string::npos) {
            options.include_dirs.push_back(path->substr(0, slash == 0 ? 1 : slash));
        }
    }
    const auto assembled = asm_core::assemble_source(document.text(), file_name, options, *server.fs);
    if (!assembled || !assembled->listing_report) return std::nullopt;

    const asm_core::ListingLine* match = nullptr;
    for (const asm_core::ListingLine& row : assembled->listing_report->lines) {
        if (row.cycles_per_cpu.empty() || trim_blanks(row.line) != wanted) continue;
        if (match != nullptr) return std::nullopt;
        match = &row;
    }
    if (match == nullptr) return std::nullopt;
    AssembledCost cost{match->cycles_per_cpu, match->pairing.value_or(0)};
    cost.cycles.resize(std::size(kCardCpus), cost.cycles.back());
    return cost;
}

}  // namespace

std::optional<std::string> instruction_hover(std::string_view word, std::uint32_t line_number,
                                             const Document& document, const LspServer& server) {
    const std::string form = keyword_form(word);
    const std::string_view mnemonic = keyword_base(form);
    const auto key = std::ranges::lower_bound(kInstructionKeys, mnemonic, {}, &InstructionKey::mnemonic);
    if (key == std::end(kInstructionKeys) || key->mnemonic != mnemonic) return std::nullopt;
    const InstructionDoc& doc = kInstructionDocs[key->entry];

    std::string card = fmt::format("### `{}` — 68000 Instruction\n{}\n\n", mnemonic, doc.description);
    if (const auto cost = assembled_cost(line_number, document, server)) {
        card += "**Cycle Cost by CPU Variant (assembled):**\n\n";
        card += "| 68000 | 68010 | 68020 | 68030 | 68040 | 68060 |\n";
        card += "|:---:|:---:|:---:|:---:|:---:|:---:|\n|";
        for (const std::uint32_t cycles : cost->cycles) card += fmt::format(" {} |", cycles);
        card += "\n\n";
        if (cost->pairing != 0) {
            card += fmt::format("*(68000 bus-pairing saving: {} cycles)*\n\n", cost->pairing);
        }
    } else {
        card += fmt::format("**Estimated Base Cycles:** {}\n\n", cycle_estimate(mnemonic));
    }
    card += "**Condition Code Register (CCR) Effects:**\n\n";
    card += "| X | N | Z | V | C |\n";
    card += "|:---:|:---:|:---:|:---:|:---:|\n";
    card += fmt::format("| {} | {} | {} | {} | {} |\n\n", doc.effects[0], doc.effects[1],
                        doc.effects[2], doc.effects[3], doc.effects[4]);
    card += fmt::format("{}\n", doc.note);
    return card;
}

}  // namespace asm_tool::lsp
