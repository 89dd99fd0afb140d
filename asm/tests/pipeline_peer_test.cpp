// The built program against the installed peers: its executables run under
// Hatari (the Pterm code is the exit status), its ELF objects pass
// m68k-linux-gnu-readelf, link with m68k-linux-gnu-ld and run under qemu.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fs/tests/peer_process.hpp"

namespace {

using fs::testing::ScratchDir;

fs::testing::PeerResult run_re_rov(const ScratchDir& dir, std::vector<std::string> words) {
    std::vector<std::string> argv{RE_ROV_PROGRAM, "--banner=none"};
    argv.insert(argv.end(), words.begin(), words.end());
    return fs::testing::run_peer(argv, dir);
}

using fs::testing::run_in_hatari;

TEST(PipelinePeer, ExecutableRunsUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/h.s",
              "\tdata\nvalue:\tdc.w\t42\n\tbss\nbuf:\tds.w\t1\n\ttext\n"
              "\tlea\tbuf,a0\n\tmove.w\tvalue,(a0)\n\tmove.w\t(a0),-(sp)\n"
              "\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n");
    auto built = run_re_rov(dir, {dir / "prg/h.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/h.PRG"), 42);
}

// Unsized MOVEs push words: GEMDOS reads function $4C and the word 42 as
// the Pterm code.
TEST(PipelinePeer, UnsizedMovesPushWordsForGemdos) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/w.s", "\ttext\n\tmove\t#42,-(sp)\n\tmove\t#$4c,-(sp)\n\ttrap\t#1\n");
    auto built = run_re_rov(dir, {"--dialect=devpac3", dir / "prg/w.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/w.PRG"), 42);
}

// A library written as a heritage object links and runs: the sum of two
// data words and the caller's base, stored and read back through bss and a
// code pointer, is the exit status.
TEST(PipelinePeer, HeritageObjectLibraryRunsUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/lib.s",
              "\txdef\taddv\n\txref\tbase\n"
              "\tdata\ntab:\tdc.l\t1,2\nfp:\tdc.l\tdone\n\tbss\nbuf:\tds.l\t4\n\ttext\n"
              "addv:\tmove.l\tbase,d0\n\tadd.l\ttab+4,d0\n\tlea\tbuf,a0\n\tmove.l\td0,(a0)\n"
              "\tmovea.l\tfp,a1\n\tjmp\t(a1)\ndone:\tmove.l\t(a0),d0\n\trts\n");
    dir.write("prg/main.s", "\txref\taddv\n\txdef\tbase\n\tdata\nbase:\tdc.l\t40\n\ttext\n"
                            "_start:\tjsr\taddv\n\tmove.w\td0,-(sp)\n\tmove.w\t#$4c,-(sp)\n"
                            "\ttrap\t#1\n");
    auto object = run_re_rov(dir, {"--dialect=vasm", "--no-opt-size", "--obj=dri", "-o",
                                   dir / "prg/lib.o", dir / "prg/lib.s"});
    ASSERT_EQ(object.exit_code, 0) << object.output;
    auto linked = run_re_rov(dir, {"--dialect=vasm", "--strip", "-o", dir / "prg/main.PRG",
                                   dir / "prg/main.s", dir / "prg/lib.o"});
    ASSERT_EQ(linked.exit_code, 0) << linked.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/main.PRG"), 42);
}

// Every object container the assembler writes, linked with a second object
// and run: an exported code label, an imported data word, local relocations
// into data, bss and code, and (where the container carries one) an exported
// equate. 33 + 2 + 7 is the Pterm code. Seka, l.out and hunk objects carry no
// symbol definitions (hunk: common references alone), so the program falls
// from the ELF object's code into theirs.
TEST(PipelinePeer, EveryLinkableContainerRoundTripsUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    const std::string motorola_library =
        "\txdef\taddv\n\txref\tbase\n{equate}"
        "\tdata\ntab:\tdc.l\t1,2\nfp:\tdc.l\tdone\n\tbss\nbuf:\tds.l\t4\n\ttext\n"
        "addv:\tmove.l\tbase,d0\n\tadd.l\ttab+4,d0\n\tlea\tbuf,a0\n\tmove.l\td0,(a0)\n"
        "\tmovea.l\tfp,a1\n\tjmp\t(a1)\ndone:\tmove.l\t(a0),d0\n\trts\n";
    const std::string madmac_library =
        "\t.globl\taddv\n\t.extern\tbase\n{equate}"
        "\t.data\ntab:\tdc.l\t1,2\nfp:\tdc.l\tdone\n\t.bss\nbuf:\tds.l\t4\n\t.text\n"
        "addv:\tmove.l\tbase,d0\n\tadd.l\ttab+4,d0\n\tlea\tbuf,a0\n\tmove.l\td0,(a0)\n"
        "\tmovea.l\tfp,a1\n\tjmp\t(a1)\ndone:\tmove.l\t(a0),d0\n\trts\n";
    // The library as an object of the container, linked with the main
    // program's ELF object and run.
    auto round_trip = [](std::string_view kind, std::string_view dialect,
                         const std::string& library, const std::string& main) {
        ScratchDir dir;
        dir.mkdir("prg");
        dir.write("prg/lib.s", library);
        dir.write("prg/main.s", main);
        auto object = run_re_rov(dir, {"-q", "--dialect=" + std::string(dialect),
                                       "--obj=" + std::string(kind), "-o", dir / "prg/lib.o",
                                       dir / "prg/lib.s"});
        ASSERT_EQ(object.exit_code, 0) << object.output;
        auto linked = run_re_rov(dir, {"-q", "--dialect=vasm", "-o", dir / "prg/main.PRG",
                                       dir / "prg/main.s", dir / "prg/lib.o"});
        ASSERT_EQ(linked.exit_code, 0) << linked.output;
        EXPECT_EQ(run_in_hatari(dir, dir / "prg/main.PRG"), 42);
    };
    struct Case {
        const char* kind;
        const char* dialect;
        bool madmac_syntax;
        bool exports_equates;
        bool upper_case_names = false;  // the container stores names upper-cased
    };
    const Case cases[] = {
        {"elf", "vasm", false, true},      {"dri", "vasm", false, true},
        {"dri", "madmac", true, true},     {"dri", "rmac", true, true},
        {"dri", "alcyon", false, true},    {"aout", "vasm", false, true},
        {"gst", "vasm", false, true},      {"gst", "devpac3", false, true},
        {"gst", "metacomco", false, true}, {"gst", "gstasm", false, true, true},
        {"purec", "vasm", false, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.kind) + "-" + c.dialect;
        SCOPED_TRACE(name);
        std::string library = c.madmac_syntax ? madmac_library : motorola_library;
        const std::string equate = !c.exports_equates ? ""
                                   : c.madmac_syntax  ? "\t.globl\tseven\nseven\t=\t7\n"
                                                      : "\txdef\tseven\nseven\tequ\t7\n";
        library.replace(library.find("{equate}"), 8, equate);
        std::string main =
            std::string("\txref\taddv\n") + (c.exports_equates ? "\txref\tseven\n" : "") +
            "\txdef\tbase\n\tdata\nbase:\tdc.l\t33\n\ttext\n_start:\tjsr\taddv\n"
            "\tadd.l\t#" + (c.exports_equates ? "seven" : "7") + ",d0\n"
            "\tmove.w\td0,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n";
        if (c.upper_case_names) {
            for (std::string* text : {&library, &main}) {
                for (const std::string_view name : {"addv", "base", "seven"}) {
                    for (std::size_t at = text->find(name); at != std::string::npos;
                         at = text->find(name, at + 1)) {
                        for (std::size_t k = 0; k < name.size(); ++k) {
                            (*text)[at + k] = static_cast<char>(name[k] - 'a' + 'A');
                        }
                    }
                }
            }
        }
        round_trip(c.kind, c.dialect, library, main);
    }

    struct FallCase {
        const char* kind;
        const char* dialect;
        const char* library;
        const char* main;
    };
    // The library ends the program; a PC-relative operand is its local
    // reference, resolved before the object is written.
    const char* const plain_library = "\tadd.l\ttab(pc),d0\n\tmove.w\td0,-(sp)\n"
                                      "\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\ntab:\tdc.l\t35\n";
    const char* const plain_main = "\ttext\n\tmoveq\t#7,d0\n\tnop\n";
    const FallCase falls[] = {
        {"seka", "seka", plain_library, plain_main},
        {"lout", "vasm", plain_library, plain_main},
        {"hunk", "lattice",
         "\tcomm\tbase,4\n\tadd.l\tbase,d0\n\taddq.l\t#2,d0\n\tmove.w\td0,-(sp)\n"
         "\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n",
         "\txdef\tbase\n\tdata\nbase:\tdc.l\t33\n\ttext\n\tmoveq\t#7,d0\n\tnop\n"},
    };
    for (const FallCase& c : falls) {
        SCOPED_TRACE(c.kind);
        round_trip(c.kind, c.dialect, c.library, c.main);
    }
}

// Code first, its data and equates after: every operand refers forward.
TEST(PipelinePeer, ForwardReferencesRunUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/f.s",
              "\ttext\n"
              "start:\tlea\ttable,a0\n\tmove.l\t#table,a1\n\tcmpa.l\ta0,a1\n\tbne\tfail\n"
              "\tmoveq\t#0,d0\n\tmove.w\t(a0),d0\n\tadd.w\tcount,d0\n\tadd.l\t#five,d0\n"
              "\tbsr\tfinish\n"
              "fail:\tmove.w\t#1,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n"
              "finish:\tmove.w\td0,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n"
              "table:\tdc.w\t30\nfive\tequ\t5\n\tdata\ncount:\tdc.w\t7\n");
    auto built = run_re_rov(dir, {dir / "prg/f.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/f.PRG"), 42);
}

// Branches into code of the data section, whose displacements the link
// writes: short with room before the data, and of no size (the word form).
// The Pterm code, set before the branch, is the exit status.
TEST(PipelinePeer, BranchesIntoAnotherSectionRunUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    struct Case {
        const char* branch;
        int code;
    };
    const Case cases[] = {{"bra.s\ttail\n\tnop", 3}, {"bra\ttail", 5}, {"bsr.s\ttail\n\tnop", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        ScratchDir dir;
        dir.mkdir("prg");
        dir.write("prg/b.s", std::string("\ttext\n\tmoveq\t#") + std::to_string(c.code) +
                                 ",d0\n\t" + c.branch +
                                 "\n\tdata\ntail:\tmove.w\td0,-(sp)\n\tmove.w\t#$4c,-(sp)\n"
                                 "\ttrap\t#1\n");
        auto built = run_re_rov(dir, {dir / "prg/b.s"});
        ASSERT_EQ(built.exit_code, 0) << built.output;
        EXPECT_EQ(run_in_hatari(dir, dir / "prg/b.PRG"), c.code);
    }
}

// Values the object cannot know when it is written: an equate of another
// source in quick and byte fields, distances between labels of different
// sections (PC-relative, or the relocation pair when neither label lies in
// the field's section), an external in an index displacement. Each check
// compares the value the instruction computed with one computed at run
// time; the first that differs ends the program with its number, all right
// with 0.
TEST(PipelinePeer, FieldsTheLinkWritesRunUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/r.s", "\txdef\tRCODE,OFF,BIT,ext\nRCODE\tequ\t7\nOFF\tequ\t4\nBIT\tequ\t3\n"
                         "\tdata\next:\tdc.l\t0\n");
    dir.write("prg/m.s",
              "\txref\tRCODE,OFF,BIT,ext\n"
              "\ttext\n"
              "start:\tmoveq\t#1,d7\n\tmoveq\t#RCODE,d0\n\tcmp.l\t#7,d0\n\tbne\tfail\n"
              "\tmoveq\t#2,d7\n\tmove.l\t#buf-start,d0\n\tlea\tbuf,a1\n\tlea\tstart(pc),a0\n"
              "\tsuba.l\ta0,a1\n\tcmp.l\ta1,d0\n\tbne\tfail\n"
              "\tmoveq\t#3,d7\n\tmove.w\tdistance(pc),d0\n\tcmp.w\ta1,d0\n\tbne\tfail\n"
              "\tmoveq\t#4,d7\n\tlea\tbuf-start(a0),a2\n\tlea\tbuf,a3\n\tcmpa.l\ta2,a3\n"
              "\tbne\tfail\n"
              "\tmoveq\t#5,d7\n\tlea\tfromext(pc),a2\n\tmove.l\t(a2),d0\n\tlea\text,a3\n"
              "\tsuba.l\ta2,a3\n\tcmp.l\ta3,d0\n\tbne\tfail\n"
              "\tmoveq\t#6,d7\n\tlea\tbytes,a0\n\tmoveq\t#1,d1\n\tmove.b\t(OFF,a0,d1.w),d0\n"
              "\tcmp.b\t#5,d0\n\tbne\tfail\n"
              "\tmoveq\t#7,d7\n\tmoveq\t#0,d2\n\tbset\t#BIT,d2\n\tmove.b\t#RCODE,d3\n"
              "\tadd.b\td3,d2\n\tcmp.b\t#15,d2\n\tbne\tfail\n"
              "\tmoveq\t#8,d7\n\tmoveq\t#after-near,d0\n\tlea\tafter,a0\n\tlea\tnear(pc),a1\n"
              "\tsuba.l\ta1,a0\n\tcmp.l\ta0,d0\n\tbne\tfail\n"
              "\tmoveq\t#9,d7\n\tlea\tbytes,a0\n\tlea\tbuf-bytes(a0),a2\n\tlea\tbuf,a3\n"
              "\tcmpa.l\ta2,a3\n\tbne\tfail\n"
              "\tmoveq\t#0,d7\n"
              "fail:\tmove.w\td7,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n"
              "distance:\tdc.w\tbuf-start\nfromext:\tdc.l\text-*\nnear:\tnop\n"
              "\tdata\nbytes:\tdc.b\t0,1,2,3,4,5,6,7\n"
              "\tbss\nafter:\tds.w\t1\nbuf:\tds.l\t4\n");
    auto built = run_re_rov(dir, {"-o", dir / "prg/m.PRG", dir / "prg/m.s", dir / "prg/r.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/m.PRG"), 0);
}

// The 68020 full format with base and outer displacements that name labels
// of another section or of another source, run on a TT.
TEST(PipelinePeer, FullFormatDisplacementsRunOnATt) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    dir.write("prg/e.s", "\txdef\text\n\tdata\next:\tdc.l\tother\nother:\tdc.l\t77\n");
    dir.write("prg/f.s",
              "\txref\text\n\ttext\n"
              "start:\tmoveq\t#1,d7\n\tmove.l\t([ptr,pc]),d0\n\tcmp.l\t#42,d0\n\tbne\tfail\n"
              "\tmoveq\t#2,d7\n\tlea\tzero,a0\n\tmove.l\t([a0],ptr),d1\n\tlea\ttab,a1\n"
              "\tcmpa.l\td1,a1\n\tbne\tfail\n"
              "\tmoveq\t#3,d7\n\tsuba.l\ta1,a1\n\tmoveq\t#1,d2\n\tmove.l\t(ptr,a1,d2.w*4),d3\n"
              "\tcmp.l\t#99,d3\n\tbne\tfail\n"
              "\tmoveq\t#4,d7\n\tmove.l\t([ext.l,pc]),d4\n\tcmp.l\t#77,d4\n\tbne\tfail\n"
              "\tmoveq\t#0,d7\n"
              "fail:\tmove.w\td7,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n"
              "\tdata\nptr:\tdc.l\ttab\n\tdc.l\t99\ntab:\tdc.l\t42\nzero:\tdc.l\t0\n");
    auto built = run_re_rov(dir, {"--cpu=68020", "-o", dir / "prg/f.PRG", dir / "prg/f.s",
                                  dir / "prg/e.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/f.PRG", "tt"), 0);
}

TEST(PipelinePeer, BundledExampleWritesItsGreeting) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    ScratchDir dir;
    dir.mkdir("prg");
    std::filesystem::copy_file(RE_ROV_EXAMPLE_DIR "/hello.s", dir / "prg/hello.s");
    auto built = run_re_rov(dir, {dir / "prg/hello.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_NE(built.output.find("hello.PRG"), std::string::npos) << built.output;
    EXPECT_EQ(run_in_hatari(dir, dir / "prg/hello.PRG"), 0);
    EXPECT_EQ(dir.read("prg/HELLO.TXT"), "Hello from re-rov!\r\n");
}

TEST(PipelinePeer, ElfObjectLinksAndRunsUnderQemu) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-readelf", "binutils-m68k-linux-gnu");
    ScratchDir dir;
    dir.write("x.s", "\txdef\t_start\n\tdata\nvalue:\tdc.l\t42\n\ttext\n"
                     "_start:\tmove.l\tvalue,d1\n\tmoveq\t#1,d0\n\ttrap\t#0\n");
    auto built = run_re_rov(dir, {"--obj", dir / "x.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    auto readelf = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-a", "-W", dir / "x.o"}, dir);
    EXPECT_EQ(readelf.exit_code, 0) << readelf.output;
    EXPECT_EQ(readelf.output.find("Warning"), std::string::npos) << readelf.output;
    EXPECT_EQ(readelf.output.find("Error"), std::string::npos) << readelf.output;
    auto linked =
        fs::testing::run_peer({"m68k-linux-gnu-ld", "-o", dir / "x", dir / "x.o"}, dir);
    ASSERT_EQ(linked.exit_code, 0) << linked.output;
    SKIP_WITHOUT_PEER("qemu-m68k", "qemu-user");
    auto ran = fs::testing::run_peer({"qemu-m68k", "-cpu", "m68000", dir / "x"}, dir);
    EXPECT_EQ(ran.exit_code, 42) << ran.output;
}

TEST(PipelinePeer, GasSectionsInTheObject) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-readelf", "binutils-m68k-linux-gnu");
    ScratchDir dir;
    dir.write("s.s", "\t.section .rodata,\"a\"\n\t.byte 1\n\t.section .bss.buf\n\t.skip 4\n"
                     "\t.section .str,\"ms\"\n\t.asciz \"hi\"\n");
    auto built = run_re_rov(dir, {"--obj", dir / "s.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    auto readelf = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-S", "-W", dir / "s.o"}, dir);
    ASSERT_EQ(readelf.exit_code, 0) << readelf.output;
    const std::string& out = readelf.output;
    auto line_of = [&](std::string_view name) {
        std::size_t at = out.find(name);
        if (at == std::string::npos) return std::string();
        return out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(line_of(" .rodata ").find(" A "), std::string::npos) << out;
    const std::string bss = line_of(" .bss.buf ");
    EXPECT_NE(bss.find("NOBITS"), std::string::npos) << out;
    EXPECT_NE(bss.find(" WA "), std::string::npos) << out;
    const std::string str = line_of(" .str ");
    EXPECT_NE(str.find(" MS "), std::string::npos) << out;
    EXPECT_NE(str.find(" 01 "), std::string::npos) << out;
}

TEST(PipelinePeer, DeclarationsBindTheObjectSymbols) {
    SKIP_WITHOUT_PEER("m68k-linux-gnu-readelf", "binutils-m68k-linux-gnu");
    ScratchDir dir;
    dir.write("d.s", "\txdef\ta\n\txref\tb\n\tweak\tc\na:\tdc.l\tb\nc:\tdc.w\t0\n");
    auto built = run_re_rov(dir, {"--obj", dir / "d.s"});
    ASSERT_EQ(built.exit_code, 0) << built.output;
    auto readelf = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-s", "-W", dir / "d.o"}, dir);
    ASSERT_EQ(readelf.exit_code, 0) << readelf.output;
    const std::string& out = readelf.output;
    EXPECT_NE(out.find("GLOBAL DEFAULT    1 a\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GLOBAL DEFAULT  UND b\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WEAK   DEFAULT    1 c\n"), std::string::npos) << out;
}

} // namespace
