#include "asm-core/src/isa/mnemonic_class.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;

struct ClassRow {
    std::string_view form;
    InstructionClass value;
};

// Every mnemonic spelling that has a class, sorted by spelling. MULU, MULS,
// DIVU and DIVS are listed with their word class; the long size moves them.
// FPU mnemonics, LPSTOP and the moves of SR, CCR and the MAC registers (all
// written MOVE) have no row of their own.
constexpr auto class_rows = [] {
    using enum InstructionClass;
    return std::to_array<ClassRow>({
    {"ABCD", Abcd}, {"ADD", Add}, {"ADDA", Adda}, {"ADDAL", Adda}, {"ADDAW", Adda}, {"ADDB", Add},
    {"ADDI", Addi}, {"ADDIB", Addi}, {"ADDIL", Addi}, {"ADDIW", Addi}, {"ADDL", Add},
    {"ADDQ", Addq}, {"ADDQB", Addq}, {"ADDQL", Addq}, {"ADDQW", Addq}, {"ADDW", Add},
    {"ADDX", Addx}, {"AND", And}, {"ANDB", And}, {"ANDI", Andi}, {"ANDIB", Andi}, {"ANDIL", Andi},
    {"ANDIW", Andi}, {"ANDL", And}, {"ANDW", And}, {"ASL", Asl}, {"ASLB", Asl}, {"ASLL", Asl},
    {"ASLW", Asl}, {"ASR", Asr}, {"ASRB", Asr}, {"ASRL", Asr}, {"ASRW", Asr}, {"BCC", Bcc},
    {"BCCL", Bcc}, {"BCCS", Bcc}, {"BCHG", Bchg}, {"BCHGB", Bchg}, {"BCHGL", Bchg},
    {"BCLR", Bclr}, {"BCLRB", Bclr}, {"BCLRL", Bclr}, {"BCS", Bcc}, {"BCSL", Bcc}, {"BCSS", Bcc},
    {"BEQ", Bcc}, {"BEQL", Bcc}, {"BEQS", Bcc}, {"BF", Bcc}, {"BFCHG", Bfchg}, {"BFCLR", Bfclr},
    {"BFEXTS", Bfexts}, {"BFEXTU", Bfextu}, {"BFFFO", Bfffo}, {"BFINS", Bfins}, {"BFSET", Bfset},
    {"BFTST", Bftst}, {"BGE", Bcc}, {"BGEL", Bcc}, {"BGES", Bcc}, {"BGT", Bcc}, {"BGTL", Bcc},
    {"BGTS", Bcc}, {"BHI", Bcc}, {"BHIL", Bcc}, {"BHIS", Bcc}, {"BHS", Bcc}, {"BHSL", Bcc},
    {"BHSS", Bcc}, {"BITREV", Bitrev}, {"BKPT", Bkpt}, {"BLE", Bcc}, {"BLEL", Bcc}, {"BLES", Bcc},
    {"BLO", Bcc}, {"BLOL", Bcc}, {"BLOS", Bcc}, {"BLS", Bcc}, {"BLSL", Bcc}, {"BLSS", Bcc},
    {"BLT", Bcc}, {"BLTL", Bcc}, {"BLTS", Bcc}, {"BMI", Bcc}, {"BMIL", Bcc}, {"BMIS", Bcc},
    {"BNE", Bcc}, {"BNEL", Bcc}, {"BNES", Bcc}, {"BNS", Bcc}, {"BNZ", Bcc}, {"BPL", Bcc}, {"BPLL", Bcc},
    {"BPLS", Bcc}, {"BRA", Bra}, {"BRAL", Bra}, {"BRAS", Bra}, {"BS", Bcc}, {"BSE", Bcc},
    {"BSET", Bset}, {"BSETB", Bset},
    {"BSETL", Bset}, {"BSR", Bsr}, {"BSRL", Bsr}, {"BSRS", Bsr}, {"BT", Bcc}, {"BTST", Btst},
    {"BTSTB", Btst}, {"BTSTL", Btst}, {"BVC", Bcc}, {"BVCL", Bcc}, {"BVCS", Bcc}, {"BVS", Bcc},
    {"BVSL", Bcc}, {"BVSS", Bcc}, {"BYTEREV", Byterev}, {"BZ", Bcc}, {"BZE", Bcc},
    {"CALLM", Callm}, {"CAS", Cas}, {"CAS2", Cas2}, {"CHK", Chk}, {"CHK2", Cmp2},
    {"CINV", CinvCpush}, {"CINVA", CinvCpush}, {"CINVL", CinvCpush}, {"CINVP", CinvCpush},
    {"CLR", Clr}, {"CLRB", Clr}, {"CLRL", Clr}, {"CLRW", Clr}, {"CMP", Cmp}, {"CMP2", Cmp2},
    {"CMPA", Cmpa}, {"CMPAL", Cmpa}, {"CMPAW", Cmpa}, {"CMPB", Cmp}, {"CMPI", Cmpi},
    {"CMPIB", Cmpi}, {"CMPIL", Cmpi}, {"CMPIW", Cmpi}, {"CMPL", Cmp}, {"CMPM", Cmpm},
    {"CMPW", Cmp}, {"CPUSH", CinvCpush}, {"CPUSHA", CinvCpush}, {"CPUSHL", CinvCpush},
    {"CPUSHP", CinvCpush}, {"DBCC", Dbcc}, {"DBCS", Dbcc}, {"DBEQ", Dbcc}, {"DBF", Dbcc},
    {"DBGE", Dbcc}, {"DBGT", Dbcc}, {"DBHI", Dbcc}, {"DBHS", Dbcc}, {"DBLE", Dbcc}, {"DBLO", Dbcc}, {"DBLS", Dbcc},
    {"DBLT", Dbcc}, {"DBMI", Dbcc}, {"DBNE", Dbcc}, {"DBNZ", Dbcc}, {"DBPL", Dbcc}, {"DBRA", Dbcc}, {"DBT", Dbcc},
    {"DBVC", Dbcc}, {"DBVS", Dbcc}, {"DBZ", Dbcc}, {"DBZE", Dbcc}, {"DIVS", Divs},
    {"DIVSL", MulDivLong}, {"DIVU", Divu},
    {"DIVUL", MulDivLong}, {"EOR", Eor}, {"EORB", Eor}, {"EORI", Eori}, {"EORIB", Eori},
    {"EORIL", Eori}, {"EORIW", Eori}, {"EORL", Eor}, {"EORW", Eor}, {"EXG", Exg}, {"EXT", Ext},
    {"EXTB", Ext}, {"EXTL", Ext}, {"EXTW", Ext}, {"FF1", Ff1}, {"HALT", Halt},
    {"ILLEGAL", Illegal}, {"INTOUCH", Intouch}, {"JBCC", Bcc}, {"JBCS", Bcc}, {"JBEQ", Bcc},
    {"JBGE", Bcc}, {"JBGT", Bcc}, {"JBHI", Bcc}, {"JBHS", Bcc}, {"JBLE", Bcc}, {"JBLO", Bcc},
    {"JBLS", Bcc}, {"JBLT", Bcc}, {"JBMI", Bcc}, {"JBNE", Bcc}, {"JBPL", Bcc}, {"JBRA", Bra},
    {"JBSR", Bsr}, {"JBVC", Bcc}, {"JBVS", Bcc}, {"JCC", Bcc}, {"JCS", Bcc}, {"JEQ", Bcc},
    {"JGE", Bcc}, {"JGT", Bcc}, {"JHI", Bcc}, {"JHS", Bcc}, {"JLE", Bcc}, {"JLO", Bcc},
    {"JLS", Bcc}, {"JLT", Bcc}, {"JMI", Bcc}, {"JMP", Jmp}, {"JNE", Bcc}, {"JPL", Bcc},
    {"JRA", Bra}, {"JSR", Jsr}, {"JVC", Bcc}, {"JVS", Bcc}, {"LEA", Lea}, {"LEAL", Lea},
    {"LINK", Link}, {"LSL", Lsl}, {"LSLB", Lsl}, {"LSLL", Lsl}, {"LSLW", Lsl}, {"LSR", Lsr},
    {"LSRB", Lsr}, {"LSRL", Lsr}, {"LSRW", Lsr}, {"MAAC", Maac}, {"MAC", Mac}, {"MOV3Q", Mov3q},
    {"MOVCLR", Movclr}, {"MOVE", Move}, {"MOVE.Q", Moveq}, {"MOVE16", Move16}, {"MOVEA", Movea},
    {"MOVEAL", Movea}, {"MOVEAW", Movea}, {"MOVEB", Move}, {"MOVEC", Movec}, {"MOVEL", Move},
    {"MOVEM", Movem}, {"MOVEML", Movem}, {"MOVEMW", Movem}, {"MOVEP", Movep}, {"MOVEQ", Moveq},
    {"MOVEQL", Moveq}, {"MOVES", Moves}, {"MOVEUSP", MoveUsp}, {"MOVEW", Move}, {"MOVQ", Moveq},
    {"MSAC", Msac}, {"MULS", Muls}, {"MULU", Mulu}, {"MVS", MoveSignExtend},
    {"MVZ", MoveZeroExtend}, {"NBCD", Nbcd}, {"NEG", Neg}, {"NEGB", Neg}, {"NEGL", Neg},
    {"NEGW", Neg}, {"NEGX", Negx}, {"NEGXB", Negx}, {"NEGXL", Negx}, {"NEGXW", Negx},
    {"NOP", Nop}, {"NOT", Not}, {"NOTB", Not}, {"NOTL", Not}, {"NOTW", Not}, {"OR", Or},
    {"ORB", Or}, {"ORI", Ori}, {"ORIB", Ori}, {"ORIL", Ori}, {"ORIW", Ori}, {"ORL", Or},
    {"ORW", Or}, {"PACK", Pack}, {"PEA", Pea}, {"PEAL", Pea}, {"PFLUSH", PflushPtest},
    {"PFLUSHA", PflushPtest}, {"PFLUSHAN", Pflushn}, {"PFLUSHN", Pflushn},
    {"PFLUSHR", PflushPtest}, {"PLOAD", Pmmu030}, {"PLOADR", Pmmu030}, {"PLOADW", Pmmu030},
    {"PLPAR", Plpa}, {"PLPAW", Plpa}, {"PMOVE", Pmmu030}, {"PMOVEFD", Pmmu030},
    {"PTEST", PflushPtest}, {"PTESTR", PflushPtest}, {"PTESTW", PflushPtest}, {"PULSE", Pulse},
    {"PVALID", Pmmu030}, {"REMS", MulDivLong}, {"REMU", MulDivLong}, {"RESET", Reset}, {"ROL", Rol}, {"ROLB", Rol}, {"ROLL", Rol},
    {"ROLW", Rol}, {"ROR", Ror}, {"RORB", Ror}, {"RORL", Ror}, {"RORW", Ror}, {"ROXL", Roxl},
    {"ROXLB", Roxl}, {"ROXLL", Roxl}, {"ROXLW", Roxl}, {"ROXR", Roxr}, {"ROXRB", Roxr},
    {"ROXRL", Roxr}, {"ROXRW", Roxr}, {"RTD", Rtd}, {"RTE", Rte}, {"RTM", Rtm}, {"RTR", Rtr},
    {"RTS", Rts}, {"SATS", Sats}, {"SBCD", Sbcd}, {"SCC", Scc}, {"SCS", Scc}, {"SEQ", Scc},
    {"SF", Scc}, {"SGE", Scc}, {"SGT", Scc}, {"SHI", Scc}, {"SHS", Scc}, {"SLE", Scc}, {"SLO", Scc}, {"SLS", Scc},
    {"SLT", Scc}, {"SMI", Scc}, {"SNE", Scc}, {"SPL", Scc}, {"ST", Scc}, {"STLDSR", Stldsr},
    {"STOP", Stop}, {"SUB", Sub}, {"SUBA", Suba}, {"SUBAL", Suba}, {"SUBAW", Suba}, {"SUBB", Sub},
    {"SUBI", Subi}, {"SUBIB", Subi}, {"SUBIL", Subi}, {"SUBIW", Subi}, {"SUBL", Sub},
    {"SUBQ", Subq}, {"SUBQB", Subq}, {"SUBQL", Subq}, {"SUBQW", Subq}, {"SUBW", Sub},
    {"SUBX", Subx}, {"SVC", Scc}, {"SVS", Scc}, {"SWAP", Swap}, {"TAS", Tas}, {"TPF", Tpf},
    {"TPF.L", Tpf}, {"TPF.W", Tpf}, {"TRAP", Trap}, {"TRAPV", Trapv}, {"TST", Tst}, {"TSTB", Tst},
    {"TSTL", Tst}, {"TSTW", Tst}, {"UNLK", Unlk}, {"UNPK", Unpk}, {"WDDATA", Wddata},
    {"WDEBUG", Wdebug},
    });
}();

static_assert(class_rows.size() == 386);

constexpr bool class_rows_sorted() {
    for (std::size_t i = 1; i < class_rows.size(); ++i) {
        if (!(class_rows[i - 1].form < class_rows[i].form)) {
            return false;
        }
    }
    return true;
}
static_assert(class_rows_sorted());

// The rows' spellings as keys, in the rows' order (keys sort as spellings do).
constexpr auto class_keys = table_keys(class_rows, [](const ClassRow& row) { return row.form; });
static_assert(keys_ascend(class_keys));

// The rows whose spelling begins with each letter A..Z, [first, end): the
// search of a word looks only among the rows of its first letter.
struct LetterRows {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
};

constexpr auto class_letter_rows = [] {
    std::array<LetterRows, 26> rows{};
    for (std::size_t i = 0; i < class_rows.size(); ++i) {
        LetterRows& letter = rows[static_cast<std::size_t>(class_rows[i].form[0] - 'A')];
        if (letter.end == 0) {
            letter.first = static_cast<std::uint16_t>(i);
        }
        letter.end = static_cast<std::uint16_t>(i + 1);
    }
    return rows;
}();

constexpr bool class_rows_begin_with_letters() {
    for (const ClassRow& row : class_rows) {
        if (row.form.empty() || row.form[0] < 'A' || row.form[0] > 'Z') {
            return false;
        }
    }
    return true;
}
static_assert(class_rows_begin_with_letters());

// The row of a key among the rows of its first letter; none for a key of no
// row (key 0 included).
std::optional<std::size_t> find_class_row(std::uint64_t key) noexcept {
    const auto letter = static_cast<std::size_t>(key >> 56) - std::size_t{'A'};
    if (letter >= class_letter_rows.size()) {
        return std::nullopt;
    }
    std::size_t low = class_letter_rows[letter].first;
    std::size_t high = class_letter_rows[letter].end;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (class_keys[middle] < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == class_letter_rows[letter].end || class_keys[low] != key) {
        return std::nullopt;
    }
    return low;
}

// The sixteen condition names in the order of their codes 0..15, with the
// HS and LO aliases after them.
constexpr std::array<std::string_view, 16> condition_names = {
    "T", "F", "HI", "LS", "CC", "CS", "NE", "EQ", "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE",
};

std::optional<std::uint8_t> condition_of(std::string_view name) {
    if (name == "HS") {
        return 4;
    }
    if (name == "LO") {
        return 5;
    }
    for (std::size_t code = 2; code < condition_names.size(); ++code) {
        if (condition_names[code] == name) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return std::nullopt;
}

bool is_trapcc_form(std::string_view upper) {
    if ((upper.size() != 5 && upper.size() != 6) || !upper.starts_with("TRAP")) {
        return false;
    }
    std::string_view rest = upper.substr(4);
    return rest == "T" || rest == "F" || condition_of(rest).has_value();
}

struct ConditionSpelling {
    std::string_view prefix;
    std::string_view suffix;
};

// The seven spellings of a condition cc: Bcc, BccS, BccL, JBcc, Jcc, Scc, DBcc.
constexpr std::array<ConditionSpelling, 7> condition_spellings = {{
    {"B", ""}, {"B", "S"}, {"B", "L"}, {"JB", ""}, {"J", ""}, {"S", ""}, {"DB", ""},
}};

struct FixedCondition {
    std::string_view form;
    std::uint8_t code;
};

constexpr std::array<FixedCondition, 16> fixed_conditions = {{
    {"BT", 0}, {"ST", 0}, {"DBT", 0}, {"BF", 1}, {"SF", 1}, {"DBF", 1}, {"DBRA", 1},
    {"BNZ", 6}, {"BNS", 6}, {"DBNZ", 6}, {"BZ", 7}, {"BZE", 7}, {"BS", 7}, {"BSE", 7},
    {"DBZ", 7}, {"DBZE", 7},
}};

// The fixed forms as keys, in their order: every branch the lowering
// records is looked up here, so numbers are compared rather than texts.
constexpr auto fixed_condition_keys =
    table_keys(fixed_conditions, [](const FixedCondition& row) { return row.form; });

// A two-letter condition name as one number, first letter high.
constexpr std::uint16_t condition_pair(char first, char second) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(first) << 8 |
                                      static_cast<unsigned char>(second));
}

// The codes 2..15 of the two-letter names, and HS and LO, by their pairs.
constexpr auto condition_pairs = [] {
    std::array<std::pair<std::uint16_t, std::uint8_t>, 16> pairs{};
    for (std::size_t code = 2; code < condition_names.size(); ++code) {
        pairs[code - 2] = {condition_pair(condition_names[code][0], condition_names[code][1]),
                           static_cast<std::uint8_t>(code)};
    }
    pairs[14] = {condition_pair('H', 'S'), 4};
    pairs[15] = {condition_pair('L', 'O'), 5};
    return pairs;
}();

} // namespace

std::optional<InstructionClass> classify_mnemonic(std::string_view mnemonic,
                                                  std::optional<m68k::OpSize> written_size) {
    // The key of the upper-case spelling; only a word whose first four
    // letters spell TRAP is copied to be read as TRAPcc.
    const std::uint64_t key = upper_mnemonic_key(mnemonic);
    if ((mnemonic.size() == 5 || mnemonic.size() == 6) && key_begins_with(key, "TRAP") &&
        is_trapcc_form(upper_name_32(mnemonic).view())) {
        return InstructionClass::Trapcc;
    }
    if (mnemonic.size() < 2 || mnemonic.size() > 8) {
        return std::nullopt;
    }
    const std::optional<std::size_t> found = find_class_row(key);
    if (!found) {
        return std::nullopt;
    }
    const ClassRow* row = &class_rows[*found];
    switch (row->value) {
    case InstructionClass::Mulu:
    case InstructionClass::Muls:
    case InstructionClass::Divu:
    case InstructionClass::Divs:
        if (written_size == m68k::OpSize::Long) {
            return InstructionClass::MulDivLong;
        }
        break;
    default: break;
    }
    return row->value;
}

std::optional<std::uint8_t> branch_condition_code(std::string_view mnemonic) {
    if (mnemonic.size() < 2 || mnemonic.size() > 4) {
        return std::nullopt;
    }
    // Key 0 (a NUL byte) matches no form below.
    const std::uint64_t key = upper_mnemonic_key(mnemonic);
    for (std::size_t i = 0; i < fixed_conditions.size(); ++i) {
        if (fixed_condition_keys[i] == key) {
            return fixed_conditions[i].code;
        }
    }
    std::array<char, 4> letters{};
    for (std::size_t i = 0; i < mnemonic.size(); ++i) {
        letters[i] = static_cast<char>(key >> (56 - 8 * i));
    }
    const std::string_view upper(letters.data(), mnemonic.size());
    // T and F stand only in the fixed forms above; every other condition
    // name has two letters.
    for (const ConditionSpelling& spelling : condition_spellings) {
        if (upper.size() != spelling.prefix.size() + 2 + spelling.suffix.size() ||
            !upper.starts_with(spelling.prefix) || !upper.ends_with(spelling.suffix)) {
            continue;
        }
        const std::uint16_t pair = condition_pair(upper[spelling.prefix.size()],
                                                  upper[spelling.prefix.size() + 1]);
        for (const auto& [known, code] : condition_pairs) {
            if (known == pair) {
                return code;
            }
        }
    }
    return std::nullopt;
}

} // namespace asm_core
