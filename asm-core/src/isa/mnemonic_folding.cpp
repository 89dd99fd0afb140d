#include "asm-core/src/isa/mnemonic_folding.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/model/mnemonic_key.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

struct FoldRow {
    std::string_view form;
    std::string_view base;
    OpSize size;
};

// Sorted by form. The size-letter forms give their letter's size; the MOVEQ
// spellings give Long; a branch with S gives Single and with L gives Word
// (the word displacement, not a long one); the J forms give Single.
constexpr std::array<FoldRow, 180> fold_rows = {{
    {"ADDAL", "ADDA", OpSize::Long},
    {"ADDAW", "ADDA", OpSize::Word},
    {"ADDB", "ADD", OpSize::Byte},
    {"ADDIB", "ADDI", OpSize::Byte},
    {"ADDIL", "ADDI", OpSize::Long},
    {"ADDIW", "ADDI", OpSize::Word},
    {"ADDL", "ADD", OpSize::Long},
    {"ADDQB", "ADDQ", OpSize::Byte},
    {"ADDQL", "ADDQ", OpSize::Long},
    {"ADDQW", "ADDQ", OpSize::Word},
    {"ADDW", "ADD", OpSize::Word},
    {"ANDB", "AND", OpSize::Byte},
    {"ANDIB", "ANDI", OpSize::Byte},
    {"ANDIL", "ANDI", OpSize::Long},
    {"ANDIW", "ANDI", OpSize::Word},
    {"ANDL", "AND", OpSize::Long},
    {"ANDW", "AND", OpSize::Word},
    {"ASLB", "ASL", OpSize::Byte},
    {"ASLL", "ASL", OpSize::Long},
    {"ASLW", "ASL", OpSize::Word},
    {"ASRB", "ASR", OpSize::Byte},
    {"ASRL", "ASR", OpSize::Long},
    {"ASRW", "ASR", OpSize::Word},
    {"BCCL", "BCC", OpSize::Word},
    {"BCCS", "BCC", OpSize::Single},
    {"BCHGB", "BCHG", OpSize::Byte},
    {"BCHGL", "BCHG", OpSize::Long},
    {"BCLRB", "BCLR", OpSize::Byte},
    {"BCLRL", "BCLR", OpSize::Long},
    {"BCSL", "BCS", OpSize::Word},
    {"BCSS", "BCS", OpSize::Single},
    {"BEQL", "BEQ", OpSize::Word},
    {"BEQS", "BEQ", OpSize::Single},
    {"BGEL", "BGE", OpSize::Word},
    {"BGES", "BGE", OpSize::Single},
    {"BGTL", "BGT", OpSize::Word},
    {"BGTS", "BGT", OpSize::Single},
    {"BHIL", "BHI", OpSize::Word},
    {"BHIS", "BHI", OpSize::Single},
    {"BHSL", "BHS", OpSize::Word},
    {"BHSS", "BHS", OpSize::Single},
    {"BLEL", "BLE", OpSize::Word},
    {"BLES", "BLE", OpSize::Single},
    {"BLOL", "BLO", OpSize::Word},
    {"BLOS", "BLO", OpSize::Single},
    {"BLSL", "BLS", OpSize::Word},
    {"BLSS", "BLS", OpSize::Single},
    {"BLTL", "BLT", OpSize::Word},
    {"BLTS", "BLT", OpSize::Single},
    {"BMIL", "BMI", OpSize::Word},
    {"BMIS", "BMI", OpSize::Single},
    {"BNEL", "BNE", OpSize::Word},
    {"BNES", "BNE", OpSize::Single},
    {"BPLL", "BPL", OpSize::Word},
    {"BPLS", "BPL", OpSize::Single},
    {"BRAL", "BRA", OpSize::Word},
    {"BRAS", "BRA", OpSize::Single},
    {"BSETB", "BSET", OpSize::Byte},
    {"BSETL", "BSET", OpSize::Long},
    {"BSRL", "BSR", OpSize::Word},
    {"BSRS", "BSR", OpSize::Single},
    {"BTSTB", "BTST", OpSize::Byte},
    {"BTSTL", "BTST", OpSize::Long},
    {"BVCL", "BVC", OpSize::Word},
    {"BVCS", "BVC", OpSize::Single},
    {"BVSL", "BVS", OpSize::Word},
    {"BVSS", "BVS", OpSize::Single},
    {"CLRB", "CLR", OpSize::Byte},
    {"CLRL", "CLR", OpSize::Long},
    {"CLRW", "CLR", OpSize::Word},
    {"CMPAL", "CMPA", OpSize::Long},
    {"CMPAW", "CMPA", OpSize::Word},
    {"CMPB", "CMP", OpSize::Byte},
    {"CMPIB", "CMPI", OpSize::Byte},
    {"CMPIL", "CMPI", OpSize::Long},
    {"CMPIW", "CMPI", OpSize::Word},
    {"CMPL", "CMP", OpSize::Long},
    {"CMPW", "CMP", OpSize::Word},
    {"EORB", "EOR", OpSize::Byte},
    {"EORIB", "EORI", OpSize::Byte},
    {"EORIL", "EORI", OpSize::Long},
    {"EORIW", "EORI", OpSize::Word},
    {"EORL", "EOR", OpSize::Long},
    {"EORW", "EOR", OpSize::Word},
    {"EXTL", "EXT", OpSize::Long},
    {"EXTW", "EXT", OpSize::Word},
    {"JBCC", "BCC", OpSize::Single},
    {"JBCS", "BCS", OpSize::Single},
    {"JBEQ", "BEQ", OpSize::Single},
    {"JBGE", "BGE", OpSize::Single},
    {"JBGT", "BGT", OpSize::Single},
    {"JBHI", "BHI", OpSize::Single},
    {"JBHS", "BHS", OpSize::Single},
    {"JBLE", "BLE", OpSize::Single},
    {"JBLO", "BLO", OpSize::Single},
    {"JBLS", "BLS", OpSize::Single},
    {"JBLT", "BLT", OpSize::Single},
    {"JBMI", "BMI", OpSize::Single},
    {"JBNE", "BNE", OpSize::Single},
    {"JBPL", "BPL", OpSize::Single},
    {"JBRA", "BRA", OpSize::Single},
    {"JBSR", "BSR", OpSize::Single},
    {"JBVC", "BVC", OpSize::Single},
    {"JBVS", "BVS", OpSize::Single},
    {"JCC", "BCC", OpSize::Single},
    {"JCS", "BCS", OpSize::Single},
    {"JEQ", "BEQ", OpSize::Single},
    {"JGE", "BGE", OpSize::Single},
    {"JGT", "BGT", OpSize::Single},
    {"JHI", "BHI", OpSize::Single},
    {"JHS", "BHS", OpSize::Single},
    {"JLE", "BLE", OpSize::Single},
    {"JLO", "BLO", OpSize::Single},
    {"JLS", "BLS", OpSize::Single},
    {"JLT", "BLT", OpSize::Single},
    {"JMI", "BMI", OpSize::Single},
    {"JNE", "BNE", OpSize::Single},
    {"JPL", "BPL", OpSize::Single},
    {"JRA", "BRA", OpSize::Single},
    {"JVC", "BVC", OpSize::Single},
    {"JVS", "BVS", OpSize::Single},
    {"LEAL", "LEA", OpSize::Long},
    {"LSLB", "LSL", OpSize::Byte},
    {"LSLL", "LSL", OpSize::Long},
    {"LSLW", "LSL", OpSize::Word},
    {"LSRB", "LSR", OpSize::Byte},
    {"LSRL", "LSR", OpSize::Long},
    {"LSRW", "LSR", OpSize::Word},
    {"MOVE.Q", "MOVEQ", OpSize::Long},
    {"MOVEAL", "MOVEA", OpSize::Long},
    {"MOVEAW", "MOVEA", OpSize::Word},
    {"MOVEB", "MOVE", OpSize::Byte},
    {"MOVEL", "MOVE", OpSize::Long},
    {"MOVEML", "MOVEM", OpSize::Long},
    {"MOVEMW", "MOVEM", OpSize::Word},
    {"MOVEQL", "MOVEQ", OpSize::Long},
    {"MOVEW", "MOVE", OpSize::Word},
    {"MOVQ", "MOVEQ", OpSize::Long},
    {"NEGB", "NEG", OpSize::Byte},
    {"NEGL", "NEG", OpSize::Long},
    {"NEGW", "NEG", OpSize::Word},
    {"NEGXB", "NEGX", OpSize::Byte},
    {"NEGXL", "NEGX", OpSize::Long},
    {"NEGXW", "NEGX", OpSize::Word},
    {"NOTB", "NOT", OpSize::Byte},
    {"NOTL", "NOT", OpSize::Long},
    {"NOTW", "NOT", OpSize::Word},
    {"ORB", "OR", OpSize::Byte},
    {"ORIB", "ORI", OpSize::Byte},
    {"ORIL", "ORI", OpSize::Long},
    {"ORIW", "ORI", OpSize::Word},
    {"ORL", "OR", OpSize::Long},
    {"ORW", "OR", OpSize::Word},
    {"PEAL", "PEA", OpSize::Long},
    {"ROLB", "ROL", OpSize::Byte},
    {"ROLL", "ROL", OpSize::Long},
    {"ROLW", "ROL", OpSize::Word},
    {"RORB", "ROR", OpSize::Byte},
    {"RORL", "ROR", OpSize::Long},
    {"RORW", "ROR", OpSize::Word},
    {"ROXLB", "ROXL", OpSize::Byte},
    {"ROXLL", "ROXL", OpSize::Long},
    {"ROXLW", "ROXL", OpSize::Word},
    {"ROXRB", "ROXR", OpSize::Byte},
    {"ROXRL", "ROXR", OpSize::Long},
    {"ROXRW", "ROXR", OpSize::Word},
    {"SUBAL", "SUBA", OpSize::Long},
    {"SUBAW", "SUBA", OpSize::Word},
    {"SUBB", "SUB", OpSize::Byte},
    {"SUBIB", "SUBI", OpSize::Byte},
    {"SUBIL", "SUBI", OpSize::Long},
    {"SUBIW", "SUBI", OpSize::Word},
    {"SUBL", "SUB", OpSize::Long},
    {"SUBQB", "SUBQ", OpSize::Byte},
    {"SUBQL", "SUBQ", OpSize::Long},
    {"SUBQW", "SUBQ", OpSize::Word},
    {"SUBW", "SUB", OpSize::Word},
    {"TSTB", "TST", OpSize::Byte},
    {"TSTL", "TST", OpSize::Long},
    {"TSTW", "TST", OpSize::Word},
}};

constexpr bool fold_rows_sorted() {
    for (std::size_t i = 1; i < fold_rows.size(); ++i) {
        if (!(fold_rows[i - 1].form < fold_rows[i].form)) {
            return false;
        }
    }
    return true;
}
static_assert(fold_rows_sorted());

constexpr bool forms_three_to_six() {
    for (const FoldRow& row : fold_rows) {
        if (row.form.size() < 3 || row.form.size() > 6) {
            return false;
        }
    }
    return true;
}
static_assert(forms_three_to_six());

// The rows' forms as keys, in the rows' order (keys sort as spellings do).
constexpr auto fold_keys = table_keys(fold_rows, [](const FoldRow& row) { return row.form; });
static_assert(keys_ascend(fold_keys));
constexpr KeyFilter fold_filter{fold_keys};
static_assert(filter_passes_all(fold_filter, fold_keys));

} // namespace

std::optional<FoldedMnemonic> fold_suffixed_mnemonic(std::string_view upper) noexcept {
    if (upper.size() < 3 || upper.size() > 6) {
        return std::nullopt;
    }
    return fold_suffixed_key(mnemonic_key(upper));
}

std::optional<FoldedMnemonic> fold_suffixed_key(std::uint64_t upper_key) noexcept {
    // Every form has three to six bytes, so a key of any other length finds
    // no row; key 0 finds none either. Most words are no form at all.
    if (!fold_filter.may_hold(upper_key)) {
        return std::nullopt;
    }
    const std::optional<std::size_t> found = find_key(fold_keys, upper_key);
    if (!found) {
        return std::nullopt;
    }
    const FoldRow& row = fold_rows[*found];
    return FoldedMnemonic{row.base, row.size};
}

} // namespace asm_core
