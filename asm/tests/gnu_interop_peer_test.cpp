// Links with the GNU tools' products and against them: `ar` archives on the
// command line, and weak symbols that a strong definition replaces. Every
// executable runs under Hatari, whose exit status is its Pterm code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/tests/peer_process.hpp"

namespace {

using fs::testing::ScratchDir;

// Runs re-rov for both assembling and linking, with the banner off so that it does not mix with
// the captured output. The exit code is left to the caller, because some tests expect the link to
// fail.
fs::testing::PeerResult interop_re_rov(const ScratchDir& dir, std::vector<std::string> words) {
    std::vector<std::string> argv{RE_ROV_PROGRAM, "--banner=none"};
    argv.insert(argv.end(), words.begin(), words.end());
    return fs::testing::run_peer(argv, dir);
}

// Takes the stem without ".o" and leaves both stem.s and stem.o in the directory. The ASSERT needs
// a void function and returns from this helper only, so after a failed assembly the calling test
// still goes on to its next step.
void interop_gnu_as(const ScratchDir& dir, const std::string& stem, const std::string& source) {
    dir.write(stem + ".s", source);
    auto run = fs::testing::run_peer({"m68k-linux-gnu-as", "-m68000", "-o", dir / (stem + ".o"),
                                      dir / (stem + ".s")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// The GNU-free counterpart of interop_gnu_as: re-rov assembles Motorola syntax, and the format
// becomes the --obj value, so "dri" is passed as --obj=dri.
void interop_object(const ScratchDir& dir, const std::string& stem, const std::string& source,
                   const std::string& format) {
    dir.write(stem + ".s", source);
    auto run = interop_re_rov(dir, {"--obj=" + format, "-o", dir / (stem + ".o"), dir / (stem + ".s")});
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// The flags go to GNU ar unchanged: r inserts members, c creates the archive quietly, s writes an
// index and S leaves it out, D makes the result deterministic and T makes the archive thin.
// Members are file names relative to the scratch directory, suffix included.
void interop_archive(const ScratchDir& dir, const std::string& flags, const std::string& name,
             const std::vector<std::string>& members) {
    std::vector<std::string> argv{"m68k-linux-gnu-ar", flags, dir / name};
    for (const std::string& member : members) argv.push_back(dir / member);
    auto run = fs::testing::run_peer(argv, dir);
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// Pushes the d0 that getval returns as the Pterm code, so the exit status shows which getval was
// linked and that it really ran.
constexpr const char* gas_main =
    "\t.globl _start\n_start:\tjsr getval\n\tmove.w %d0,-(%sp)\n\tmove.w #0x4c,-(%sp)\n"
    "\ttrap #1\n";
// Assembles to the bytes 70 07 4E 75, which ArchiveEdges searches for to prove that this member
// was not pulled. Changing the value or the register means changing that search and the expected
// status 7 too.
constexpr const char* gas_val = "\t.globl getval\ngetval:\tmoveq #7,%d0\n\trts\n";
// The member no name pulls: its marker must stay out of the image.
constexpr const char* gas_unused = "\t.globl never\nnever:\tillegal\n\trts\n\t.long 0x5eedf00d\n";
// The same routine in Motorola syntax, for members that re-rov assembles.
constexpr const char* moto_val = "\txdef\tgetval\ngetval:\tmoveq\t#7,d0\n\trts\n";
// Must carry the same marker long as gas_unused, since one search serves both.
constexpr const char* moto_unused =
    "\txdef\tnever\nnever:\tillegal\n\trts\n\tdc.l\t$5eedf00d\n";

// Looks for the marker long in big-endian order, as the 68000 stores it. The search covers the
// whole program file, not just its text.
bool image_holds_unused_member(const ScratchDir& dir, const std::string& program) {
    const std::string image = dir.read(program);
    return image.find("\x5e\xed\xf0\x0d") != std::string::npos;
}

// The reproducer and the archive variants GNU ar writes, with members in
// every object format the linker reads: each run pulls getval alone.
TEST(GnuInteropPeer, ArchivesOnTheCommandLineRunUnderHatari) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-ar", "binutils-m68k-linux-gnu");
    SKIP_WITHOUT_PEER("hatari", "hatari");
    struct Case {
        const char* label;
        const char* flags;   // for m68k-linux-gnu-ar
        const char* format;  // of the members: "gas" or a re-rov object format
        const char* name;    // of the archive
    };
    const Case cases[] = {
        {"indexed", "rcs", "gas", "libv.a"},
        {"without an index", "rcS", "gas", "libv.a"},
        {"deterministic", "rcsD", "gas", "libv.a"},
        {"named as no archive", "rcs", "gas", "values.lib"},
        {"long member names", "rcs", "gas-long", "libv.a"},
        {"ELF members of re-rov", "rcs", "elf", "libv.a"},
        {"DRI members", "rcs", "dri", "libv.a"},
        {"DRI members, no index", "rcS", "dri", "libv.a"},
        {"a.out members", "rcs", "aout", "libv.a"},
    };
    // Each case gets a scratch directory of its own, so an archive or program left by an earlier
    // case cannot satisfy a later one. A failed ASSERT in this body ends the whole test, and the
    // remaining cases do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.mkdir("prg");
        // The main object always comes from GNU as, so the dri and aout cases also check that one
        // link can mix object formats.
        interop_gnu_as(dir, "main", gas_main);
        std::string val = "val.o";
        std::string unused = "unused.o";
        const std::string format = c.format;
        if (format == "gas" || format == "gas-long") {
            if (format == "gas-long") {
                // Both names exceed the 16-byte name field of an ar member header, so GNU ar has
                // to store them in its separate long-name table.
                val = "a_value_of_seven_member.o";
                unused = "a_member_nobody_needs.o";
            }
            // The helper appends ".o" itself, so the suffix is cut off first: "val.o" is passed as
            // "val".
            interop_gnu_as(dir, val.substr(0, val.size() - 2), gas_val);
            interop_gnu_as(dir, unused.substr(0, unused.size() - 2), gas_unused);
        } else {
            // These stems produce the default val.o and unused.o that the archive step below
            // expects.
            interop_object(dir, "val", moto_val, format);
            interop_object(dir, "unused", moto_unused, format);
        }
        interop_archive(dir, c.flags, c.name, {val, unused});
        auto linked = interop_re_rov(dir, {"-o", dir / "prg/MAIN.PRG", dir / "main.o", dir / c.name});
        ASSERT_EQ(linked.exit_code, 0) << linked.output;
        EXPECT_FALSE(image_holds_unused_member(dir, "prg/MAIN.PRG"));
        // 7 comes from getval by way of d0 and Pterm, so the status confirms the pulled member as
        // well as the link.
        EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "prg/MAIN.PRG"), 7);
    }
}

// An archive no member of which is needed links and pulls nothing; a name
// no input defines stays undefined; a thin archive is no object.
TEST(GnuInteropPeer, ArchiveEdges) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-ar", "binutils-m68k-linux-gnu");
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    interop_gnu_as(dir, "val", gas_val);
    interop_gnu_as(dir, "unused", gas_unused);
    interop_archive(dir, "rcs", "libv.a", {"val.o", "unused.o"});

    // Refers to no outside symbol, so nothing in the archive is needed. It exits with 5 rather
    // than 7 to keep its status apart from getval's result.
    interop_gnu_as(dir, "alone",
                  "\t.globl _start\n_start:\tmove.w #5,-(%sp)\n\tmove.w #0x4c,-(%sp)\n\ttrap #1\n");
    auto alone = interop_re_rov(dir, {"-o", dir / "prg/ALONE.PRG", dir / "alone.o", dir / "libv.a"});
    ASSERT_EQ(alone.exit_code, 0) << alone.output;
    EXPECT_FALSE(image_holds_unused_member(dir, "prg/ALONE.PRG"));
    // These are the bytes of getval, moveq #7,d0 and rts. The marker check covers only the other
    // member, so this one is needed to show that neither was pulled.
    EXPECT_EQ(dir.read("prg/ALONE.PRG").find("\x70\x07\x4e\x75"), std::string::npos);
    EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "prg/ALONE.PRG"), 5);

    // The archive is on the command line but defines no nowhere, so searching it must not hide the
    // undefined symbol.
    interop_gnu_as(dir, "lost", "\t.globl _start\n_start:\tjsr nowhere\n\trts\n");
    auto lost = interop_re_rov(dir, {"-o", dir / "prg/LOST.PRG", dir / "lost.o", dir / "libv.a"});
    EXPECT_EQ(lost.exit_code, 1);
    EXPECT_NE(lost.output.find("undefined symbol 'nowhere'"), std::string::npos) << lost.output;

    interop_gnu_as(dir, "main", gas_main);
    // A thin archive records where its members are instead of holding them, and starts with a
    // different signature from a regular archive. The member itself would satisfy main.o, so the
    // failure comes from the container.
    interop_archive(dir, "rcsT", "thin.a", {"val.o"});
    auto thin = interop_re_rov(dir, {"-o", dir / "prg/THIN.PRG", dir / "main.o", dir / "thin.a"});
    EXPECT_EQ(thin.exit_code, 1);
    EXPECT_NE(thin.output.find("unknown object format"), std::string::npos) << thin.output;
}

// Calls pick in three ways, by absolute jsr, by bsr.w within the section and through a pointer in
// data, and adds each result to d7, the exit code. The weak pick gives 1+1+1 = 3 and the strong
// one 0. A status of 1 or 2 would mean that some references still reach the weak definition, for
// example a bsr.w fixed at assembly time.
constexpr const char* weak_main =
    "\txdef\tstart\n\tweak\tpick\n\tsection\ttext\n"
    "start:\tmoveq\t#0,d7\n\tjsr\tpick\n\tadd.w\td0,d7\n\tbsr.w\tpick\n\tadd.w\td0,d7\n"
    "\tmovea.l\ttab,a0\n\tjsr\t(a0)\n\tadd.w\td0,d7\n"
    "\tmove.w\td7,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n"
    "pick:\tmoveq\t#1,d0\n\trts\n\tsection\tdata\ntab:\tdc.l\tpick\n";
// Must stay instruction for instruction the same as weak_main, because the linked text of the two
// is compared byte for byte.
constexpr const char* weak_main_gas =
    "\t.globl start\n\t.weak pick\n\t.text\n"
    "start:\tmoveq #0,%d7\n\tjsr pick\n\tadd.w %d0,%d7\n\tbsr.w pick\n\tadd.w %d0,%d7\n"
    "\tmovea.l tab,%a0\n\tjsr (%a0)\n\tadd.w %d0,%d7\n"
    "\tmove.w %d7,-(%sp)\n\tmove.w #0x4c,-(%sp)\n\ttrap #1\n"
    "pick:\tmoveq #1,%d0\n\trts\n\t.data\ntab:\t.long pick\n";
constexpr const char* strong_pick = "\txdef\tpick\npick:\tmoveq\t#0,d0\n\trts\n";

// Links with GNU ld and returns only the raw bytes of .text, so symbol tables and headers play no
// part in a comparison. The fixed text and data addresses make absolute operands equal between two
// links. It uses EXPECT because a function that returns a value cannot use ASSERT. Give each link
// its own output name, or it overwrites an earlier one.
std::string linked_text(const ScratchDir& dir, const std::vector<std::string>& objects,
                        const std::string& out) {
    std::vector<std::string> argv{"m68k-linux-gnu-ld", "-Ttext=0x1000", "-Tdata=0x4000",
                                  "-e", "start", "-o", dir / out};
    for (const std::string& object : objects) argv.push_back(dir / object);
    auto ld = fs::testing::run_peer(argv, dir);
    EXPECT_EQ(ld.exit_code, 0) << ld.output;
    auto copy = fs::testing::run_peer(
        {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", dir / out, dir / (out + ".bin")},
        dir);
    EXPECT_EQ(copy.exit_code, 0) << copy.output;
    return dir.read(out + ".bin");
}

// The weak pick gives way to a strong one: 0 with strong.o, 3 without,
// whichever linker reads the objects and whichever assembler made them.
TEST(GnuInteropPeer, StrongDefinitionReplacesAWeakOne) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-as", "binutils-m68k-linux-gnu");
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    // ELF is needed here because linked_text later hands these same objects to GNU ld.
    interop_object(dir, "main", weak_main, "elf");
    interop_object(dir, "strong", strong_pick, "elf");
    interop_gnu_as(dir, "twin", weak_main_gas);

    // main.o comes first, so the linker meets the weak definition before the strong one and has to
    // replace it.
    auto with = interop_re_rov(dir, {"-o", dir / "prg/WITH.PRG", dir / "main.o", dir / "strong.o"});
    ASSERT_EQ(with.exit_code, 0) << with.output;
    EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "prg/WITH.PRG"), 0);
    auto without = interop_re_rov(dir, {"-o", dir / "prg/WITHOUT.PRG", dir / "main.o"});
    ASSERT_EQ(without.exit_code, 0) << without.output;
    EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "prg/WITHOUT.PRG"), 3);
    auto twin = interop_re_rov(dir, {"-o", dir / "prg/TWIN.PRG", dir / "twin.o", dir / "strong.o"});
    ASSERT_EQ(twin.exit_code, 0) << twin.output;
    EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "prg/TWIN.PRG"), 0);

    // GNU ld reads re-rov's object as it reads GNU as's twin.
    EXPECT_EQ(linked_text(dir, {"main.o", "strong.o"}, "ours"),
              linked_text(dir, {"twin.o", "strong.o"}, "theirs"));
    // Without strong.o the weak definition stays in use, so this pair also compares how its
    // references are resolved.
    EXPECT_EQ(linked_text(dir, {"main.o"}, "ours_alone"),
              linked_text(dir, {"twin.o"}, "theirs_alone"));
}

} // namespace
