// References to a weak symbol are made as to an external in every form and
// both syntaxes: never resolved or shortened here, each relocation names
// the symbol, so that a strong definition linked in takes them. Checked
// against m68k-linux-gnu-as and -ld where they are installed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

// Lists code and data references to the symbol pick, each spelled in Motorola and GNU syntax, and
// builds one source text per syntax from them. One test assembles short sources in memory and
// wants success without diagnostics. The other writes the assembled object to a scratch directory,
// counts its relocations through readelf, links it with a strong pick, and compares the section
// bytes with those of a GNU as object linked the same way. The tables feed both the sources and
// the expected relocation count, so each row has to yield exactly one relocation.
struct WeakForm {
    const char* motorola;
    const char* gas;
};

// Every reference form: code, then data.
const WeakForm code_forms[] = {
    {"jsr\tpick", "jsr pick"},
    {"jmp\tpick", "jmp pick"},
    {"bsr.w\tpick", "bsr.w pick"},
    {"bsr\tpick", "bsr pick"},
    {"bra.w\tpick", "bra.w pick"},
    {"beq.w\tpick", "beq.w pick"},
    {"lea\tpick,a0", "lea pick,%a0"},
    {"lea\tpick(pc),a0", "lea pick(%pc),%a0"},
    {"move.l\t#pick,a0", "move.l #pick,%a0"},
    {"move.l\t#pick+4,a0", "move.l #pick+4,%a0"},
    {"pea\tpick", "pea pick"},
    {"move.w\tpick,d0", "move.w pick,%d0"},
    {"move.w\tpick(pc),d0", "move.w pick(%pc),%d0"},
};
// Kept apart from the code rows because weak_source emits these after switching to the data
// section.
const WeakForm data_forms[] = {
    {"dc.l\tpick", ".long pick"},
    {"dc.l\tpick+2", ".long pick+2"},
    {"dc.w\tpick", ".word pick"},
};

// Defines pick in the same source, shortly after the code that refers to it, so an assembler
// treating it as an ordinary label could resolve those references itself. Rows keep their table
// order in both syntaxes, which the later byte comparison depends on.
std::string weak_source(bool gas) {
    std::string text = gas ? "\t.globl start\n\t.weak pick\n\t.text\nstart:\n"
                           : "\txdef\tstart\n\tweak\tpick\n\tsection\ttext\nstart:\n";
    for (const WeakForm& form : code_forms) {
        text += fmt::format("\t{}\n", gas ? form.gas : form.motorola);
    }
    text += gas ? "pick:\tmoveq #1,%d0\n\trts\n\t.data\n" : "pick:\tmoveq\t#1,d0\n\trts\n\tsection\tdata\n";
    for (const WeakForm& form : data_forms) {
        text += fmt::format("\t{}\n", gas ? form.gas : form.motorola);
    }
    return text;
}

AssembleOptions elf_options(Dialect dialect) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    options.dialect = dialect;
    return options;
}

using testing_support::message_text;

// The source that stopped the assembly with an internal error: a weak
// label referenced absolutely and by a jump that could have been shortened.
TEST(WeakReference, JumpAndLongImmediateToAWeakLabelAssemble) {
    // The last case leaves the size of bra and bsr open, so the branch forms are covered as well
    // as jsr.
    const struct {
        Dialect dialect;
        const char* source;
    } cases[] = {
        {Dialect::Vasm, "\tweak\tpick\n\tjsr\tpick\n\tmove.l\t#pick,a0\npick:\trts\n"},
        {Dialect::Gas, "\t.weak pick\n\tjsr pick\n\tmove.l #pick,%a0\npick:\trts\n"},
        {Dialect::Vasm, "\tweak\tpick\n\tbra\tpick\n\tbsr\tpick\npick:\trts\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto result = assemble_in_memory(c.source, "t.s", elf_options(c.dialect));
        // A failure here ends the whole test, leaving later cases unrun; the next check
        // dereferences result and needs it to hold a value.
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        EXPECT_EQ(message_text(result->diagnostics), "");
    }
}

// A macro because GTEST_SKIP returns from the function it is expanded in, which must be the test
// body itself.
#define SKIP_WITHOUT(tool)                                                                      \
    if (fs::testing::find_on_path(tool).empty()) {                                              \
        GTEST_SKIP() << tool << " is not installed (package binutils-m68k-linux-gnu); "       \
                     << "skipping the peer check";                                            \
    }

// Output names join program and section, so "gas" and ".text" give gas.text.bin. A failed copy is
// recorded without stopping, since ASSERT macros cannot be used in a function that returns a
// value.
std::string section_bytes(const fs::testing::ScratchDir& dir, const std::string& program,
                          const char* section) {
    const std::string out = program + section + ".bin";
    auto copy = fs::testing::run_peer(
        {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", section, dir / program, dir / out}, dir);
    EXPECT_EQ(copy.exit_code, 0) << copy.output;
    return dir.read(out);
}

// Each relocation of re-rov's object names pick, in both syntaxes, and GNU
// ld makes of it the bytes it makes of GNU as's object: with a strong pick
// linked in, every reference reaches that one.
TEST(WeakReference, EveryFormRelocatesByNameAsThePeerDoes) {
    SKIP_WITHOUT("m68k-linux-gnu-as");
    SKIP_WITHOUT("m68k-linux-gnu-ld");
    SKIP_WITHOUT("m68k-linux-gnu-readelf");
    SKIP_WITHOUT("m68k-linux-gnu-objcopy");
    fs::testing::ScratchDir dir;
    dir.write("strong.s", "\t.globl pick\n\t.text\npick:\tmoveq #0,%d0\n\trts\n");
    dir.write("twin.s", weak_source(true));
    for (const char* stem : {"strong", "twin"}) {
        auto as = fs::testing::run_peer({"m68k-linux-gnu-as", "-m68000", "-o",
                                         dir / (std::string(stem) + ".o"),
                                         dir / (std::string(stem) + ".s")},
                                        dir);
        ASSERT_EQ(as.exit_code, 0) << as.output;
    }
    // Fixed section addresses make the linked bytes comparable between programs. Both are small
    // enough for the 16-bit reference of dc.w pick. The object precedes strong.o, so its code
    // comes first in the linked text.
    auto link = [&](const std::string& object, const std::string& program) {
        auto ld = fs::testing::run_peer({"m68k-linux-gnu-ld", "-Ttext=0x1000", "-Tdata=0x4000",
                                         "-e", "start", "-o", dir / program, dir / object,
                                         dir / "strong.o"},
                                        dir);
        EXPECT_EQ(ld.exit_code, 0) << ld.output;
    };
    link("twin.o", "theirs");
    // 13 code rows and 3 data rows give 16.
    const std::size_t forms = std::size(code_forms) + std::size(data_forms);
    for (const bool gas : {false, true}) {
        SCOPED_TRACE(gas ? "gas" : "motorola");
        auto result = assemble_in_memory(weak_source(gas), "w.s",
                                         elf_options(gas ? Dialect::Gas : Dialect::Vasm));
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        const std::string object = gas ? "gas.o" : "motorola.o";
        dir.write(object, std::string(result->bytes.begin(), result->bytes.end()));

        auto readelf = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-r", "-W", dir / object}, dir);
        ASSERT_EQ(readelf.exit_code, 0) << readelf.output;
        std::size_t relocations = 0;
        std::size_t naming_pick = 0;
        // Takes one relocation per R_68K_ match, reading from the type name to the line's end; -W
        // keeps readelf from wrapping entries.
        for (std::size_t at = readelf.output.find("R_68K_"); at != std::string::npos;
             at = readelf.output.find("R_68K_", at + 1)) {
            ++relocations;
            const std::string line = readelf.output.substr(at, readelf.output.find('\n', at) - at);
            // The spaces demand the whole symbol name. A relocation against a section would raise
            // the first count but not this one, while a reference resolved during assembly would
            // lower both.
            naming_pick += line.find(" pick ") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(relocations, forms) << readelf.output;
        EXPECT_EQ(naming_pick, forms) << readelf.output;

        const std::string program = gas ? "gas" : "motorola";
        link(object, program);
        EXPECT_EQ(section_bytes(dir, program, ".text"), section_bytes(dir, "theirs", ".text"));
        EXPECT_EQ(section_bytes(dir, program, ".data"), section_bytes(dir, "theirs", ".data"));
    }
}

} // namespace
} // namespace asm_core
