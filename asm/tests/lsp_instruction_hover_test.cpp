// The instruction cards of the hover, for every spelling of the instruction
// table, and the rows they are shown for.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "680x0/src/decode/instruction_card.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm/src/lsp/instruction_hover.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The size letters in the order of SizeMask's bits.
constexpr std::string_view kSizeLetters = "bwlsdxp";

// The ways a source may write a row's spelling: as it stands, in lower case,
// after dots, with each size it takes, and with each size letter fused on.
std::vector<std::string> written_forms(const m68k::InstructionForm& form) {
    const std::string base = lower(form.spelling);
    std::vector<std::string> words = {std::string(form.spelling), base, "." + base};
    for (std::size_t bit = 0; bit < kSizeLetters.size(); ++bit) {
        if (((form.sizes >> bit) & 1u) != 0)
            words.push_back(base + "." + kSizeLetters[bit]);
    }
    for (std::size_t bit = 0; bit < kSizeLetters.size(); ++bit) {
        if ((((form.fused | form.gnu_fused) >> bit) & 1u) != 0)
            words.push_back(base + kSizeLetters[bit]);
    }
    return words;
}

// The card of a word standing on two equal lines: it then shows the fixed
// estimate, not a listing's cycles. "null" for none.
std::string hover_of(const std::string& word) {
    const lsp_test::FeatureServer server;
    const lsp::Document document("file:///w/cards.s", 1, "\t" + word + "\n\t" + word + "\n");
    return lsp::instruction_hover(word, 0, document, server.server).value_or("null");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each spelling's hover in full; then its other written forms, grouped by
// whether they give the same text ("same") or none ("null").
std::string every_card() {
    std::string out;
    for (const m68k::InstructionForm& form : m68k::all_forms()) {
        if (form.has(m68k::form_flag::shares_spelling))
            continue;
        const std::string card = hover_of(std::string(form.spelling));
        out += "== " + std::string(form.spelling) + "\n" + card + "\n";
        std::string same;
        std::string none;
        for (const std::string& word : written_forms(form)) {
            if (word == form.spelling)
                continue;
            const std::string text = hover_of(word);
            if (text == card) {
                same += " " + word;
            } else if (text == "null") {
                none += " " + word;
            } else {
                out += "-- " + word + ":\n" + text + "\n";
            }
        }
        if (!same.empty())
            out += "-- same:" + same + "\n";
        if (!none.empty())
            out += "-- null:" + none + "\n";
    }
    return out;
}

TEST(LspInstructionHover, EverySpellingsCard) {
    const std::string golden_path = std::string(RE_ROV_TEST_DATA) + "/instruction_cards.txt";
    const std::string expected = read_file(golden_path);
    const std::string actual = every_card();
    if (actual != expected) {
        const std::string written = ::testing::TempDir() + "instruction_cards.txt";
        std::ofstream(written, std::ios::binary) << actual;
        ADD_FAILURE() << "the cards differ from " << golden_path << "; the new ones are in "
                      << written;
    }
}

// The hover shows the table's card of a row, and the carded rows are the
// ones the completion list offers, but for a few condition spellings that
// have none and RTD, which is not offered.
TEST(LspInstructionHover, CardsForTheOfferedRows) {
    std::set<std::string> offered_without_card;
    std::set<std::string> card_not_offered;
    for (const m68k::InstructionForm& form : m68k::all_forms()) {
        if (form.has(m68k::form_flag::shares_spelling))
            continue;
        const std::string word(form.spelling);
        const bool card = hover_of(word).starts_with("### `" + word + "` — 68000 Instruction\n");
        const bool offered = form.offered();
        EXPECT_EQ(card, m68k::form_card(form) != nullptr) << word;
        if (offered && !card)
            offered_without_card.insert(word);
        if (card && !offered)
            card_not_offered.insert(word);
    }
    EXPECT_EQ(offered_without_card, (std::set<std::string>{"DBHI", "DBLS", "DBT", "DBVC", "DBVS",
                                                           "SHI", "SLS", "SVC", "SVS"}));
    EXPECT_EQ(card_not_offered, std::set<std::string>{"RTD"});
}

}  // namespace
