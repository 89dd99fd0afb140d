// Binding relaxation items of hand-built tapes to tape positions, constants
// and initial rungs, through labels, the symbol table, numeric labels and
// the dialect's floor rules.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asm-core/src/layout/target_binding.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/tests/layout/crafted_tape.hpp"

namespace asm_core {
namespace {

using tape_testing::branch_named;
using tape_testing::CraftedTape;

// Everything one binding run reads, filled in by a case's `build`. Entries, labels and symbols are
// set up separately, so a builder has to keep symbol values in step with the locations its entry
// sizes add up to, unless the case is about a difference between them.
struct BindingSetup {
    CraftedTape crafted;
    SymbolTable symbols;
    std::vector<NumericLabelRecord> numeric_labels;
    bool gas = false;
    std::uint32_t item = 0;  // the entry whose slot is checked
};

// The slot fields a case checks after binding. The table fills them by position, in declaration
// order, so reordering members would silently change the meaning of the rows. Rows that stop early
// take the defaults, most often an addend of 0.
struct BindingExpectation {
    std::int32_t target_kind = slot_target_position;
    std::uint32_t destination = 0;
    // With a position target, -1 stands for the end of the destination. With a constant target the
    // entry is not compared.
    std::int32_t entry = -1;
    std::uint32_t initial_rung = 0;
    std::uint32_t floor = 0;
    std::int32_t constant = 0;
    std::int32_t addend = 0;
};

// One row of the table. `build` is a function that fills a fresh setup, not a ready setup, so the
// same case can be built twice and bound in two ways.
struct TargetBindingCase {
    const char* name;
    std::function<void(BindingSetup&)> build;
    BindingExpectation expected;
};

void define_text(SymbolTable& symbols, const char* name, std::int32_t value) {
    define_symbol(symbols, name, value, SymSection::text(), 0, 0);
}

// A register-list item of MOVEM (A7)+ whose list is a later REG symbol.
void movem_case(BindingSetup& setup, std::int32_t mask, std::uint32_t pass1_rung) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    RelocSlot slot;
    slot.rule = &sizing_rule(SizingRuleId::MovemPostincSplit);
    // Two of the three cases start at the rung opposite to the expected one, so a binder that left
    // the slot alone would fail. Mask 0x100 (A0) goes from 1 to 0 and 0x300 (A0/A1) from 0 to 1;
    // 0x101 (D0/A0) starts at 1 and stays there.
    slot.initial_rung = slot.pass1_rung = pass1_rung;
    slot.ceiling = 1;
    slot.target_kind = slot_target_constant;
    slot.first = setup.crafted.name("list");
    setup.item = setup.crafted.add_entry(text, 4, slot);
    define_symbol(setup.symbols, "list", mask, SymSection::absolute(), 0, 0);
}

// JMP to an absolute symbol, with the absolute-short flag.
void jmp_case(BindingSetup& setup, std::int32_t address) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    RelocSlot slot = branch_named(setup.crafted.name("target"), 2, SizingRuleId::JmpToBranch);
    slot.ceiling = 2;
    slot.absolute_target_rung = 2;
    // Lets an address that fits a sign-extended word use the shorter absolute form. So 0x1000
    // lowers the starting rung from 2 to 1, while 0x12345 does not fit and stays at the absolute
    // rung 2.
    slot.absolute_short_allowed = 1;
    setup.item = setup.crafted.add_entry(text, 6, slot);
    define_symbol(setup.symbols, "target", address, SymSection::absolute(), 0, 0);
}

// In Gas, a branch to a label of its section that may or may not be exported.
void gas_branch_case(BindingSetup& setup, bool exported) {
    setup.gas = true;
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    setup.item = setup.crafted.add_entry(text, 2, branch_named(setup.crafted.name("there")));
    setup.crafted.add_label("there", text);
    setup.crafted.add_entry(text, 2);
    // The value 2 is where the label's entry starts, right after the 2-byte branch. Both variants
    // bind to that entry; exporting the label changes just the floor and the starting rung, from 0
    // to 1.
    define_text(setup.symbols, "there", 2);
    if (exported) {
        declare_exported(setup.symbols, "there");
    }
}

// Numeric label 1 at 0, 2 and 6; the item at 4.
void numeric_case(BindingSetup& setup, std::uint8_t reference_kind) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    setup.crafted.add_entry(text, 2);
    setup.crafted.add_entry(text, 2);
    RelocSlot slot = branch_named({}, 0);
    slot.first = {};
    // The number and the reference direction replace the name, which is cleared above. From the
    // item at 4, `1b` finds the definition at 2 (entry 1) and `1f` the one at 6 (entry 3).
    slot.numeric_label = 1;
    slot.reference_kind = reference_kind;
    setup.item = setup.crafted.add_entry(text, 2, slot);
    setup.crafted.add_entry(text, 2);
    for (auto [value, entry] : {std::pair{0u, 0u}, {2u, 1u}, {6u, 3u}}) {
        setup.numeric_labels.push_back({SymSectionKind::Text, 0, 0, 1, value, entry});
    }
}

// Numeric label 1 of text at 0, 2, 6 and 8 among a 1 of data at 4 and a 2
// of text at 2; the item at 4. With `moved` a last 1 of text goes back to 0
// (an ORG moved it), so the values of the text 1s no longer rise.
void numeric_mixed_case(BindingSetup& setup, std::uint8_t reference_kind, bool moved) {
    numeric_case(setup, reference_kind);
    // A fifth entry, at 8, gives the label added there something to name. It joins the destination
    // of the first entry, which `numeric_case` has already created.
    setup.crafted.add_entry(setup.crafted.tape.entries[0].destination, 2);
    // The strays go in right after the first record, between matching ones. The data label sits at
    // 4, the item's own location, so a search that ignored the section would pick it for `1b`; its
    // entry index 99 does not exist on this tape and would show up at once.
    setup.numeric_labels.insert(
        setup.numeric_labels.begin() + 1,
        {{SymSectionKind::Data, 0, 0, 1, 4u, 99u}, {SymSectionKind::Text, 0, 0, 2, 2u, 1u}});
    setup.numeric_labels.push_back({SymSectionKind::Text, 0, 0, 1, 8u, 4u});
    if (moved) {
        // This record comes last but has the lowest value. Looking back from 4, `1b` must take it,
        // because the latest record at or before the item wins, not the highest value: entry 0
        // instead of entry 1. A search that relied on rising values would go wrong here.
        setup.numeric_labels.push_back({SymSectionKind::Text, 0, 0, 1, 0u, 0u});
    }
}

// A quick-form immediate (a value item) naming `name`, with a text label
// `later` after it.
void value_item_case(BindingSetup& setup, const char* name) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    RelocSlot slot;
    slot.rule = &sizing_rule(SizingRuleId::AddsubImmQuickL);
    // Everything starts at rung 1, so a result of 0 can come only from the binder. The absolute
    // `five` fits the quick form and drops to 0; `later` is a text label, whose value is an
    // address, and keeps 1.
    slot.initial_rung = slot.pass1_rung = slot.ceiling = slot.absolute_target_rung = 1;
    slot.target_kind = slot_target_constant;
    slot.value_item = 1;
    slot.first = setup.crafted.name(name);
    setup.item = setup.crafted.add_entry(text, 6, slot);
    setup.crafted.add_label("later", text);
    setup.crafted.add_entry(text, 2);
    define_text(setup.symbols, "later", 6);
    define_symbol(setup.symbols, "five", 5, SymSection::absolute(), 0, 0);
}

// `name` recorded as an alias of `first` plus `offset`.
void add_alias(CraftedTape& crafted, const char* name, TapeEquateTerm first,
               std::int32_t offset) {
    TapeEquate equate;
    equate.name = name;
    equate.first = std::move(first);
    equate.alias = true;
    equate.offset = offset;
    // The index is taken before the push, when the size of the list is still the position the new
    // equate will get. Swapping the two steps would make the name point one past its own record.
    crafted.tape.latest_equate[name] = static_cast<std::uint32_t>(crafted.tape.equates.size());
    crafted.tape.equates.push_back(std::move(equate));
}

// A term that refers to another name, which the binder follows through `latest_equate` or to a
// label. The name may be recorded later or never: `far` is added before `mid`, and some chains end
// at a plain label.
TapeEquateTerm alias_name_term(const char* name) {
    TapeEquateTerm term;
    term.name = name;
    return term;
}

// A branch after an 8-byte entry that label L starts, naming `far`:
// far EQU mid+2, mid EQU `mid_term`+4.
void equate_chain_case(BindingSetup& setup, TapeEquateTerm mid_term) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    setup.crafted.add_label("L", text);
    setup.crafted.add_entry(text, 8);
    setup.item = setup.crafted.add_entry(text, 2, branch_named(setup.crafted.name("far")));
    add_alias(setup.crafted, "far", alias_name_term("mid"), 2);
    add_alias(setup.crafted, "mid", std::move(mid_term), 4);
    define_text(setup.symbols, "L", 0);
    define_text(setup.symbols, "mid", 4);
    // These values fit a chain that starts at L: 0 + 4 + 2 = 6. The case that starts at a position
    // keeps them although its chain adds up to 14, so it also shows that the recorded equates come
    // before the symbol table.
    define_text(setup.symbols, "far", 6);
}

// A branch to a plain address of text, after a 4-byte and an 8-byte entry
// (the latter at 4); with `data`, a data entry is recorded between them.
void address_case(BindingSetup& setup, std::int32_t address, bool data) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    // Without `data` the second destination is simply text again. With it, the data entry takes
    // tape index 1 and pushes the 8-byte text entry to index 2, while that entry's address stays
    // 4; address 5 must then bind to entry 2 with addend 1.
    std::uint32_t other = data ? setup.crafted.add_destination(SymSectionKind::Data, 0) : text;
    setup.crafted.add_entry(text, 4);
    if (data) {
        setup.crafted.add_entry(other, 6);
    }
    setup.crafted.add_entry(text, 8);
    // The helper makes a position target, so the kind is switched back to a constant and the
    // address put in directly. This leaves a slot with no name, which the binder has to place by
    // its address alone.
    RelocSlot slot = tape_testing::branch_to(0, -1);
    slot.target_kind = slot_target_constant;
    slot.constant = address;
    setup.item = setup.crafted.add_entry(text, 2, slot);
}

// A branch naming `inside` (text at `inside`), then a 2-byte item at 2
// whose entry holds 6 bytes of plain lines after it, then, with `later`, a
// 4-byte entry.
void tail_case(BindingSetup& setup, std::int32_t inside, bool later) {
    std::uint32_t text = setup.crafted.add_destination(SymSectionKind::Text, 0);
    setup.item = setup.crafted.add_entry(text, 2, branch_named(setup.crafted.name("inside")));
    const std::uint32_t tailed =
        setup.crafted.add_entry(text, 8, branch_named(setup.crafted.name("other")));
    // Marks the entry as an item followed by plain lines. The item covers 2 and 3 and the lines
    // cover 4 to 9, so the next entry starts at 10. Offsets are counted back from there: a name at
    // 8 gets -2 and one at 4 gets -6, while 3 falls within the item and stays unbound.
    setup.crafted.tape.entries[tailed].item_tail = 1;
    if (later) {
        setup.crafted.add_entry(text, 4);
    }
    define_text(setup.symbols, "inside", inside);
    define_text(setup.symbols, "other", 0);
}

const TargetBindingCase target_binding_cases[] = {
    {"address at an entry's start binds to that entry",
     [](BindingSetup& s) { address_case(s, 4, false); },
     {slot_target_position, 0, 1, 0, 0, 4, 0}},
    {"address inside an entry binds to it with the distance as addend",
     [](BindingSetup& s) { address_case(s, 5, false); },
     {slot_target_position, 0, 1, 0, 0, 5, 1}},
    {"address inside an entry binds to it past the entries of another section",
     [](BindingSetup& s) { address_case(s, 5, true); },
     {slot_target_position, 0, 2, 0, 0, 5, 1}},
    {"address past every entry of its section stays unbound",
     [](BindingSetup& s) { address_case(s, 0x40, true); },
     {slot_target_constant, 0, -1, 0, 0, 0x40, 0}},
    {"quick immediate naming a label keeps its pass-1 form",
     [](BindingSetup& s) { value_item_case(s, "later"); },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"quick immediate naming an absolute equate takes the quick form",
     [](BindingSetup& s) { value_item_case(s, "five"); },
     {slot_target_constant, 0, -1, 0, 0, 0}},
    {"absolute operand that cannot become PC-relative keeps the absolute form for a label",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         RelocSlot slot;
         slot.rule = &sizing_rule(SizingRuleId::AbsToPcrel);
         slot.initial_rung = slot.pass1_rung = slot.ceiling = slot.absolute_target_rung = 1;
         slot.target_kind = slot_target_constant;
         slot.absolute_short_allowed = 1;
         // The label lies in the item's own section, where a branch would bind to its entry. The
         // veto rules out the PC-relative form, so the slot has to stay a constant at rung 1, the
         // absolute form.
         slot.pc_relative_veto = 1;
         slot.first = s.crafted.name("later");
         s.item = s.crafted.add_entry(text, 6, slot);
         s.crafted.add_label("later", text);
         s.crafted.add_entry(text, 2);
         define_text(s.symbols, "later", 6);
     },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"branch to a label of another section at the item's own value stays unbound",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         std::uint32_t data = s.crafted.add_destination(SymSectionKind::Data, 0);
         // The item and `far` both have the value 0, but in different sections. Comparing values
         // without sections would bind the branch to its own entry.
         s.item = s.crafted.add_entry(text, 4, branch_named(s.crafted.name("far"), 1));
         s.crafted.add_label("far", data);
         s.crafted.add_entry(data, 2);
         define_symbol(s.symbols, "far", 0, SymSection::data(), 0, 0);
     },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"backward short branch binds to its label's entry",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         // A label names the entry added next, so the order of these calls is part of the case.
         // Here `loop` starts entry 0, and the branch after it is entry 1.
         s.crafted.add_label("loop", text);
         s.crafted.add_entry(text, 2);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("loop")));
         define_text(s.symbols, "loop", 0);
     },
     {slot_target_position, 0, 0, 0, 0, 0}},
    {"branch to a label on its own line binds to its own entry",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.crafted.add_entry(text, 2);
         // Added just before the item, so the label and the branch share entry 1 at 2. A search
         // that looked strictly before or strictly after the item would miss it.
         s.crafted.add_label("self", text);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("self")));
         s.crafted.add_entry(text, 2);
         define_text(s.symbols, "self", 2);
     },
     {slot_target_position, 0, 1, 0, 0, 2}},
    {"label at the very end of its section binds to the destination end",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("end")));
         s.crafted.add_entry(text, 2);
         // No entry follows, so there is no index to bind to and the expected entry is -1. The
         // symbol's value 4 equals the end of the section, 2 + 2.
         s.crafted.add_label("end", text);
         define_text(s.symbols, "end", 4);
     },
     {slot_target_position, 0, -1, 0, 0, 0}},
    {"forward reference binds through the symbol table",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("fwd")));
         s.crafted.add_entry(text, 2);
         s.crafted.add_label("fwd", text);
         s.crafted.add_entry(text, 2);
         // The value 4 is the start of entry 2, after two entries of 2 bytes. The expected
         // constant stays 0 in this case: the target is held by its entry, not by its pass-1
         // address.
         define_text(s.symbols, "fwd", 4);
     },
     {slot_target_position, 0, 2, 0, 0, 0}},
    {"gas branch to an exported label never takes the short form",
     [](BindingSetup& s) { gas_branch_case(s, true); },
     {slot_target_position, 0, 1, 1, 1, 0}},
    {"gas branch to a label that is not exported keeps floor 0",
     [](BindingSetup& s) { gas_branch_case(s, false); },
     {slot_target_position, 0, 1, 0, 0, 0}},
    {"jmp to a short absolute address starts at the word rung",
     [](BindingSetup& s) { jmp_case(s, 0x1000); },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"jmp to a long absolute address starts at the absolute rung",
     [](BindingSetup& s) { jmp_case(s, 0x12345); },
     {slot_target_constant, 0, -1, 2, 0, 0}},
    {"movem list of A0 alone moves one register",
     [](BindingSetup& s) { movem_case(s, 0x100, 1); },
     {slot_target_constant, 0, -1, 0, 0, 0}},
    {"movem list of A0/A1 moves two registers",
     [](BindingSetup& s) { movem_case(s, 0x300, 0); },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"movem list of D0/A0 keeps its pass-1 form",
     [](BindingSetup& s) { movem_case(s, 0x101, 1); },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"difference of two labels of one section folds to their distance",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         RelocSlot slot;
         slot.rule = &sizing_rule(SizingRuleId::D16anToAn);
         slot.initial_rung = slot.pass1_rung = 1;
         slot.ceiling = 1;
         slot.target_kind = slot_target_constant;
         slot.first = s.crafted.name("L2");
         // The second name is subtracted from the first: 14 - 4 = 10, the expected constant.
         // Neither label is on the tape, so both values come from the symbol table, and the target
         // stays a constant because a distance is not a place to bind to.
         slot.second = s.crafted.name("L1");
         s.item = s.crafted.add_entry(text, 4, slot);
         define_text(s.symbols, "L1", 4);
         define_text(s.symbols, "L2", 14);
     },
     {slot_target_constant, 0, -1, 1, 0, 10}},
    {"equate chain to a label binds to the label with the summed offsets",
     [](BindingSetup& s) { equate_chain_case(s, alias_name_term("L")); },
     {slot_target_position, 0, 0, 0, 0, 0, 6}},
    {"equate chain to a position binds through the position map",
     [](BindingSetup& s) {
         TapeEquateTerm position;
         // Kind 0 with a value makes the term a location instead of a name. Location 8 is where
         // the branch itself starts, so the chain binds to entry 1, with constant 8 and the summed
         // offsets 2 + 4 as addend.
         position.kind = 0;
         position.value = 8;
         equate_chain_case(s, position);
     },
     {slot_target_position, 0, 1, 0, 0, 8, 6}},
    {"equate of a label after the item binds to that label",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("far")));
         s.crafted.add_entry(text, 4);
         s.crafted.add_label("tab", text);
         s.crafted.add_entry(text, 8);
         // `tab` starts entry 2 at 2 + 4 = 6 and `far` is 4 bytes into it. The binding keeps the
         // label's 6 and the offset 4 apart, so the offset still holds when the entry moves.
         add_alias(s.crafted, "far", alias_name_term("tab"), 4);
         define_text(s.symbols, "tab", 6);
         define_text(s.symbols, "far", 10);
     },
     {slot_target_position, 0, 2, 0, 0, 6, 4}},
    {"equate chain that meets a name again falls back to the symbol table",
     [](BindingSetup& s) {
         jmp_case(s, 0x1000);
         // The two aliases name each other, so following them would never end. Once `target` comes
         // up again the chain is dropped and the symbol's absolute 0x1000 decides, giving the same
         // word rung as the plain jump.
         add_alias(s.crafted, "target", alias_name_term("other"), 0);
         add_alias(s.crafted, "other", alias_name_term("target"), 0);
     },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"equate of a label of another section leaves the item unbound",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         std::uint32_t data = s.crafted.add_destination(SymSectionKind::Data, 0);
         // `D` is at 0 of data and the item at 0 of text, so their values agree again. The section
         // has to be checked at the end of the chain too, not just for a name used directly.
         s.crafted.add_label("D", data);
         s.crafted.add_entry(data, 4);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("far"), 1));
         add_alias(s.crafted, "far", alias_name_term("D"), 0);
         define_symbol(s.symbols, "D", 0, SymSection::data(), 0, 0);
         define_symbol(s.symbols, "far", 0, SymSection::data(), 0, 0);
     },
     {slot_target_constant, 0, -1, 1, 0, 0}},
    {"1b binds to the last definition before the item",
     [](BindingSetup& s) { numeric_case(s, slot_reference_backward); },
     {slot_target_position, 0, 1, 0, 0, 2}},
    {"1f binds to the first definition after the item",
     [](BindingSetup& s) { numeric_case(s, slot_reference_forward); },
     {slot_target_position, 0, 3, 0, 0, 6}},
    {"1b skips the 1 of another section and the 2 of its own",
     [](BindingSetup& s) { numeric_mixed_case(s, slot_reference_backward, false); },
     {slot_target_position, 0, 1, 0, 0, 2}},
    {"1f takes the first later 1 of its section",
     [](BindingSetup& s) { numeric_mixed_case(s, slot_reference_forward, false); },
     {slot_target_position, 0, 3, 0, 0, 6}},
    {"1b takes the last definition at or before it even when an ORG moved one back",
     [](BindingSetup& s) { numeric_mixed_case(s, slot_reference_backward, true); },
     {slot_target_position, 0, 0, 0, 0, 0}},
    {"1f takes the first definition after it even when an ORG moved one back",
     [](BindingSetup& s) { numeric_mixed_case(s, slot_reference_forward, true); },
     {slot_target_position, 0, 3, 0, 0, 6}},
    // Plain instruction lines without a label between them are one entry:
    // a name inside the run follows the run's start with its offset.
    {"name inside a run of plain instructions binds to the run with its offset",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("inside")));
         s.crafted.add_entry(text, 8);
         // No label is recorded on the tape, so the value alone finds the place: entry 1 covers 2
         // to 9, and 6 lies 4 bytes into it.
         define_text(s.symbols, "inside", 6);
     },
     {slot_target_position, 0, 1, 0, 0, 0, 4}},
    {"name at the start of a later entry binds to it without an offset",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("start")));
         s.crafted.add_entry(text, 8);
         s.crafted.add_entry(text, 2);
         // Address 10 is both the end of entry 1 and the start of entry 2. The later entry has to
         // win with addend 0; otherwise the name would hang on the run before it with addend 8.
         define_text(s.symbols, "start", 10);
     },
     {slot_target_position, 0, 2, 0, 0, 0, 0}},
    // An entry with an item changes size in the layout: a place inside it
    // has no fixed offset from its start.
    {"name inside an entry with an item stays unbound",
     [](BindingSetup& s) {
         std::uint32_t text = s.crafted.add_destination(SymSectionKind::Text, 0);
         s.item = s.crafted.add_entry(text, 2, branch_named(s.crafted.name("inside")));
         s.crafted.add_entry(text, 4, branch_named(s.crafted.name("other")));
         // The place is 2 bytes into an entry that covers 2 to 5 and holds an item of its own. No
         // tail is marked here, so there is no fixed distance from either end.
         define_text(s.symbols, "inside", 4);
         define_text(s.symbols, "other", 0);
     },
     {slot_target_constant, 0, -1, 0, 0, 0, 0}},
    // Plain lines after an item join its entry as the item's tail: a place
    // among them keeps its distance to the entry's end, where the next entry
    // of the destination starts (the destination's end past its last).
    {"name in an item's tail binds back from the next entry's start",
     [](BindingSetup& s) { tail_case(s, 8, true); },
     {slot_target_position, 0, 2, 0, 0, 0, -2}},
    {"name in the tail of a destination's last entry binds back from its end",
     [](BindingSetup& s) { tail_case(s, 8, false); },
     {slot_target_position, 0, -1, 0, 0, 0, -2}},
    {"name at the start of an item's tail binds back by the whole tail",
     [](BindingSetup& s) { tail_case(s, 4, true); },
     {slot_target_position, 0, 2, 0, 0, 0, -6}},
    {"name inside the bytes of an item with a tail stays unbound",
     [](BindingSetup& s) { tail_case(s, 3, true); },
     {slot_target_constant, 0, -1, 0, 0, 0, 0}},
};

TEST(TargetBindingTest, ItemsBindByTheirTargets) {
    for (const TargetBindingCase& c : target_binding_cases) {
        SCOPED_TRACE(c.name);
        BindingSetup setup;
        c.build(setup);
        bind_relaxation_targets(setup.crafted.tape, setup.crafted.names, setup.symbols,
                                setup.numeric_labels, setup.gas, false);
        const RelocSlot& slot =
            tape_entry_slot(setup.crafted.tape, setup.crafted.tape.entries[setup.item]);
        EXPECT_EQ(slot.target_kind, c.expected.target_kind);
        // Destination and entry have a meaning just for position targets. For constants they are
        // left out of the comparison, so the -1 in those rows claims nothing about the slot.
        if (c.expected.target_kind == slot_target_position) {
            EXPECT_EQ(slot.target_destination, c.expected.destination);
            EXPECT_EQ(slot.target_entry, c.expected.entry);
        }
        EXPECT_EQ(slot.initial_rung, c.expected.initial_rung);
        EXPECT_EQ(slot.floor, c.expected.floor);
        EXPECT_EQ(slot.constant, c.expected.constant);
        EXPECT_EQ(slot.addend, c.expected.addend);
    }
}

// Slots kept whole (a statement span past 16 bits) bind through the general
// road only; the same slots kept narrow take the in-place road where it
// applies. Both must bind every item alike.
TEST(TargetBindingTest, NarrowAndWholeSlotsBindAlike) {
    for (const TargetBindingCase& c : target_binding_cases) {
        SCOPED_TRACE(c.name);
        BindingSetup narrow;
        c.build(narrow);
        BindingSetup whole;
        c.build(whole);
        LayoutTape& widened = whole.crafted.tape;
        for (TapeEntry& entry : widened.entries) {
            // The slot is copied, changed and stored back, because the way it is kept depends on
            // its span. Entries without an item have no target and are skipped.
            RelocSlot slot = tape_entry_slot(widened, entry);
            if (slot.target_kind == slot_target_none) {
                continue;
            }
            // Adding 0x20000 (131072) makes the span longer than 16 bits can count, whatever its
            // start.
            slot.span_end = slot.span_start + 0x20000;
            set_tape_entry_slot(widened, entry, slot, {slot.span_start, slot.span_end});
            // Checks the premise: if the slot were still kept narrow, both setups would bind by
            // the same road and the comparison would prove nothing.
            ASSERT_TRUE(widened.slots[tape_entry_slot_index(widened, entry)].wide());
        }
        for (BindingSetup* setup : {&narrow, &whole}) {
            bind_relaxation_targets(setup->crafted.tape, setup->crafted.names, setup->symbols,
                                    setup->numeric_labels, setup->gas, false);
        }
        ASSERT_EQ(narrow.crafted.tape.entries.size(), widened.entries.size());
        for (std::size_t e = 0; e < widened.entries.size(); ++e) {
            SCOPED_TRACE(e);
            const RelocSlot expected = tape_entry_slot(widened, widened.entries[e]);
            RelocSlot bound = tape_entry_slot(narrow.crafted.tape, narrow.crafted.tape.entries[e]);
            // The span ends differ because of the widening above, so that one field is evened out
            // before the slots are compared as a whole.
            bound.span_end = expected.span_end;
            EXPECT_TRUE(bound == expected);
            // These fields are checked again by themselves so that a failure shows their values,
            // which the plain true or false of the comparison above does not.
            EXPECT_EQ(bound.target_entry, expected.target_entry);
            EXPECT_EQ(bound.initial_rung, expected.initial_rung);
            EXPECT_EQ(bound.constant, expected.constant);
        }
    }
}

TEST(TargetBindingTest, AddressesBindToTheSameEntryFromAnywhereOnALongTape) {
    // Forty entries of text, three of them empty at one address, and
    // branches to plain addresses from the start, the middle and the end:
    // near or far, before or after the branch, the address binds to the
    // last entry that starts there, or inside a run with the distance as
    // addend, or to the end of the section.
    struct Case {
        const char* name;
        std::uint32_t item;    // 0, 20 or 39
        std::int32_t target;   // the entry the address lies in; -1: the section's end
        std::int32_t offset;   // into it
        std::int32_t entry;    // expected
    };
    // The sizes put entry 10 at 38, and since 10 to 12 are empty, entry 13 starts there as well:
    // both rows about empty entries expect 13. Entry 20 starts at 66 and entry 21 at 68, so the
    // row inside a run aims at 70. The section ends at 142.
    const Case cases[] = {
        {"far forward", 0, 35, 0, 35},
        {"far backward", 39, 2, 0, 2},
        {"near forward, inside a run", 20, 21, 2, 21},
        {"near backward", 20, 19, 0, 19},
        {"the branch's own start", 20, 20, 0, 20},
        {"empty entries at one address", 0, 10, 0, 13},
        {"empty entries from behind", 39, 11, 0, 13},
        {"the section's end", 20, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedTape crafted;
        std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        for (std::uint32_t e = 0; e < 40; ++e) {
            // All three branches are on the tape in every case, so the layout never varies. The
            // two that are not under test keep the constant 0.
            if (e == 0 || e == 20 || e == 39) {
                RelocSlot slot = tape_testing::branch_to(0, -1);
                slot.target_kind = slot_target_constant;
                crafted.add_entry(text, 2, slot);
            } else {
                crafted.add_entry(text, e >= 10 && e <= 12 ? 0 : 4);
            }
        }
        // The address can be worked out only once all forty entries are in place, because a
        // forward target has no location before that. The item's slot is therefore added with a
        // constant of 0 and gets its address afterwards.
        const std::int32_t address =
            c.target < 0 ? crafted.end_of(text)
                         : crafted.tape.entries[static_cast<std::uint32_t>(c.target)].location +
                               c.offset;
        TapeEntry& item = crafted.tape.entries[c.item];
        RelocSlot slot = tape_entry_slot(crafted.tape, item);
        slot.constant = address;
        replace_tape_entry_slot(crafted.tape, item, slot);
        SymbolTable symbols;
        bind_relaxation_targets(crafted.tape, crafted.names, symbols, {}, false, false);
        const RelocSlot bound = tape_entry_slot(crafted.tape, crafted.tape.entries[c.item]);
        EXPECT_EQ(bound.target_kind, slot_target_position);
        EXPECT_EQ(bound.target_entry, c.entry);
        EXPECT_EQ(bound.addend, c.offset);
        // Binding adds the entry and the addend but leaves the address as it was, also when the
        // target is the end of the section.
        EXPECT_EQ(bound.constant, address);
    }
}

TEST(TargetBindingTest, PinnedJumpToAnImportedNameStaysUnbound) {
    CraftedTape crafted;
    SymbolTable symbols;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    RelocSlot slot = branch_named(crafted.name("far"), 2, SizingRuleId::JmpToBranch);
    slot.ceiling = 2;
    slot.absolute_target_rung = 2;
    // The slot allows rungs up to 2 and starts at 2, so the zeros expected below come from the
    // binder: it pins the jump to rung 0 by lowering both the ceiling and the starting rung.
    slot.pin_eligible = 1;
    crafted.add_entry(text, 6, slot);
    define_text(symbols, "far", 0);
    // The name is both defined in text and declared imported. Its value 0 is the item's own
    // location, so without the import it could bind like any other text label.
    declare_imported(symbols, "far");
    bind_relaxation_targets(crafted.tape, crafted.names, symbols, {}, false, false);
    const RelocSlot& bound = tape_entry_slot(crafted.tape, crafted.tape.entries[0]);
    EXPECT_EQ(bound.target_kind, slot_target_constant);
    EXPECT_EQ(bound.ceiling, 0u);
    EXPECT_EQ(bound.initial_rung, 0u);

    // With the option flag the same item binds like any other.
    set_tape_entry_slot(crafted.tape, crafted.tape.entries[0], slot);
    // The slot had to be restored first, since the earlier bind left its ceiling at 0. The last
    // argument is the option flag; with it set, the ceiling keeps its 2.
    bind_relaxation_targets(crafted.tape, crafted.names, symbols, {}, false, true);
    EXPECT_EQ(tape_entry_slot(crafted.tape, crafted.tape.entries[0]).ceiling, 2u);
}

} // namespace
} // namespace asm_core
