// Outputs that name a file the run reads, or another output of the run:
// refused before anything is written, through the built program on a host
// folder where links of both kinds are real.

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm/tests/program_run.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

using asm_tool::test::run_program_in;

// Also written into g.o, so that file holds source text under an object's name. Each refused run
// is checked against this text afterwards.
constexpr std::string_view kSource = "start:\tmove.w\t#1,d0\n\trts\n";

// The order readdir gives is unspecified, so the names are sorted to make two listings comparable
// with ==. Subfolders appear by name only, and a folder that cannot be opened yields an empty
// list.
std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::ranges::sort(names);
    return names;
}

TEST(OutputClash, AnOutputNamingAnInputOrAnotherOutputIsRefused) {
    struct Case {
        std::vector<std::string> words;  // "@" stands for the folder's path
        // Held without the "re-rov: " prefix and the newline, which are added where stderr is
        // compared.
        std::string message;
    };
    // Messages repeat each path as it was typed, while the match is on the file behind it:
    // sub/../x.s clashes with x.s. The new.prg case names a file that does not exist yet, and
    // d.p56 clashes through its default output name, with no -o given.
    const Case cases[] = {
        {{"x.s", "-o", "x.s"}, "output x.s is the same file as input x.s"},
        {{"--obj", "x.s", "-o", "x.s"}, "output x.s is the same file as input x.s"},
        {{"--raw", "x.s", "-o", "./x.s"}, "output ./x.s is the same file as input x.s"},
        {{"x.s", "--listing=x.s"}, "listing x.s is the same file as input x.s"},
        {{"x.s", "--cycles=sub/../x.s"}, "cycles snapshot sub/../x.s is the same file as input x.s"},
        {{"x.s", "--MD", "--MF=x.s"}, "dependency file x.s is the same file as input x.s"},
        {{"x.s", "--errors=x.s"}, "errors file x.s is the same file as input x.s"},
        {{"g.o", "-o", "g.o"}, "output g.o is the same file as input g.o"},
        {{"x.s", "-o", "hard.s"}, "output hard.s is the same file as input x.s"},
        {{"x.s", "-o", "soft.s"}, "output soft.s is the same file as input x.s"},
        {{"x.s", "-o", "@/x.s"}, "output @/x.s is the same file as input x.s"},
        {{"x.s", "-o", "x.prg", "--MD", "--MF=x.prg"},
         "dependency file x.prg is the same file as output x.prg"},
        {{"x.s", "-o", "new.prg", "--MD", "--MF=sub/../new.prg"},
         "dependency file sub/../new.prg is the same file as output new.prg"},
        {{"--obj", "q.s", "q.S", "q.asm"}, "output q.o is the same file as output q.o"},
        {{"--header=x.s", "y.s", "-o", "x.s"}, "output x.s is the same file as header file x.s"},
        {{"inc.s", "-o", "part.i"}, "output part.i is the same file as included file part.i"},
        {{"bin.s", "--listing=blob.bin"}, "listing blob.bin is the same file as included file blob.bin"},
        {{"p.asm56", "-o", "@/p.asm56"}, "output @/p.asm56 is the same file as input p.asm56"},
        {{"--format=p56", "d.p56"}, "output d.p56 is the same file as input d.p56"},
        {{"dinc.asm56", "-o", "d.i56"}, "output d.i56 is the same file as included file d.i56"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps a file overwritten by one failing case from upsetting
        // the next.
        fs::testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        // The system resolves sub/../x.s through the folder itself, so sub has to exist.
        dir.mkdir("sub");
        // q.s and q.S are two files only where names are case-sensitive; with q.asm they all lead
        // to q.o.
        for (const char* name : {"x.s", "y.s", "q.s", "q.S", "q.asm", "g.o"}) dir.write(name, kSource);
        dir.write("part.i", "\tnop\n");
        dir.write("inc.s", "\tinclude \"part.i\"\n\trts\n");
        dir.write("blob.bin", "ABCD");
        dir.write("bin.s", "\tincbin \"blob.bin\"\n");
        dir.write("p.asm56", "\tnop\n");
        dir.write("d.p56", "\tnop\n");
        dir.write("d.i56", "\tnop\n");
        dir.write("dinc.asm56", "\tinclude 'd.i56'\n");
        // A hard link is a second name for the same file, so no comparison of path text can match
        // hard.s to x.s.
        ASSERT_EQ(::link((dir / "x.s").c_str(), (dir / "hard.s").c_str()), 0);
        dir.symlink("x.s", "soft.s");
        // Taken after the links are made, so hard.s and soft.s belong to the expected listing.
        const std::vector<std::string> before = folder_names(dir.path());

        std::vector<std::string> words = c.words;
        std::string message = c.message;
        for (std::string& word : words) {
            // Replaces the first "@" alone, which is enough as no word holds two: in a folder
            // /tmp/a, "@/x.s" becomes "/tmp/a/x.s".
            if (const auto at = word.find('@'); at != std::string::npos) word.replace(at, 1, dir.path());
        }
        if (const auto at = message.find('@'); at != std::string::npos) {
            message.replace(at, 1, dir.path());
        }
        SCOPED_TRACE(message);
        const auto run = run_program_in(dir.path(), words);
        EXPECT_EQ(run.exit_code(), 1);
        // Compared whole, so a further message on stderr fails the case too.
        EXPECT_EQ(run.err, "re-rov: " + message + "\n");
        // Nothing was written, and every file holds what it held.
        EXPECT_EQ(folder_names(dir.path()), before);
        // Covers hard.s and soft.s as well, since both lead to this file.
        EXPECT_EQ(dir.read("x.s"), kSource);
        EXPECT_EQ(dir.read("g.o"), kSource);
        EXPECT_EQ(dir.read("part.i"), "\tnop\n");
        EXPECT_EQ(dir.read("blob.bin"), "ABCD");
        EXPECT_EQ(dir.read("d.p56"), "\tnop\n");
        EXPECT_EQ(dir.read("d.i56"), "\tnop\n");
    }
}

// Outputs that only look alike, and devices, are no clash.
TEST(OutputClash, DistinctFilesAndDevicesAreWritten) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("x.s", kSource);
    // Output and listing share one path here, yet the run must succeed: a device may be named
    // twice.
    const auto run = run_program_in(dir.path(), {"x.s", "-o", "/dev/null", "--listing=/dev/null"});
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    const auto both = run_program_in(dir.path(), {"x.s", "-o", "x.prg", "--MD", "--MF=x.d"});
    EXPECT_EQ(both.exit_code(), 0) << both.err;
    EXPECT_TRUE(dir.has("x.prg"));
    EXPECT_TRUE(dir.has("x.d"));
}

}  // namespace
