// The language server's column-one label decision against the assembler's
// parser, word by word.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"
#include "asm/src/lsp/line_recognisers.hpp"

namespace {

namespace lsp = asm_tool::lsp;

// The label the parser gives a one-line source in the dialect the server
// reads words in, or "".
std::string assembler_label(const std::string& line) {
    const auto source = asm_core::testing_support::parse_source(line);
    if (source->statements().empty()) {
        return "";
    }
    return asm_core::testing_support::label_text(source->statements().front().head());
}

std::string server_label(const std::string& line) {
    const auto found = lsp::parse_label_definition(line, lsp::code_part(line));
    return found ? found->name : "";
}

// Every instruction spelling and directive name, alone, before a register
// and before a plain name: the server defines a label where the assembler
// does and nowhere else. The words of the server's former own lists that
// the assembler does not know are here too.
TEST(LspLineRecognisers, ColumnOneWordsAsTheAssemblerReadsThem) {
    std::vector<std::string> words;
    for (const m68k::InstructionForm& form : m68k::all_forms()) words.emplace_back(form.spelling);
    for (const std::string_view name : asm_core::directive_name_table()) words.emplace_back(name);
    for (const char* word : {"FNOP", "HALT", "PFLUSHA", "PFLUSHAN", "TRAPEQ", "FTRAPNE", "PUSH",
                             "POPALL", "CSECT", "FEQU", "ECHO", "STRUCT", "ENDSTRUCT", "RESERVE",
                             "INCEXP", "PUSHO", "68000", "56001", "FOO"}) {
        words.emplace_back(word);
    }
    std::ranges::sort(words);
    words.erase(std::ranges::unique(words).begin(), words.end());

    for (const std::string& word : words) {
        for (const std::string_view tail : {"", " d0", " lab"}) {
            std::string line;
            for (const char c : word) line.push_back(asm_core::to_ascii_lower(c));
            line += tail;
            SCOPED_TRACE(line);
            EXPECT_EQ(server_label(line), assembler_label(line));
        }
    }
}

}  // namespace
