#include "680x0/src/decode/instruction_card.hpp"

#include <gtest/gtest.h>

#include <string>

#include "680x0/src/decode/spelling_key.hpp"

namespace m68k {
namespace {

// A row shows its class's card only when it is carded: the other spellings
// of a carded class (BHS, DBHI, the J branches) and the classes without a
// card show none.
TEST(InstructionCards, TheCardOfASpelling) {
    struct Case {
        const char* spelling;
        std::string_view description;  // empty: no card
    };
    const Case cases[] = {
        {"ADD", "Add source operand to destination operand"},
        {"ADDQ", "Add source operand to destination operand"},
        {"ADDA", "Add to address register"},
        {"MOVEA", "Load effective address into address register"},
        {"JSR", "Branch, jump or call a subroutine unconditionally"},
        {"RTD", "Return from subroutine (RTD also releases stacked parameters)"},
        {"DBRA", "Test condition, decrement data register, and branch until condition or -1"},
        {"BHS", ""},
        {"DBHI", ""},
        {"JBEQ", ""},
        {"MOVQ", ""},
        {"CMP2", ""},
        {"FSIN", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        const FoundForm found = find_form(form_key(c.spelling));
        ASSERT_NE(found.form, nullptr);
        const InstructionCard* card = form_card(*found.form);
        if (c.description.empty()) {
            EXPECT_EQ(card, nullptr) << card->description;
        } else {
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->description, c.description);
        }
    }
    // The classes MOVE's spelling also writes have no card of their own.
    for (const InstructionForm& form : all_forms()) {
        if (form.has(form_flag::shares_spelling)) {
            EXPECT_EQ(form_card(form), nullptr) << form.spelling;
        }
    }
    EXPECT_EQ(class_card(static_cast<InstructionClass>(200)), nullptr);
}

}  // namespace
}  // namespace m68k
