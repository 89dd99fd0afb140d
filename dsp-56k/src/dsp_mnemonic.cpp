/*
 * Maps a mnemonic to its opcode, ALU operation and condition. Two word lists, one per instruction
 * class, are merged and sorted at compile time, with static assertions on their sizes and on the
 * merged result. A lookup folds the case of the word and searches the merged table; only on a miss
 * does it split off a condition suffix and hand that to the condition table.
 */
#include "dsp-56k/src/dsp_mnemonic.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp56k {

namespace {

struct WordRow {
    std::string_view word;
    DspMnemonic mnemonic;
};

// The non-parallel instructions written as a word of their own; Jcc, Jscc and
// Tcc are spelled with a condition suffix instead.
constexpr WordRow opcode_words[] = {
    {"nop", {DspOpcode::Nop}},     {"rts", {DspOpcode::Rts}},     {"rti", {DspOpcode::Rti}},
    {"stop", {DspOpcode::Stop}},   {"wait", {DspOpcode::Wait}},   {"enddo", {DspOpcode::Enddo}},
    {"swi", {DspOpcode::Swi}},     {"reset", {DspOpcode::Reset}}, {"illegal", {DspOpcode::Illegal}},
    {"jmp", {DspOpcode::Jmp}},     {"jsr", {DspOpcode::Jsr}},     {"do", {DspOpcode::Do}},
    {"rep", {DspOpcode::Rep}},     {"movec", {DspOpcode::Movec}}, {"movem", {DspOpcode::Movem}},
    {"movep", {DspOpcode::Movep}}, {"lua", {DspOpcode::Lua}},     {"andi", {DspOpcode::Andi}},
    {"ori", {DspOpcode::Ori}},     {"div", {DspOpcode::Div}},     {"norm", {DspOpcode::Norm}},
    {"bclr", {DspOpcode::Bclr}},   {"bset", {DspOpcode::Bset}},   {"btst", {DspOpcode::Btst}},
    {"bchg", {DspOpcode::Bchg}},   {"jclr", {DspOpcode::Jclr}},   {"jset", {DspOpcode::Jset}},
    {"jsclr", {DspOpcode::Jsclr}}, {"jsset", {DspOpcode::Jsset}},
};
// Every opcode but Jcc, Jscc, Tcc, Parallel and Unknown.
static_assert(std::size(opcode_words) == dsp_opcode_count - 5);

// The parallel class, in DspAluOp order.
constexpr std::string_view parallel_words[] = {
    "move", "tfr", "add", "sub", "addr", "subr", "addl", "subl", "cmp", "cmpm", "tst",
    "abs",  "neg", "clr", "rnd", "mpy",  "mpyr", "mac",  "macr", "and", "or",   "eor",
    "not",  "asl", "asr", "lsl", "lsr",  "rol",  "ror",  "adc",  "sbc",
};
// Every ALU operation but Enorm and Norm has a parallel mnemonic.
static_assert(std::size(parallel_words) == dsp_alu_op_count - 2);

constexpr std::size_t exact_word_count = std::size(opcode_words) + std::size(parallel_words);

// The exact words of both classes, sorted for a binary search.
constexpr std::array<WordRow, exact_word_count> exact_words = [] {
    std::array<WordRow, exact_word_count> rows{};
    std::size_t n = 0;
    for (const WordRow& row : opcode_words) {
        rows[n++] = row;
    }
    for (std::size_t i = 0; i < std::size(parallel_words); ++i) {
        // The position in the list becomes the DspAluOp value: add at index 2 gives Add. The
        // assertions check count and uniqueness but not this order, so a new word must go in at
        // its enum position.
        rows[n++] = {parallel_words[i],
                     {DspOpcode::Parallel, static_cast<DspAluOp>(i), DspCondition::Cc}};
    }
    // The binary search in lookup_dsp_mnemonic relies on this order and uses the same projection
    // on word.
    std::ranges::sort(rows, {}, &WordRow::word);
    return rows;
}();

// Comparing neighbours is enough to find every duplicate because the table is already sorted. An
// empty word would mean a row that was never filled.
constexpr bool words_unique_and_filled() {
    for (std::size_t i = 0; i < exact_words.size(); ++i) {
        if (exact_words[i].word.empty() ||
            (i > 0 && exact_words[i - 1].word == exact_words[i].word)) {
            return false;
        }
    }
    return true;
}
static_assert(words_unique_and_filled());

} // namespace

std::optional<DspMnemonic> lookup_dsp_mnemonic(std::string_view word) noexcept {
    // The longest word, illegal, has seven letters, so eight characters hold every mnemonic.
    char buffer[8];
    const std::string_view folded = fold_into(buffer, word);
    if (folded.empty()) {
        return std::nullopt;
    }
    const auto it = std::ranges::lower_bound(exact_words, folded, {}, &WordRow::word);
    if (it != exact_words.end() && it->word == folded) {
        return it->mnemonic;
    }
    // The js prefix leaves a two-letter suffix: jshs splits into js and hs and gives Jscc with Cc.
    if (folded.size() == 4 && folded.starts_with("js")) {
        if (auto condition = dsp_condition_from_suffix(folded.substr(2))) {
            return DspMnemonic{DspOpcode::Jscc, DspAluOp::Move, *condition};
        }
        return std::nullopt;
    }
    // One prefix letter and a two-letter suffix: jlo gives Jcc with Cs, teq gives Tcc with Eq.
    if (folded.size() == 3 && (folded[0] == 'j' || folded[0] == 't')) {
        if (auto condition = dsp_condition_from_suffix(folded.substr(1))) {
            const DspOpcode opcode = folded[0] == 'j' ? DspOpcode::Jcc : DspOpcode::Tcc;
            return DspMnemonic{opcode, DspAluOp::Move, *condition};
        }
    }
    return std::nullopt;
}

} // namespace dsp56k
