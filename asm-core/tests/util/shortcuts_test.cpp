// The developer switches of the shortcuts, and every shortcut against the
// plain road: each switched off alone, and all of them, must leave every
// output byte and every message as they are.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/instrumented.hpp"

namespace asm_core {
namespace {


// Expected sets hold each dependent beside the shortcut it needs. Turning off "settled" or
// "typed-final-pass" must turn off GiveBack too, so a one-name text can answer two bits, while
// "give-back" alone answers one.
TEST(ShortcutsTest, TheVariableNamesShortcutsWithThoseThatNeedThem) {
    struct Case {
        const char* text;
        ShortcutSet off;
    };
    const ShortcutSet settled_and_dependents =
        shortcut_bit(Shortcut::Settled) | shortcut_bit(Shortcut::GiveBack);
    const Case cases[] = {
        {"", 0},
        {"all", all_shortcuts},
        {"settled", settled_and_dependents},
        {"give-back", shortcut_bit(Shortcut::GiveBack)},
        {"direct-lines", shortcut_bit(Shortcut::DirectLines)},
        {"typed-final-pass",
         shortcut_bit(Shortcut::TypedFinalPass) | shortcut_bit(Shortcut::GiveBack)},
        {"large-pages", shortcut_bit(Shortcut::LargePages)},
        // Spaces around the names, as a list is written by hand.
        {" give-back , direct-lines ",
         shortcut_bit(Shortcut::GiveBack) | shortcut_bit(Shortcut::DirectLines)},
        // Unknown names, other spellings and empty items are passed over.
        {"bogus,large-pages,,", shortcut_bit(Shortcut::LargePages)},
        {"ALL,direct_lines,settled-encodings,line-memo", 0},
        {",", 0},
        {"large-pages,all", all_shortcuts},
    };
    // The text goes into the trace because several rows expect the same set, and a bare mismatch
    // of two numbers would not tell which row it came from.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(shortcuts_off_in(item.text), item.off);
    }
}

TEST(ShortcutsTest, EveryRowHasItsNameAndTheNumberingHolds) {
    // An ASSERT, as the loop below indexes the table up to shortcut_count and would read past its
    // end if rows were missing.
    ASSERT_EQ(shortcut_rows().size(), shortcut_count);
    for (std::size_t at = 0; at < shortcut_count; ++at) {
        const ShortcutRow& row = shortcut_rows()[at];
        SCOPED_TRACE(row.name);
        // A row's place in the table must equal its enumerator's value. A shortcut added in the
        // middle of one list and at the end of the other fails here.
        EXPECT_EQ(static_cast<std::size_t>(row.shortcut), at);
        const ShortcutSet own = shortcut_bit(row.shortcut);
        // Only the row's own bit is compared, because a name may bring dependents along: "settled"
        // answers the bits of Settled and GiveBack, and masking with Settled's bit leaves just the
        // one this row is about.
        EXPECT_EQ(shortcuts_off_in(row.name) & own, own);
    }
}

// Entries have the form NAME=value, and the name must match up to the "=". One character more
// before it, or no "=" at all, leaves every shortcut on.
TEST(ShortcutsTest, TheEnvironmentBlockIsReadForTheVariableAlone) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        ShortcutSet off;
    };
    const Case cases[] = {
        {"the variable among others",
         {"HOME=/tmp", "RE_ROV_SHORTCUTS_OFF=large-pages", "TERM=dumb"},
         shortcut_bit(Shortcut::LargePages)},
        {"a longer name that starts alike", {"RE_ROV_SHORTCUTS_OFFX=all"}, 0},
        {"the name without a value", {"RE_ROV_SHORTCUTS_OFF"}, 0},
        {"an empty value", {"RE_ROV_SHORTCUTS_OFF="}, 0},
        {"no entries", {}, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The block is an array of plain char pointers, as a process gets its environment, so the
        // constness of the literals has to be cast away to build one.
        std::vector<char*> block;
        for (const char* entry : item.entries) {
            block.push_back(const_cast<char*>(entry));
        }
        // The null pointer ends the block, since no count is passed along. For the case without
        // entries it is the sole element.
        block.push_back(nullptr);
        EXPECT_EQ(shortcuts_off_in_environment(block.data()), item.off);
    }
    // A null block is a case of its own, apart from a block holding nothing but its terminator,
    // and answers the empty set as well.
    EXPECT_EQ(shortcuts_off_in_environment(nullptr), 0);
}

TEST(ShortcutsTest, AnOverrideHoldsUntilItGoesAndTakesTheDependents) {
    // The state at the start is read, not assumed, so that the last check holds whether or not
    // GiveBack was on before the test.
    const bool give_back_before = shortcut_enabled(Shortcut::GiveBack);
    {
        // Overriding with the empty set turns everything on, which gives the checks below a known
        // start whatever was in force outside.
        const ShortcutOverride none_off(0);
        for (const ShortcutRow& row : shortcut_rows()) {
            EXPECT_TRUE(shortcut_enabled(row.shortcut)) << row.name;
        }
        {
            // Only Settled is named here, yet GiveBack must read as off: the override adds the
            // dependents itself. TypedFinalPass, which does not depend on Settled, stays on.
            const ShortcutOverride settled_off(shortcut_bit(Shortcut::Settled));
            EXPECT_FALSE(shortcut_enabled(Shortcut::Settled));
            EXPECT_FALSE(shortcut_enabled(Shortcut::GiveBack));
            EXPECT_TRUE(shortcut_enabled(Shortcut::TypedFinalPass));
        }
        // With the inner override destroyed, the outer one is in force again, not the state from
        // before both. Overrides therefore nest, and have to end in the reverse of the order they
        // began, as scopes make them do.
        EXPECT_TRUE(shortcut_enabled(Shortcut::GiveBack));
    }
    EXPECT_EQ(shortcut_enabled(Shortcut::GiveBack), give_back_before);
}

// ------------------------------------------------ the plain road alike

// A small generator of numbers that gives the same sources on every host.
class SourceDice {
public:
    explicit SourceDice(std::uint64_t seed) : state_(seed) {}
    // A number in [0, bound).
    std::uint32_t below(std::uint32_t bound) {
        // Unsigned arithmetic wraps modulo 2^64 by the rules of the language, so the step gives
        // the same next state with every compiler.
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        // The low bits of a generator of this kind repeat in short cycles, so they are shifted out
        // before the remainder is taken. The bound must not be zero, as it is the divisor.
        return static_cast<std::uint32_t>((state_ >> 33) % bound);
    }
    // A number in [low, high); the width of a range across zero can pass
    // the largest int, so it is worked out unsigned.
    std::int32_t between(std::int32_t low, std::int32_t high) {
        // For low -128 and high 128 the unsigned difference wraps to 256. If the draw is then 200,
        // adding it to low wraps again and gives 72, with no signed overflow on the way. high must
        // be above low, or the width is zero.
        const std::uint32_t width =
            static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) + below(width));
    }

private:
    // Every draw advances this state, so a text depends on the seed and on the number and order of
    // draws. A draw added anywhere changes everything generated after it.
    std::uint64_t state_;
};

// Groups of ten lines that repeat but for their numbers, with branches
// forward and back; `forward_equate` puts an equate of a later label near
// the top, as disassemblers write them.
std::string plain_program(int groups, bool forward_equate) {
    // The text names labels p0 to p{groups + 1}. With the forward equate, groups has to be at
    // least 4, or p5 would not exist.
    std::string text = "\ttext\n_start:\n";
    if (forward_equate) {
        text += "zz\tequ\tp5-4\n";
    }
    // Group 0 reads d0 into d1, uses 2(a0), #0, #1000 and #300, and jumps to p1, p0 and p2. The
    // moduli keep the numbers in range for their fields: the displacement runs over even values
    // from 2 to 120 and the moveq number from 0 to 99.
    for (int i = 0; i < groups; ++i) {
        text += fmt::format(
            "p{0}:\tmove.l\td{1},d{2}\n\tadd.w\td2,d3\n\tlea\t{3}(a{4}),a1\n\tmoveq\t#{5},d4\n"
            "\tsub.l\t#{6},d5\n\tcmp.w\t#{7},d6\n\tmove.w\t(a0)+,d7\n\tbra\tp{8}\n"
            "\tbeq.w\tp{9}\n\tjsr\tp{10}\n",
            i, i % 8, (i + 1) % 8, i * 2 % 120 + 2, i % 7, i % 100, 1000 + i % 5000,
            300 + i % 700, i + 1, i > 0 ? i - 1 : 0, std::min(groups, i + 2));
    }
    // The last group branches forward to p{groups}, which no group defines, so it is defined here.
    // The jsr target is capped at the same label.
    text += fmt::format("p{}:\tnop\np{}:\n", groups, groups + 1);
    if (forward_equate) {
        // Storing the equate puts its value into the output, so a wrongly settled address of p5
        // shows up as differing bytes.
        text += "\tdc.l\tzz\n";
    }
    return text + "\trts\n";
}

// One instruction whose numbers and registers rarely repeat.
std::string distinct_instruction(SourceDice& dice, const std::string& near,
                                 const std::string& word, const std::string& far) {
    // These draws are made for every instruction, whether or not the form chosen below uses them.
    // Address registers stop at a6, so the stack pointer a7 is not named as a7.
    const unsigned d = dice.below(8), d2 = dice.below(8), a = dice.below(7), a2 = dice.below(7);
    const std::int32_t imm = dice.between(-2000000000, 2000000000);
    // The upper bound is excluded, so the displacement is -32768 to 32766 and fits the signed
    // 16-bit field.
    const std::int32_t disp = dice.between(-32768, 32767);
    const char size = "bwl"[dice.below(3)];
    const char wl = "wl"[dice.below(2)];
    // Ranges follow the instruction fields: addq and the shift take 1 to 8, hence the + 1, and
    // moveq takes -128 to 127. The three label arguments differ in distance, with the two absolute
    // forms, jsr and move.l, given the one that may lie anywhere.
    switch (dice.below(16)) {
    case 0: return fmt::format("\tmove.l\t#{},d{}\n", imm, d);
    case 1: return fmt::format("\tmove.{}\td{},d{}\n", size, d, d2);
    case 2: return fmt::format("\tmove.{}\t{}(a{}),d{}\n", wl, disp, a, d);
    case 3: return fmt::format("\tlea\t{}(a{}),a{}\n", disp, a, a2);
    case 4: return fmt::format("\tadd.l\t#{},d{}\n", imm, d);
    case 5: return fmt::format("\tsub.{}\td{},d{}\n", size, d, d2);
    case 6: return fmt::format("\tcmp.l\t#{},d{}\n", imm, d);
    case 7: return fmt::format("\taddq.{}\t#{},d{}\n", wl, dice.below(8) + 1, d);
    case 8: return fmt::format("\tmoveq\t#{},d{}\n", dice.between(-128, 128), d);
    case 9: return fmt::format("\tlsl.{}\t#{},d{}\n", size, dice.below(8) + 1, d);
    case 10: return fmt::format("\tmove.{}\t-(a{}),{}(a{})\n", wl, a, disp, a2);
    case 11: return fmt::format("\tbne\t{}\n", near);
    case 12: return fmt::format("\tbra\t{}\n", word);
    case 13: return fmt::format("\tbsr\t{}\n", near);
    case 14: return fmt::format("\tjsr\t{}\n", far);
    default: return fmt::format("\tmove.l\t{},d{}\n", far, d);
    }
}

// Labels every few lines among distinct instructions; every fifth line a
// call of one of a few macros when `macros`, with distinct arguments and
// now and then the arguments of the call before.
std::string distinct_program(std::uint64_t seed, int lines, bool macros) {
    SourceDice dice(seed);
    std::string text = "\ttext\n_start:\n";
    if (macros) {
        // The \@ in addcmp becomes a different number at each call, so repeated calls do not
        // define the same skip label twice. That also makes the expansion differ between calls
        // with equal arguments.
        text += "ldw\tmacro\n\tmove.w\t\\1(a\\2),d\\3\n\text.l\td\\3\n\tendm\n"
                "addcmp\tmacro\n\tadd.l\t#\\1,d\\2\n\tcmp.l\t#\\1,d\\2\n\tbne.s\tskip\\@\n"
                "\tnot.l\td\\2\nskip\\@:\n\tendm\n"
                "cpy\tmacro\n\tmove.l\t\\1(a\\2),\\3(a\\2)\n\tlea\t\\3(a\\2),a\\2\n\tendm\n";
    }
    // One label for every eight lines: 6000 lines give 750. The labels are numbered from 0 to this
    // count inclusive, which is why targets are clamped to it and not to one less.
    const int labels = std::max(2, lines / 8);
    std::string last_call;
    int label = 0;
    // The loop ends when either the lines or the labels run out. One round writes a label and 4 to
    // 11 lines, so the total may pass `lines` by a few.
    for (int written = 0; written < lines && label < labels; ++label) {
        text += fmt::format("u{}:\n", label);
        ++written;
        for (std::uint32_t n = dice.below(8) + 4; n != 0; --n, ++written) {
            // Without macros the draw is not made at all, so one seed gives unrelated programs for
            // the two values of the flag.
            if (macros && dice.below(5) == 0) {
                // The first call has to be made up, as there is none to repeat. After that two in
                // three are new and the rest reuse the text of the last one unchanged, so that a
                // call is met again with equal arguments.
                if (last_call.empty() || dice.below(3) != 0) {
                    switch (dice.below(3)) {
                    case 0:
                        last_call = fmt::format("\tldw\t{},{},{}\n", dice.between(-32768, 32764),
                                                dice.below(7), dice.below(8));
                        break;
                    case 1:
                        last_call = fmt::format("\taddcmp\t{},{}\n",
                                                dice.between(-2000000000, 2000000000),
                                                dice.below(8));
                        break;
                    default:
                        last_call = fmt::format("\tcpy\t{},{},{}\n", dice.between(-32768, 32764),
                                                dice.below(7), dice.between(-32768, 32764));
                    }
                }
                text += last_call;
                // The loop's own step still runs on continue, so a macro call counts as one
                // written line however many lines it expands to.
                continue;
            }
            // The draw is -2 to 2, so the target is at most two labels off. Near the start and the
            // end the clamp pulls it back: at label 0 a draw of -2 names u0.
            const int near = std::clamp(label + dice.between(-2, 3), 0, labels);
            const int word = std::clamp(label + dice.between(-300, 300), 0, labels);
            const int far = static_cast<int>(dice.below(static_cast<std::uint32_t>(labels + 1)));
            text += distinct_instruction(dice, fmt::format("u{}", near), fmt::format("u{}", word),
                                         fmt::format("u{}", far));
        }
    }
    // Targets may name any label up to u{labels}, and the main loop may stop well before that. If
    // it stops with label at 700 of 750, this defines u700 to u750. Even when it wrote all its
    // labels, u{labels} itself is left for here.
    for (int rest = label; rest <= labels; ++rest) {
        text += fmt::format("u{}:\tnop\n", rest);
    }
    return text + "\trts\n";
}

// Disassembly-shaped: equates of later labels at the top, labels every few
// lines, mostly DC.B runs, instructions naming labels, far calls back.
std::string data_program(std::uint64_t seed, int lines) {
    SourceDice dice(seed);
    std::string text = "\ttext\n_start:\n";
    // The minimum of 2 keeps the clamp further down valid: its bounds are 1 and labels - 1, and
    // std::clamp requires the lower one not to exceed the upper.
    const int labels = std::max(2, lines / 5);
    const int equates = std::max(1, lines / 500);
    for (int i = 0; i < equates; ++i) {
        // The equates come before any label, so each refers to an address not known when its line
        // is first read. 6000 lines give 12 equates over 1200 labels.
        text += fmt::format("l{}\tequ\tlab{}+${:03x}\n", i, dice.below(labels), dice.below(0x400));
    }
    // Tells whether the bytes written so far end at an odd address. Only the DC.B runs can change
    // that, as everything else written takes an even number of bytes.
    bool odd = false;
    int label = 0;
    for (int written = 0; written < lines && label < labels; ++label) {
        text += fmt::format("lab{}:\n", label);
        ++written;
        for (std::uint32_t n = dice.below(5) + 2; n != 0; --n, ++written) {
            if (dice.below(5) != 0) {
                const std::uint32_t count = dice.below(9) + 8;
                text += "\tdc.b\t";
                for (std::uint32_t at = 0; at < count; ++at) {
                    text += fmt::format("{}${:02x}", at == 0 ? "" : ",", dice.below(256));
                }
                text += "\n";
                // A run holds 8 to 16 bytes, and only one of odd length flips the flag: a run of 9
                // sets it and a following run of 11 clears it.
                odd ^= count % 2 == 1;
                continue;
            }
            // Instructions and long words need an even address on the 68000, so the padding goes
            // in just before one and not after each odd run. Neighbouring runs thus stay packed
            // together.
            if (odd) {
                text += "\teven\n";
                odd = false;
            }
            const std::string target = fmt::format(
                "lab{}", std::clamp(label + dice.between(-50, 50), 1, labels - 1));
            switch (dice.below(5)) {
            case 0: text += fmt::format("\tlea\t{},a{}\n", target, dice.below(7)); break;
            case 1: text += fmt::format("\tmove.l\t{},d{}\n", target, dice.below(8)); break;
            case 2: text += fmt::format("\tmove.l\t#l{},d{}\n", dice.below(equates), dice.below(8));
                break;
            // The call reaches 2000 labels back where there are that many, so lab2500 calls
            // lab500. Up to label 2000 it goes to lab1.
            case 3: text += fmt::format("\tjsr\tlab{}\n", label > 2000 ? label - 2000 : 1); break;
            default: text += fmt::format("\tdc.l\t{}\n", target);
            }
        }
    }
    // The closing lines are instructions, so a last run of odd length needs its padding here too.
    if (odd) {
        text += "\teven\n";
    }
    // As the random targets and the equates may name labels the loop never reached, the remaining
    // ones are defined here, one nop each.
    for (int rest = label; rest <= labels; ++rest) {
        text += fmt::format("lab{}:\tnop\n", rest);
    }
    return text + "\trts\n";
}

// Blocks that call two macros with repeating arguments, repeat settled
// lines, include a file and define an equate each.
std::string stress_program(int blocks) {
    std::string text = "\ttext\n_start:\n"
                       "addm\tmacro\n\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n\tendm\n"
                       "copym\tmacro\n\tmove.w\t\\1(a0),\\2(a1)\n\tlea\t\\3(a1),a1\n\tendm\n";
    for (int i = 0; i < blocks; ++i) {
        // Targets spread over 1 to 75 blocks ahead and 0 to 74 back, so branch distances vary from
        // block to block. For block 10 they are 10 + 1 + 370 % 75 = 81 and 10 - 530 % 75 = 5. Both
        // are held within s0 to s{blocks}.
        const int far = std::min(blocks, i + 1 + (i * 37) % 75);
        const int back = std::max(0, i - (i * 53) % 75);
        text += fmt::format("e{}\tequ\t{}\ns{}:", i, i * 3 % 30000, i);
        // Odd blocks write out by hand the same four instructions that the two macros expand to in
        // even blocks. The same line thus comes both from a macro's text and from the source
        // itself.
        if (i % 2 == 0) {
            text += fmt::format("\taddm\td{},d{},{}\n\tcopym\t{},{},{}\n", i % 8, (i + 3) % 8,
                                i % 8 + 1, i % 64 * 2, (i + 5) % 64 * 2, i % 16 + 2);
        } else {
            text += fmt::format("\tadd.l\td{0},d{1}\n\taddq.w\t#{2},d{1}\n"
                                "\tmove.w\t{3}(a0),{4}(a1)\n\tlea\t{5}(a1),a1\n",
                                i % 8, (i + 3) % 8, i % 8 + 1, i % 64 * 2, (i + 5) % 64 * 2,
                                i % 16 + 2);
        }
        text += fmt::format("\tmove.w\t#e{0},d0\n\tbra\ts{1}\n\tbne\ts{2}\n", i, far, back);
        // Again one content in two shapes: the repeat of three rounds in even blocks equals the
        // six lines written out in odd ones.
        text += i % 2 == 0 ? "\trept\t3\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n\tendr\n"
                           : "\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n\tmove.w\t(a0)+,(a1)+\n"
                             "\tadd.w\td0,d1\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n";
        // Here addm gets an immediate as its first argument where the call above gave a register,
        // so the same macro line has to encode differently from one call to the next.
        text += fmt::format("\tmoveq\t#{},d4\n\tbsr\ts{}\n\taddm\t#{},d{},{}\n", i % 100,
                            std::max(0, i - 1), i % 1000, i % 8, i % 8 + 1);
        text += fmt::format("\tcmp.l\t#e{0},d{1}\n\tbeq\ts{2}\n\tlea\t{3}(a2),a3\n"
                            "\tsub.w\t#{4},d2\n",
                            i, i % 8, std::min(blocks, i + 1), i % 200, i % 900);
        // Blocks 0, 100, 200 and so on include the file, so the source assembles only against the
        // files that corpus_files makes.
        text += i % 100 == 0 ? "\tinclude\tstress_inc.s\n" : "\tnop\n";
        text += fmt::format("\tdc.l\ts{}\n", std::min(blocks, i + 2));
    }
    // No block defines s{blocks}, though the last blocks refer to it through their capped targets.
    return text + fmt::format("s{}:\tnop\n\trts\n", blocks);
}

// One source with the settings it is assembled under. `fails` states the expected result, so a
// case that breaks by accident is not taken for a match merely because it breaks alike on both
// roads.
struct CorpusCase {
    const char* name;
    std::string source;
    AssembleOptions options;
    bool with_listing = false;
    bool fails = false;
};

// The defaults give an ELF object for the 68000 in the Vasm dialect, so a case names only what
// differs. The date and time are pinned, as two runs are compared byte for byte and must not
// differ by when they ran.
AssembleOptions corpus_options(Dialect dialect = Dialect::Vasm,
                               m68k::CpuKind cpu = m68k::CpuKind::M68000,
                               std::uint8_t output_kind = output_kind_elf) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind;
    options.build_date = 0;
    options.build_time = 0;
    options.dialect = dialect;
    options.cpu = cpu;
    // As the program assembles: no hook asks for each instruction's timing,
    // which would keep the runs of kept bytes from going out whole.
    options.timing_hook = nullptr;
    return options;
}

// Hand-written sources for what the generated shapes do not reach: settled
// lists in repeats and loops, macro texts met again, messages, sections,
// register equates, other dialects and targets, and file sizes asked by
// name.
std::vector<CorpusCase> shortcut_corpus() {
    std::vector<CorpusCase> cases;
    cases.push_back({"plain", plain_program(700, false), corpus_options()});
    cases.push_back({"plain with an equate of a later label", plain_program(700, true),
                     corpus_options()});
    cases.push_back({"distinct lines", distinct_program(79, 6000, false), corpus_options()});
    cases.push_back({"macro calls", distinct_program(80, 6000, true), corpus_options()});
    cases.push_back({"data lines", data_program(81, 6000), corpus_options()});
    cases.push_back({"stress", stress_program(300), corpus_options()});
    cases.push_back({"stress as Devpac", stress_program(200), corpus_options(Dialect::Devpac3)});
    AssembleOptions timed = corpus_options();
    // The hook does nothing. Having one set is enough to leave the road on which runs of kept
    // bytes go out whole.
    timed.timing_hook = [](std::uint32_t, std::uint32_t) {};
    cases.push_back({"stress with a timing hook", stress_program(200), timed});
    cases.push_back({"distinct lines for the 68020", distinct_program(82, 3000, false),
                     corpus_options(Dialect::Vasm, m68k::CpuKind::M68020)});
    // Only the typed pass reorders pairs: it stays on for them.
    AssembleOptions reordered = corpus_options();
    reordered.reorder = true;
    std::string pairs = "\ttext\ntop:\tnop\n";
    for (int i = 0; i < 40; ++i) {
        pairs += fmt::format("\tlsl.w\t#2,d0\n\tclr.w\td4\n\tmove.w\t-(a{}),d1\n\tnop\n", i % 7);
    }
    cases.push_back({"pairs reordered", pairs + distinct_program(83, 2000, false), reordered});
    cases.push_back({"plain as a raw image", plain_program(500, false),
                     corpus_options(Dialect::Vasm, m68k::CpuKind::M68000, output_kind_raw)});
    cases.push_back({"plain as a DRI object", plain_program(500, false),
                     corpus_options(Dialect::Devpac3, m68k::CpuKind::M68000, output_kind_dri)});
    // The calls "same d3,n" have one spelling in all twelve rounds while n goes from 0 to 11. A
    // result kept by the spelling of the call alone would repeat the first number.
    cases.push_back({"repeats, loops and macros met again",
                     "\ttext\nsame\tmacro\n\tmove.l\t\\1,d0\n\tadd.w\t#\\2,d1\n\tendm\n"
                     "\trept\t20\n\tsame\td3,4\n\tsame\t(a0)+,9\n\tendr\n"
                     "\trept\t5\n\tmoveq\t#1,d0\n\tlsl.w\t#2,d1\n\tendr\n"
                     "\trept\t5\n\tmoveq\t#1,d0\n\tlsl.w\t#2,d1\n\tendr\n"
                     "\tirp\treg,d0,d1,d2,d0,d1\n\tclr.l\t\\reg\n\tendr\n"
                     "n\tset\t0\n\trept\t12\n\tsame\td3,n\nn\tset\tn+1\n\tendr\n"
                     "\tsame\td3,4\n\tsame\td3,4\n\trts\n",
                     corpus_options()});
    // The text section is left and entered again twice, so addresses must go on from where each
    // section stopped. The bsr.s goes to the very next instruction, a distance of 0, which in the
    // byte field of a 68000 branch marks the word form instead.
    cases.push_back({"sections and register equates",
                     "\ttext\nstart:\tmoveq\t#3,d0\ncnt\tequr\td5\n\tmove.l\tcnt,d0\n"
                     "\tdata\nval:\tdc.w\t1,2\n\tdc.l\tval\n\ttext\n\tmove.l\t#val,d0\n"
                     "\tbsr.s\tsub\nsub:\tmoveq\t#0,d0\n\trts\n\tbss\nbuf:\tds.b\t3\n"
                     "\ttext\n\tdc.b\t1\n\tnop\n\tadd.l\tcnt,d1\n",
                     corpus_options()});
    // Errors after settled lines, in a macro met again and in a repeat.
    CorpusCase faults{"faults",
                      plain_program(450, false) +
                          "bad\tmacro\n\tmoveq\t#\\1,d0\n\tendm\n\tbad\t300\n\tbad\t300\n"
                          "\trept\t2\n\taddq.w\t#9,d1\n\tendr\n\tfoo\td0\n\tlea\t$12345(a0),a1\n",
                      corpus_options()};
    // The numbers 300 for moveq, 9 for addq and $12345 as a displacement are all too large for
    // their fields, and foo is no instruction. The call with 300 stands twice, so a macro text met
    // again has to report its error again.
    faults.fails = true;
    cases.push_back(std::move(faults));
    // Expansion texts are lexed a line at a time as they are parsed; the
    // lexer's reports still come first, and a lexing error, or text after
    // an END, leaves the rest of the text as it was.
    cases.push_back({"expansion texts read by their lines",
                     "\ttext\nr\tequr\td6\n"
                     "body\tmacro\nl\\@:\tmove.l\t#\\1,r\n\tadd.w\t\\2(a1),d\\3\n"
                     "\tbne\tl\\@\n\\.loc:\tbra.s\t\\.loc\n\tendm\n"
                     "outer\tmacro\ninner\tmacro\n\tmoveq\t#\\1,d0\n\tendm\n"
                     "\tinner\t\\1\n\tendm\n"
                     "glob:\tbody\t12345678,-4,2\n\tbody\t$7f,300,5\n\touter\t7\n"
                     "\tinner\t9\n\trts\n",
                     corpus_options()});
    // Joining the two arguments makes a number of twenty nines, more than 64 bits can hold, while
    // "wide 5,6" makes a harmless 56 from the same body. In fin the oversized number stands after
    // the END line.
    CorpusCase lexed{"expansion texts the lexer reports on",
                     "\ttext\nwide\tmacro\n\tfoo\td0\n\tmove.l\t#\\1\\2,d0\n\tnop\n\tendm\n"
                     "fin\tmacro\n\tend\n\tmove.l\t#\\1\\2,d1\n\tendm\n"
                     "\twide\t9999999999,9999999999\n\twide\t5,6\n"
                     "\tfin\t9999999999,9999999999\n\trts\n",
                     corpus_options()};
    lexed.fails = true;
    cases.push_back(std::move(lexed));
    cases.push_back({"a listing",
                     "\ttext\nm\tmacro\n\tmove.w\t#\\1,d0\n\tendm\n\tm\t1\n\tm\t1\n"
                     "\trept\t3\n\tnop\n\tendr\nl1:\tbra\tl1\n\tdc.b\t'ab'\n\teven\n\trts\n",
                     corpus_options(), true});
    // blob.bin has 300 bytes, and none.bin is not among the files, so the query about it must
    // count as false and the else branch be taken.
    cases.push_back({"file sizes by name",
                     "size\tequ\t^^filesize \"blob.bin\"\n\tdc.l\tsize\n"
                     "\trept\t3\n\tdc.w\t^^filesize \"blob.bin\"\n\tendr\n"
                     "\tif\t^^filesize \"none.bin\"\n\tdc.b\t1\n\telse\n\tdc.b\t2\n\tendif\n"
                     "\teven\n\tmove.l\t#^^filesize \"blob.bin\",d0\n",
                     corpus_options(Dialect::Rmac, m68k::CpuKind::M68000, output_kind_raw)});
    return cases;
}

// Puts everything a run produces into one string, so two runs can be compared in a single step:
// the bytes in hex, then each message with its place, then the listing. The order of the messages
// counts too.
std::string corpus_outcome(const CorpusCase& item, const ::fs::MemFs& files) {
    AssembleOptions options = item.options;
    options.want_listing = item.with_listing;
    auto result = assemble_source(item.source, "main.s", options, files);
    std::string text;
    const auto messages = [&](const std::vector<Diagnostic>& records) {
        for (const Diagnostic& record : records) {
            text += fmt::format("{}:{}:{}: {}\n", record.file, record.line, record.col,
                                record.message);
        }
    };
    // A failed run has no bytes, so its messages are the whole outcome. The lowercase word in
    // front cannot be confused with a successful outcome, which starts with uppercase hex digits
    // or a line break.
    if (!result) {
        text = "failed\n";
        messages(result.error().diagnostics);
        return text;
    }
    for (const std::uint8_t byte : result->bytes) {
        text += fmt::format("{:02X}", byte);
    }
    text += "\n";
    messages(result->diagnostics);
    return text + result->listing.value_or("");
}

::fs::MemFs corpus_files() {
    ::fs::MemFs files = ::fs::new_mem_fs();
    const std::string include =
        "\tmove.l\t(a0)+,d0\n\tadd.l\td0,d1\n\tmoveq\t#1,d2\n\tor.w\td2,d3\n";
    EXPECT_TRUE(files.write_file("stress_inc.s",
                                 std::vector<std::uint8_t>(include.begin(), include.end()))
                    .has_value());
    // The size is what matters: 300 is 0x012C, whose two bytes differ, so a swapped or shortened
    // size would be seen in the output.
    EXPECT_TRUE(files.write_file("blob.bin", std::vector<std::uint8_t>(300, 0x5A)).has_value());
    return files;
}

TEST(ShortcutsTest, EachShortcutOffLeavesEveryByteAndMessage) {
    const ::fs::MemFs files = corpus_files();
    std::vector<ShortcutSet> settings;
    // Each setting names a single bit. The override adds the dependents, so the run for Settled
    // has GiveBack off as well.
    for (const ShortcutRow& row : shortcut_rows()) {
        settings.push_back(shortcut_bit(row.shortcut));
    }
    settings.push_back(all_shortcuts);
    const std::vector<CorpusCase> corpus = shortcut_corpus();
    for (std::size_t row = 0; row < corpus.size(); ++row) {
        const CorpusCase& item = corpus[row];
        SCOPED_TRACE(item.name);
        std::string with_shortcuts;
        {
            // The inner scope ends this override before the loop sets its own. The run made under
            // it is the reference for every setting below.
            const ShortcutOverride all_on(0);
            with_shortcuts = corpus_outcome(item, files);
        }
        // Checked before any comparison, because two wrong outcomes could still be equal. The
        // output of a large case runs to many thousands of digits, so only its start is printed.
        ASSERT_EQ(with_shortcuts.starts_with("failed"), item.fails)
            << with_shortcuts.substr(0, 2000);
        for (std::size_t at = 0; at < settings.size(); ++at) {
            // Under the sanitizers each case runs every third setting,
            // neighbouring cases other ones.
            if (fs::testing::sampled_out(at, 3, row)) continue;
            const ShortcutSet off = settings[at];
            SCOPED_TRACE(fmt::format("shortcuts off {:#x}", off));
            const ShortcutOverride override(off);
            // An EXPECT, so that after a mismatch the other settings still run and the report
            // shows which of them differ.
            EXPECT_EQ(with_shortcuts, corpus_outcome(item, files));
        }
    }
}

// The shapes above reach what they are meant to: a FILESIZE query answers
// with the file's size either way, and without operands given back the
// equate of a later label takes one attempt.
TEST(ShortcutsTest, FileSizesAndOneAttemptHoldOnThePlainRoad) {
    const ::fs::MemFs files = corpus_files();
    for (const ShortcutSet off : {ShortcutSet{0}, all_shortcuts}) {
        SCOPED_TRACE(fmt::format("shortcuts off {:#x}", off));
        const ShortcutOverride override(off);
        const std::vector<CorpusCase> cases = shortcut_corpus();
        const auto sizes = std::ranges::find_if(cases, [](const CorpusCase& item) {
            // The name is a plain char pointer, and comparing it directly with a literal would
            // compare addresses, not text.
            return std::string_view(item.name) == "file sizes by name";
        });
        ASSERT_NE(sizes, cases.end());
        // In order: the long word 300 as 0000012C, three words 012C from the repeat, 02 from the
        // else branch with one byte of padding, and 203C with the long 300 for the move.l.
        EXPECT_EQ(corpus_outcome(*sizes, files),
                  "0000012C012C012C012C0200203C0000012C\n");
        AssembleOptions options = corpus_options();
        auto result = assemble_source(plain_program(700, true), "main.s", options, files);
        ASSERT_TRUE(result.has_value());
        // The number of attempts is checked only with the shortcuts off. With them on, the run has
        // to succeed and nothing is said about how many attempts it takes.
        if (off != 0) {
            EXPECT_EQ(result->attempts, 1u);
        }
    }
}

} // namespace
} // namespace asm_core
