// Analyses of open documents: what is published, where, and for which files.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "asm/src/lsp/analysis.hpp"
#include "asm/src/lsp/dispatcher.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "asm/tests/lsp_test_support.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace {

namespace lsp = asm_tool::lsp;
using lsp::Document;
using lsp::Range;

// A view and not a copy: the text must outlive the span.
std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A server over an in-memory disk, fed one message at a time.
class LspAnalysisTest : public ::testing::Test {
 public:
    // The server shares the disk that the tests write to, so a later write() changes what its next
    // analysis reads. The directory is made first, to give the files a parent.
    LspAnalysisTest() : disk_handle(std::make_shared<fs::MemFs>(fs::new_mem_fs())), disk(*disk_handle),
                        server(disk_handle) {
        EXPECT_TRUE(disk.create_dir_all("/w"));
    }

    // Replaces the file if it exists. The server gets no message about it, so a test has to send
    // one before the new content shows in a publication.
    void write(std::string_view path, std::string_view text) {
        ASSERT_TRUE(disk.write_file(path, text_bytes(text)));
    }

    // The notifications of one message, as JSON values.
    std::vector<lsp::Json> send(const std::string& body) {
        // Opening, changing and closing are notifications in LSP, so a response here is a failure.
        // The checks are EXPECT because ASSERT can't be used in a function that returns a value.
        const lsp::MessageOutput out = lsp::handle_message(server, body);
        EXPECT_TRUE(out.responses.empty());
        std::vector<lsp::Json> params;
        for (const lsp::Notification& notification : out.notifications) {
            EXPECT_EQ(notification.method, "textDocument/publishDiagnostics");
            params.push_back(*notification.params);
        }
        return params;
    }

    // Like send, but keeps each notification as its full text, for tests that compare the exact
    // bytes, including whether a version is present.
    std::vector<std::string> texts(const std::string& body) {
        const lsp::MessageOutput out = lsp::handle_message(server, body);
        std::vector<std::string> bodies;
        for (const lsp::Notification& notification : out.notifications) {
            bodies.push_back(lsp::to_json_text(notification));
        }
        return bodies;
    }

    std::shared_ptr<fs::MemFs> disk_handle;
    // Refers to the object that disk_handle owns, so it has to be declared after it: members are
    // initialised in declaration order, whatever the order of the initialiser list.
    fs::MemFs& disk;
    lsp::LspServer server;
};

TEST_F(LspAnalysisTest, ACleanDocumentPublishesAnEmptyListWithItsVersion) {
    // An empty list is still published, since in LSP that is what clears marks the client already
    // shows. The version 4 sent with the document comes back with it.
    EXPECT_EQ(texts(lsp_test::did_open("file:///w/a.s", "\tmoveq\t#1,d0\n\trts\n", 4)),
              std::vector<std::string>{lsp_test::clean_publication("file:///w/a.s", 4)});
}

TEST_F(LspAnalysisTest, AnUnknownMnemonicIsOneErrorOnItsLine) {
    const auto published = send(lsp_test::did_open("file:///w/a.s", "\tnop\n\tfrob\td0\n"));
    ASSERT_EQ(published.size(), 1u);
    const lsp::Json& list = published[0]["diagnostics"];
    ASSERT_EQ(list.size(), 1u) << published[0].dump();
    const lsp::Json& diagnostic = list[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : diagnostic.items()) keys.push_back(key);
    // The list is exact, so a member added to these diagnostics has to be added here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "range", "severity", "source"}));
    EXPECT_EQ(diagnostic["code"], "unknown-mnemonic");
    EXPECT_EQ(diagnostic["severity"], 1);
    EXPECT_EQ(diagnostic["source"], "re-rov");
    // LSP counts lines from 0, so the second line of the text is 1. Severity 1 is an error in LSP
    // and 2 a warning.
    EXPECT_EQ(diagnostic["range"]["start"]["line"], 1);
    EXPECT_EQ(diagnostic["range"]["end"]["line"], 1);
}

TEST_F(LspAnalysisTest, ChangesAndClosesFollowTheDispatchRules) {
    const std::string uri = "file:///w/a.s";
    // A change of an unopened document with two changes opens the second text.
    auto published = send(lsp_test::did_change(
        uri, 3, R"([{"text":"\tfrob\n"},{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"\tnop\n"}])"));
    ASSERT_EQ(published.size(), 1u);
    // The second change is taken as the whole text and its range is not applied. Inserting at 0:0
    // would have given the nop line followed by the frob line.
    EXPECT_EQ(server.documents.at(uri).text(), "\tnop\n");
    EXPECT_EQ(published[0]["version"], 3);
    EXPECT_TRUE(published[0]["diagnostics"].empty());

    // An inverted range keeps the text, but the version is set and the document published.
    published = send(lsp_test::did_change(
        uri, 4, R"([{"range":{"start":{"line":1,"character":0},"end":{"line":0,"character":0}},"text":"x"}])"));
    ASSERT_EQ(published.size(), 1u);
    // The start 1:0 lies after the end 0:0, so the "x" goes nowhere.
    EXPECT_EQ(server.documents.at(uri).text(), "\tnop\n");
    EXPECT_EQ(published[0]["version"], 4);

    // "range":null replaces the whole text.
    published = send(lsp_test::did_change(uri, 5, R"([{"range":null,"text":"\tfrob\n"}])"));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["diagnostics"].size(), 1u);

    // A close clears without a version, also for a URI never opened.
    EXPECT_EQ(texts(lsp_test::did_close(uri)),
              std::vector<std::string>{lsp_test::empty_publication(uri)});
    EXPECT_FALSE(server.documents.contains(uri));
    EXPECT_EQ(texts(lsp_test::did_close("file:///w/never.s")),
              std::vector<std::string>{lsp_test::empty_publication("file:///w/never.s")});
    // An empty change list of an unopened document opens nothing.
    EXPECT_TRUE(send(lsp_test::did_change("file:///w/b.s", 1, "[]")).empty());
}

TEST_F(LspAnalysisTest, AUriThatNamesNoFileIsAssembledUnderItsText) {
    // With no path there is no extension to go by, and the 68000 side takes the document. The URI
    // comes back exactly as it was sent.
    const auto published = send(lsp_test::did_open("untitled:x", "\tfrob\n"));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["uri"], "untitled:x");
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    EXPECT_EQ(published[0]["diagnostics"][0]["code"], "unknown-mnemonic");
}

TEST_F(LspAnalysisTest, DspDocumentsAreChosenByExtension) {
    struct DspExtensionCase {
        const char* uri;
        bool dsp;
    };
    // Extensions match in either case. A file named just .dsp has no extension, and
    // untitled:d.asm56 is not a file URI, so its ending does not count.
    const DspExtensionCase cases[] = {
        {"file:///w/d.ASM56", true}, {"file:///w/d.p56", true}, {"file:///w/d.Dsp", true},
        {"file:///w/d.s56", true},   {"file:///w/d.A56", true},  {"file:///w/.dsp", false},
        {"file:///w/d.s", false},    {"file:///w/d.asm", false}, {"untitled:d.asm56", false},
    };
    for (const DspExtensionCase& c : cases) {
        SCOPED_TRACE(c.uri);
        // Two labels of one name: the DSP56000 assembler refuses the second.
        const auto published = send(lsp_test::did_open(c.uri, "loop    nop\nloop    nop\n"));
        ASSERT_EQ(published.size(), 1u);
        ASSERT_FALSE(published[0]["diagnostics"].empty());
        // Both assemblers complain about the repeated label, so the source of the first diagnostic
        // tells which one ran.
        EXPECT_EQ(published[0]["diagnostics"][0]["source"], c.dsp ? "da-zud-uve" : "re-rov");
    }
}

// DSP56000 lines that are sound publish nothing, whichever of the source
// extensions the document has; a line no form takes gets one diagnostic.
TEST_F(LspAnalysisTest, DspDocumentsAreAssembledAsDsp) {
    const std::string valid = "\tmove x:(r0)+,x0\n\tnop\nloop\tdo #4,done\n\tmac x0,y0,a\ndone\n";
    for (const char* uri : {"file:///w/v.a56", "file:///w/v.s56"}) {
        SCOPED_TRACE(uri);
        const auto published = send(lsp_test::did_open(uri, valid));
        ASSERT_EQ(published.size(), 1u);
        EXPECT_TRUE(published[0]["diagnostics"].empty()) << published[0].dump();
    }
    // The mnemonic add is known but no form has these three operands, so the message comes from
    // encoding and not from an unknown name.
    const auto bad = send(lsp_test::did_open("file:///w/bad.a56", "\tnop\n\tadd x0,y0,a\n"));
    ASSERT_EQ(bad.size(), 1u);
    ASSERT_EQ(bad[0]["diagnostics"].size(), 1u) << bad[0].dump();
    EXPECT_EQ(bad[0]["diagnostics"][0]["source"], "da-zud-uve");
    EXPECT_EQ(bad[0]["diagnostics"][0]["message"], "encode error: no form of add takes these operands");
    EXPECT_EQ(bad[0]["diagnostics"][0]["range"]["start"]["line"], 1);
}

TEST_F(LspAnalysisTest, DspDiagnosticsCoverTheFirstTokenOfTheirLine) {
    const auto published = send(lsp_test::did_open("file:///w/d.ASM56", "loop    nop\nloop    nop\n"));
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    // The duplicate is the second line, and the range covers its label: characters 0 to 4 for
    // "loop". Unlike the 68000 diagnostics above, this one has no code member.
    EXPECT_EQ(lsp::compact_json_text(published[0]["diagnostics"][0]),
              R"({"message":"duplicate label 'loop'","range":{"end":{"character":4,"line":1},)"
              R"("start":{"character":0,"line":1}},"severity":1,"source":"da-zud-uve"})");

    // The comma is the first thing after three blanks and counts as a token of its own, so the
    // range is 3 to 4 and does not reach x0.
    const auto comma = send(lsp_test::did_open("file:///w/e.asm56", "\tnop\n   , x0\n"));
    ASSERT_EQ(comma.size(), 1u);
    ASSERT_FALSE(comma[0]["diagnostics"].empty()) << comma[0].dump();
    const lsp::Json& range = comma[0]["diagnostics"][0]["range"];
    EXPECT_EQ(range["start"]["character"], 3);
    EXPECT_EQ(range["end"]["character"], 4);
    EXPECT_EQ(range["start"]["line"], 1);
}

TEST_F(LspAnalysisTest, IncludedFilesGetTheirOwnPublications) {
    write("/w/defs.s", "\tnop\n  \tfrob\td0\n");
    const std::string main_uri = "file:///w/main.s";
    const std::string defs_uri = "file:///w/defs.s";
    const std::string main_text = "\tinclude \"defs.s\"\n\tnop\n";

    // Not open: one character at the column, no version.
    auto published = send(lsp_test::did_open(main_uri, main_text));
    ASSERT_EQ(published.size(), 2u);
    // The included file's list comes before the one of the document that was opened.
    EXPECT_EQ(published[0]["uri"], defs_uri);
    EXPECT_FALSE(published[0].contains("version"));
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u) << published[0].dump();
    const lsp::Json& range = published[0]["diagnostics"][0]["range"];
    EXPECT_EQ(range["start"]["line"], 1);
    EXPECT_EQ(range["end"]["line"], 1);
    EXPECT_EQ(range["end"]["character"].get<int>() - range["start"]["character"].get<int>(), 1);
    EXPECT_EQ(published[1]["uri"], main_uri);
    EXPECT_TRUE(published[1]["diagnostics"].empty());

    // Fixed on disk: an empty list on this and every later analysis.
    write("/w/defs.s", "\tnop\n");
    // Two rounds, because the first could pass if the empty list were sent only when the error
    // disappears. The second shows that it is repeated.
    for (int version = 2; version <= 3; ++version) {
        SCOPED_TRACE(version);
        published = send(lsp_test::did_change(main_uri, version,
                                              "[{\"text\":" + lsp_test::quoted(main_text) + "}]"));
        ASSERT_EQ(published.size(), 2u);
        EXPECT_EQ(published[0]["uri"], defs_uri);
        EXPECT_TRUE(published[0]["diagnostics"].empty());
    }

    // Opened with an unsaved error over the fixed disk copy: its text counts, with its version.
    send(lsp_test::did_open(defs_uri, "\tnop\n\tnop\n\tfrob\n", 7));
    published = send(lsp_test::did_change(main_uri, 4,
                                          "[{\"text\":" + lsp_test::quoted(main_text) + "}]"));
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0]["uri"], defs_uri);
    EXPECT_EQ(published[0]["version"], 7);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    EXPECT_EQ(published[0]["diagnostics"][0]["range"]["start"]["line"], 2);
    // With the text of defs.s open, the range covers the whole token, 1 to 5 for "frob", instead
    // of one character.
    EXPECT_EQ(published[0]["diagnostics"][0]["range"]["start"]["character"], 1);
    EXPECT_EQ(published[0]["diagnostics"][0]["range"]["end"]["character"], 5);

    // Closing main.s clears only main.s while defs.s is open, which then
    // shows its own analysis; both otherwise.
    published = send(lsp_test::did_close(main_uri));
    ASSERT_EQ(published.size(), 2u);
    // The helper gives a whole message while send returns the params alone, so they are taken out
    // before comparing.
    EXPECT_EQ(published[0], lsp::Json::parse(lsp_test::empty_publication(main_uri))["params"]);
    EXPECT_EQ(published[1]["uri"], defs_uri);
    EXPECT_EQ(published[1]["version"], 7);
    ASSERT_EQ(published[1]["diagnostics"].size(), 1u);
    EXPECT_EQ(published[1]["diagnostics"][0]["code"], "unknown-mnemonic");
    // Sets up the other case: defs.s is closed and main.s opened while the disk copy is still
    // clean. The error written next is first seen by the change message, and closing main.s then
    // has two lists to clear.
    send(lsp_test::did_close(defs_uri));
    send(lsp_test::did_open(main_uri, main_text));
    write("/w/defs.s", "\tfrob\n");
    send(lsp_test::did_change(main_uri, 2, "[{\"text\":" + lsp_test::quoted(main_text) + "}]"));
    EXPECT_EQ(texts(lsp_test::did_close(main_uri)),
              (std::vector<std::string>{lsp_test::empty_publication(main_uri),
                                        lsp_test::empty_publication(defs_uri)}));
}

// One diagnostic as "code severity line:character-line:character".
std::string placed(const lsp::Json& diagnostic) {
    const lsp::Json& range = diagnostic["range"];
    // DSP diagnostics carry no code. value() then gives "-", where indexing a const object by a
    // missing key is not allowed.
    return diagnostic.value("code", std::string("-")) + " " +
           std::to_string(diagnostic["severity"].get<int>()) + " " +
           std::to_string(range["start"]["line"].get<int>()) + ":" +
           std::to_string(range["start"]["character"].get<int>()) + "-" +
           std::to_string(range["end"]["line"].get<int>()) + ":" +
           std::to_string(range["end"]["character"].get<int>());
}

// Keeps the published order, so expected lists must name the diagnostics in that order.
std::vector<std::string> placed_list(const lsp::Json& publication) {
    std::vector<std::string> out;
    for (const lsp::Json& diagnostic : publication["diagnostics"]) out.push_back(placed(diagnostic));
    return out;
}

// The publication for one URI among those of a message; fails when there is
// not exactly one.
lsp::Json publication_for(const std::vector<lsp::Json>& published, const std::string& uri) {
    // Counted before the search, so that a URI published twice is reported as well as a missing
    // one. Without a match the result is an empty object, and the test goes on after the recorded
    // failure.
    const auto count = std::ranges::count_if(
        published, [&](const lsp::Json& params) { return params["uri"] == uri; });
    EXPECT_EQ(count, 1) << uri;
    for (const lsp::Json& params : published) {
        if (params["uri"] == uri) return params;
    }
    return lsp::Json::object();
}

// An empty expected list means that the document must publish no diagnostics. An empty
// first_message skips the check of the wording.
struct PlacedCase {
    const char* name;
    const char* text;
    std::vector<std::string> expected;  // as `placed` shows them
    const char* first_message = "";     // the start of the first one's message
};

// Declared ahead so that the tables can stand before the loop they share.
void check_placed_cases(LspAnalysisTest& test, std::span<const PlacedCase> cases);

TEST_F(LspAnalysisTest, NamesNothingDeclaresAreWarningsOverTheName) {
    // Read by the last case, which includes it for helper and MAXLEN.
    write("/w/defs.s", "helper: rts\nMAXLEN  equ     80\n");
    // The ranges cover the name alone. In the first line "start:" and two blanks put bsr at 8 and
    // its operand at 16, and the 15 letters of no_such_routine end at 31. For #UNDEF the range
    // starts after the #, at 17, and for typo2+4 it stops before the +, at 25. A size suffix does
    // belong to it: count.w runs from 19 to 26.
    const PlacedCase cases[] = {
        {"a branch, an immediate and a long of data",
         "start:  bsr     no_such_routine\n        move.w  #UNDEF,d0\n        dc.l    typo_ptr\n",
         {"implicit-extern 2 0:16-0:31", "implicit-extern 2 1:17-1:22",
          "implicit-extern 2 2:16-2:24"},
         "'no_such_routine' is not declared in this file \u2014 taken as an external for the "
         "linker to resolve. If that is a typo, this is where it went wrong; if it is "
         "deliberate, declare it with `xref no_such_routine`."},
        {"a loop counter's target after a local label",
         "main:\n.wait:  nop\n        dbra    d0,typo\n        dc.w    1,2,typo2+4\n",
         {"implicit-extern 2 2:19-2:23", "implicit-extern 2 3:20-3:25"},
         "'typo' is not declared"},
        {"an address in an effective address and a jump",
         "        lea     buffr(pc),a0\n        jmp     nowhere\n        move.l  d0,count.w\n",
         {"implicit-extern 2 0:16-0:21", "implicit-extern 2 1:16-1:23",
          "implicit-extern 2 2:19-2:26"},
         "'buffr' is not declared"},
        {"declared, defined later or in an include: nothing",
         "        include \"defs.s\"\n        xref    ext\n        bsr     ext\n"
         "        dc.l    ext,later,helper\n        move.w  #MAXLEN,d0\n        bsr     later\n"
         "later:  rts\n",
         {}},
    };
    check_placed_cases(*this, cases);
}

TEST_F(LspAnalysisTest, ReportsAboutAnInstructionLandOnItsMnemonic) {
    // The label is skipped, with or without a colon, and the size suffix is included: mvoe.l runs
    // from 8 to 14. A missing operand has no text of its own to mark, so move.l is marked instead.
    // The undefined local label is the exception that marks the name, and it is an error where an
    // undeclared global name is just a warning.
    const PlacedCase cases[] = {
        {"a misspelt mnemonic after a label", "x:      mvoe.l  d0,d1\n",
         {"unknown-mnemonic 1 0:8-0:14"}, "unknown mnemonic 'mvoe"},
        {"after a label without a colon", "loop    frob    d2\n", {"unknown-mnemonic 1 0:8-0:12"},
         "unknown mnemonic 'frob'"},
        {"a missing operand after a label", "y:      move.l  d0\n",
         {"operand-error 1 0:8-0:14"}, "instruction requires 2 operands"},
        {"without a label", "        frob\n", {"unknown-mnemonic 1 0:8-0:12"}},
        {"an undefined local label: the name", "main:\n.lp:    bra.s   .lopp\n",
         {"expr-error 1 1:16-1:21"}, "undefined local label"},
    };
    check_placed_cases(*this, cases);
}

// Every case opens its own URI (c1.s, c2.s and so on), so documents left open by earlier cases are
// not reopened or changed. The numbers restart with each call, which works because each test has
// its own fixture and server.
void check_placed_cases(LspAnalysisTest& test, std::span<const PlacedCase> cases) {
    int serial = 0;
    for (const PlacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uri = "file:///w/c" + std::to_string(++serial) + ".s";
        const auto published = test.send(lsp_test::did_open(uri, c.text));
        // One publication is expected even for the case that includes defs.s: a file that is not
        // open and has had no diagnostics is not published.
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(placed_list(published[0]), c.expected) << published[0].dump();
        // Compared as a prefix, so a case can give the start of a long message.
        if (!c.expected.empty() && *c.first_message != '\0') {
            EXPECT_TRUE(published[0]["diagnostics"][0]["message"].get<std::string>().starts_with(
                c.first_message))
                << published[0]["diagnostics"][0]["message"];
        }
        EXPECT_EQ(published[0]["diagnostics"].size(), c.expected.size());
    }
}

// main.s defines what its part file uses; either opened first, part.s shows
// what main.s's analysis finds in it.
TEST_F(LspAnalysisTest, APartFileIsAnalysedThroughItsIncluder) {
    const std::string main_uri = "file:///w/main.s";
    const std::string part_uri = "file:///w/part.s";
    // Analysed alone this text fails, since neither wait nor BUFSZ is defined in it. Both come
    // from the head that main.s puts before the include.
    const std::string part_text = "part:   wait\n        move.w  #BUFSZ,d0\n";
    struct IncluderCase {
        const char* name;
        std::string main_text;
        bool part_first;
    };
    // Stays on disk and is never opened, so the third case has to reach part.s through a file that
    // is not a document of the server.
    write("/w/mid.s", "        include \"part.s\"\n");
    const std::string head = "wait    macro\n        nop\n        endm\nBUFSZ   equ     64\n";
    const IncluderCase cases[] = {
        {"main.s opened first", head + "        include \"part.s\"\n", false},
        {"part.s opened first", head + "        include \"part.s\"\n", true},
        {"through a file not open", head + "        include \"mid.s\"\n", false},
    };
    for (const IncluderCase& c : cases) {
        SCOPED_TRACE(c.name);
        write("/w/part.s", part_text);
        if (c.part_first) {
            // main.s is not open yet, so part.s is judged by itself and the macro call is an
            // unknown mnemonic.
            const auto alone = send(lsp_test::did_open(part_uri, part_text, 3));
            ASSERT_EQ(alone.size(), 1u);
            EXPECT_EQ(alone[0]["diagnostics"][0]["message"], "unknown mnemonic 'wait'");
            const auto both = send(lsp_test::did_open(main_uri, c.main_text, 1));
            EXPECT_EQ(publication_for(both, main_uri)["diagnostics"], lsp::Json::array());
            // Opening main.s publishes part.s again although part.s did not change. The version is
            // part.s's own 3, not the 1 of the document that caused the analysis.
            const lsp::Json part = publication_for(both, part_uri);
            EXPECT_EQ(part["diagnostics"], lsp::Json::array()) << part.dump();
            EXPECT_EQ(part["version"], 3);
        } else {
            send(lsp_test::did_open(main_uri, c.main_text, 1));
            const auto both = send(lsp_test::did_open(part_uri, part_text, 3));
            EXPECT_EQ(publication_for(both, main_uri)["diagnostics"], lsp::Json::array());
            const lsp::Json part = publication_for(both, part_uri);
            EXPECT_EQ(part["diagnostics"], lsp::Json::array()) << part.dump();
            EXPECT_EQ(part["version"], 3);
        }

        // A typo in the part is its only error, with its version.
        const auto typed = send(lsp_test::did_change(
            part_uri, 4,
            "[{\"text\":" + lsp_test::quoted("part:   wait\n        frob\n        move.w  #BUFSZ,d0\n") +
                "}]"));
        // The error is listed under the file it stands in, so the includer's list stays empty.
        EXPECT_EQ(publication_for(typed, main_uri)["diagnostics"], lsp::Json::array());
        const lsp::Json part = publication_for(typed, part_uri);
        EXPECT_EQ(part["version"], 4);
        EXPECT_EQ(placed_list(part), std::vector<std::string>{"unknown-mnemonic 1 1:8-1:12"})
            << part.dump();

        // Closed, main.s no longer shows part.s's list: part.s's own does.
        const auto closed = send(lsp_test::did_close(main_uri));
        const lsp::Json alone = publication_for(closed, part_uri);
        EXPECT_EQ(alone["version"], 4);
        ASSERT_FALSE(alone["diagnostics"].empty());
        EXPECT_EQ(alone["diagnostics"][0]["message"], "unknown mnemonic 'wait'");
        // Leaves neither document open, so the next case can choose its own opening order.
        send(lsp_test::did_close(part_uri));
    }
}

// A change of an included document re-publishes its includer, and an
// includer that stops including a document hands it its own list.
TEST_F(LspAnalysisTest, AChangeReanalysesTheOpenIncluders) {
    const std::string app_uri = "file:///w/app.s";
    const std::string defs_uri = "file:///w/defs.s";
    const std::string defs_text = "pause   macro\n        nop\n        endm\n";
    const std::string app_text = "        include \"defs.s\"\nstart:  pause\n        rts\n";
    // defs.s is not on disk at this point, so the include in app.s can be met only by the open
    // document.
    send(lsp_test::did_open(defs_uri, defs_text, 1));
    send(lsp_test::did_open(app_uri, app_text, 5));

    // Renames the macro from pause to halt, so the call in app.s breaks while app.s stays at
    // version 5. The error covers the call on its second line: 8 to 13 for "pause".
    const auto renamed = send(lsp_test::did_change(
        defs_uri, 2, "[{\"text\":" + lsp_test::quoted("halt    macro\n        nop\n        endm\n") + "}]"));
    const lsp::Json app = publication_for(renamed, app_uri);
    EXPECT_EQ(app["version"], 5);
    EXPECT_EQ(placed_list(app), std::vector<std::string>{"unknown-mnemonic 1 1:8-1:13"});
    EXPECT_EQ(app["diagnostics"][0]["message"], "unknown mnemonic 'pause'");
    EXPECT_EQ(publication_for(renamed, defs_uri)["diagnostics"], lsp::Json::array());

    const auto fixed = send(lsp_test::did_change(
        defs_uri, 3, "[{\"text\":" + lsp_test::quoted(defs_text) + "}]"));
    EXPECT_EQ(publication_for(fixed, app_uri)["diagnostics"], lsp::Json::array());
    EXPECT_EQ(publication_for(fixed, defs_uri)["version"], 3);

    // The include line dropped: defs.s is analysed on its own again.
    write("/w/defs.s", "");
    // The message names app.s, yet defs.s has to be published too: its list came from app.s's
    // analysis, and its own now takes over.
    const auto dropped = send(lsp_test::did_change(
        app_uri, 6, "[{\"text\":" + lsp_test::quoted("start:  nop\n        rts\n") + "}]"));
    EXPECT_EQ(publication_for(dropped, app_uri)["diagnostics"], lsp::Json::array());
    const lsp::Json own = publication_for(dropped, defs_uri);
    EXPECT_EQ(own["version"], 3);
    EXPECT_EQ(own["diagnostics"], lsp::Json::array());
}

// Two includers: the part's list comes from the first in URI byte order,
// once per change; two documents including each other are each their own.
TEST_F(LspAnalysisTest, SeveralIncludersAndCycles) {
    const std::string part_uri = "file:///w/part.s";
    // The macro must be defined before the include line, as part.s calls it right away.
    const std::string with_macro = "wait    macro\n        nop\n        endm\n        include \"part.s\"\n";
    const std::string without = "        include \"part.s\"\n";
    struct SeveralCase {
        const char* name;
        std::string a_text;
        std::string b_text;
        std::vector<std::string> part_list;
    };
    // The a file sorts before the b file, so its view of part.s is the one shown. In the second
    // case it lacks the macro, and the error stays although the b file would assemble part.s
    // without one.
    const SeveralCase cases[] = {
        {"the first defines the macro", with_macro, without, {}},
        {"only the second defines it", without, with_macro, {"unknown-mnemonic 1 0:8-0:12"}},
    };
    int round = 0;
    for (const SeveralCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New names for each round, a0.s and b0.s, then a1.s and b1.s.
        const std::string a_uri = "file:///w/a" + std::to_string(round) + ".s";
        const std::string b_uri = "file:///w/b" + std::to_string(round) + ".s";
        ++round;
        send(lsp_test::did_open(part_uri, "        wait\n", 1));
        send(lsp_test::did_open(a_uri, c.a_text));
        send(lsp_test::did_open(b_uri, c.b_text));
        // The text is the same as before and just the version rises, which is enough to run the
        // analyses again.
        const auto changed =
            send(lsp_test::did_change(part_uri, 2, "[{\"text\":\"        wait\\n\"}]"));
        // Called for its check alone: exactly one publication per URI, although part.s is reached
        // through two includers.
        publication_for(changed, a_uri);
        publication_for(changed, b_uri);
        EXPECT_EQ(placed_list(publication_for(changed, part_uri)), c.part_list);
        // An includer left open would take part in the next round, and a0.s would sort before a1.s
        // and decide the list.
        for (const std::string& uri : {a_uri, b_uri, part_uri}) send(lsp_test::did_close(uri));
    }

    write("/w/x.s", "        include \"y.s\"\n");
    write("/w/y.s", "        include \"x.s\"\n");
    send(lsp_test::did_open("file:///w/x.s", "        include \"y.s\"\n        frob\n"));
    const auto cycle = send(lsp_test::did_open("file:///w/y.s", "        include \"x.s\"\n"));
    // Each shows its own analysis, which stops at the recursion.
    EXPECT_EQ(publication_for(cycle, "file:///w/y.s")["version"], 1);
    // The new text has no include, which breaks the cycle. What is left is the one error of x.s
    // itself.
    const auto again = send(lsp_test::did_change("file:///w/x.s", 2, "[{\"text\":\"        frob\\n\"}]"));
    EXPECT_EQ(placed_list(publication_for(again, "file:///w/x.s")),
              std::vector<std::string>{"unknown-mnemonic 1 0:8-0:12"});
}

TEST(LspDiagnosticRange, TokensAroundTheColumn) {
    // Line and col count from 1, with 0 for unknown, while start and end are byte offsets. The
    // expected range uses LSP positions: lines from 0 and characters in UTF-16 units.
    struct DiagnosticRangeCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t col;
        std::uint32_t start;
        std::uint32_t end;
        Range expected;
    };
    // Line 2 holds a two-unit character before its operands.
    const Document doc("u", 1, "\tnop\n  move.l d0,d1; note\n\U0001F600 x,y\n   \n");
    const DiagnosticRangeCase cases[] = {
        {"column 0: the first token", 2, 0, 0, 0, {{1, 2}, {1, 8}}},
        {"a column on the token", 2, 3, 0, 0, {{1, 2}, {1, 8}}},
        {"inside a token: from the column", 2, 5, 0, 0, {{1, 4}, {1, 8}}},
        {"a comma ends a token", 2, 10, 0, 0, {{1, 9}, {1, 11}}},
        {"on a comma: that comma", 2, 12, 0, 0, {{1, 11}, {1, 12}}},
        {"on a blank: that blank", 2, 9, 0, 0, {{1, 8}, {1, 9}}},
        {"a semicolon ends a token", 2, 13, 0, 0, {{1, 12}, {1, 14}}},
        {"past the end: empty there", 2, 40, 0, 0, {{1, 20}, {1, 20}}},
        {"after an astral character", 3, 3, 0, 0, {{2, 3}, {2, 4}}},
        {"column 0 on a blank line", 4, 0, 0, 0, {{3, 3}, {3, 3}}},
        {"a line past the end", 9, 4, 0, 0, {{8, 3}, {8, 4}}},
        {"a line past the end, column 0", 9, 0, 0, 0, {{8, 0}, {8, 1}}},
        {"a span shorter than its token: the span", 2, 3, 10, 14, {{1, 2}, {1, 6}}},
        {"a span longer than its token: the token", 2, 3, 10, 40, {{1, 2}, {1, 8}}},
        {"a span after an astral character", 3, 1, 4, 8, {{2, 0}, {2, 2}}},
        {"line 0: from the offsets", 0, 0, 1, 4, {{0, 1}, {0, 4}}},
        {"line 0, empty: one character", 0, 0, 7, 7, {{1, 2}, {1, 3}}},
    };
    for (const DiagnosticRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        asm_core::Diagnostic diagnostic;
        diagnostic.line = c.line;
        diagnostic.col = c.col;
        diagnostic.start = c.start;
        diagnostic.end = c.end;
        EXPECT_EQ(lsp::diagnostic_range(doc, diagnostic), c.expected);
    }
}

TEST(LspDiagnosticRange, TheDspRuleTakesTheFirstToken) {
    const Document doc("u", 1, "lab  move x0,a ; c\n   , x0\n\u3000\n");
    EXPECT_EQ(lsp::first_token_range(doc, 0), (Range{{0, 0}, {0, 3}}));
    EXPECT_EQ(lsp::first_token_range(doc, 1), (Range{{1, 3}, {1, 4}}));
    EXPECT_EQ(lsp::first_token_range(doc, 2), (Range{{2, 1}, {2, 1}}));
    EXPECT_EQ(lsp::first_token_range(doc, 9), (Range{{9, 0}, {9, 1}}));
}

}  // namespace
