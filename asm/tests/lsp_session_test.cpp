// Whole sessions over in-memory streams: frames in, frames out, the exit code
// and the error line.

#include <gtest/gtest.h>

#include <string>

#include "asm/src/lsp/dispatcher.hpp"
#include "asm/tests/lsp_test_support.hpp"
#include "fs/tests/instrumented.hpp"

namespace {

using lsp_test::bodies_of;
using lsp_test::frame;
using lsp_test::frames;
using lsp_test::run_session;

// Sent as request id 1 and 58 bytes long. Shutdown uses id 2 and hover id 3, so each expected
// answer shows which request it belongs to.
constexpr std::string_view kSessionInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
// The expected reply is compared as text, so key order and spacing matter as well as the values.
// Within each object the capability keys are in alphabetical order. The string is 291 bytes long,
// the number the Content-Length test below spells out, so a change to a capability, the name or
// the version must change that number too.
constexpr std::string_view kInitializeResult =
    R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"completionProvider":{"triggerCharacters":[".",)"
    R"(" ","%","#"]},"definitionProvider":true,"documentSymbolProvider":true,"hoverProvider":true,)"
    R"("referencesProvider":true,"textDocumentSync":1},"serverInfo":{"name":"ri-dez-iru","version":"0.9.11"}}})";
constexpr std::string_view kSessionShutdown = R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})";
constexpr std::string_view kSessionExit = R"({"jsonrpc":"2.0","method":"exit"})";
// Asks about a document that these sessions never open, so when the request is served its result
// is null, and when it is refused the answer carries an error instead.
constexpr std::string_view kHover =
    R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///w/a.s"},"position":{"line":0,"character":0}}})";

// Compares the raw output, headers included, rather than the split bodies. The initialized
// notification between the two requests must add nothing, and a second initialize gets the same
// bytes as the first instead of an error.
TEST(LspSession, InitializeIsAnsweredByteForByteEveryTime) {
    const auto run = run_session(frames({kSessionInitialize, R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
                                         kSessionInitialize}));
    EXPECT_EQ(run.output, "Content-Length: 291\r\n\r\n" + std::string(kInitializeResult) +
                              "Content-Length: 291\r\n\r\n" + std::string(kInitializeResult));
    // Guards the request constant itself: 58 is its byte count, independent of what the session
    // wrote.
    EXPECT_EQ(kSessionInitialize.size(), 58u);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(run.errors, "");
}

// The exit notification gives 0 after a shutdown and 1 without one. Running out of input gives 0
// either way, even in the middle of a header block, and leaves the error line empty.
TEST(LspSession, ExitCodesFollowShutdown) {
    struct ExitCodeCase {
        const char* name;
        std::string input;
        std::vector<std::string> bodies;
        std::uint32_t code;
    };
    const std::string shutdown_answer = R"({"jsonrpc":"2.0","id":2,"result":null})";
    // In "end inside headers" the stream stops after a complete header line but before the blank
    // line, which counts as an ordinary end. A stream that stops inside a body is a fault with
    // code 1, as the framing test further down shows.
    const ExitCodeCase cases[] = {
        {"shutdown then exit", frames({kSessionShutdown, kSessionExit}), {shutdown_answer}, 0},
        // The frame after exit is already buffered but never read.
        {"exit alone", frames({kSessionExit, kSessionInitialize}), {}, 1},
        {"end of input", frames({kSessionInitialize}), {std::string(kInitializeResult)}, 0},
        {"end inside headers", frame(kSessionShutdown) + "Content-Length: 10\r\n", {shutdown_answer}, 0},
        {"nothing at all", "", {}, 0},
    };
    for (const ExitCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_session(c.input);
        EXPECT_EQ(run.bodies, c.bodies);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.errors, "");
    }
}

// Shutdown does not stop the loop. Later requests other than shutdown are refused with -32600
// under their own id, a repeated shutdown gets its null result again, and a didOpen notification
// is still analysed and published.
TEST(LspSession, AfterShutdownOnlyShutdownAndNotificationsAreServed) {
    const std::string uri = "untitled:x";
    const auto run = run_session(frames({kSessionShutdown, kHover, kSessionInitialize, kSessionShutdown,
                                         lsp_test::did_open(uri, "\tnop\n")}));
    // A fatal assertion, because the lines below index the vector and would read past its end if a
    // body were missing.
    ASSERT_EQ(run.bodies.size(), 5u);
    EXPECT_EQ(run.bodies[1],
              R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Server is shutting down"}})");
    EXPECT_EQ(run.bodies[2],
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Server is shutting down"}})");
    EXPECT_EQ(run.bodies[3], R"({"jsonrpc":"2.0","id":2,"result":null})");
    EXPECT_EQ(run.bodies[4], lsp_test::clean_publication(uri, 1));
    // There is no exit frame here, so the session ends with its input, and the refused requests do
    // not affect the code.
    EXPECT_EQ(run.code, 0u);
}

// No initialize comes first, yet the hover gets a normal null result, since the document is not
// open, and no error about the order of calls.
TEST(LspSession, FeatureRequestsAreServedBeforeInitialize) {
    const auto run = run_session(frames({kHover}));
    ASSERT_EQ(run.bodies.size(), 1u);
    EXPECT_EQ(run.bodies[0], R"({"jsonrpc":"2.0","id":3,"result":null})");
}

// Each case sends one body followed by a shutdown with id 99. The second answer proves that the
// first body, however odd, neither ended the session nor put the stream out of step.
TEST(LspSession, DispatchAnswersAndGoesOn) {
    struct DispatchCase {
        std::string body;
        std::string answer;  // empty: no output
    };
    // The tail of a refusal. It starts with a comma because each case puts it straight after the
    // opening of the answer that holds the id.
    const std::string hover_refused =
        R"(,"error":{"code":-32602,"message":"Invalid hover parameters"}})";
    // The argument brings its own leading comma, so an empty string gives a request with no params
    // key at all, which is a different case from params being null.
    auto hover_with = [](std::string_view params) {
        return R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover")" + std::string(params) + "}";
    };
    // A body with an id is a request even when the id is null; ids that are null, fractional,
    // boolean or above the signed 64-bit range are answered as 0, while the lowest signed 64-bit
    // value comes back intact. An exit with an id is just an unknown method. Line numbers of -1,
    // 4294967296 (2 to the 32nd) and 2.0 are refused, but params given by position, as in
    // [{"uri":"u"},[3,4]], are accepted. A missing context is fine, a null includeDeclaration is
    // not. Batches, unknown notifications and malformed notifications produce no output.
    const DispatchCase cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {R"({"jsonrpc":"2.0","id":7})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: "}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"exit"})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: exit"}})"},
        {R"({"id":"abc","method":"shutdown"})", R"({"jsonrpc":"2.0","id":"abc","result":null})"},
        {R"({"id":null,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {R"({"id":1.5,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {R"({"id":true,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {R"({"id":18446744073709551615,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {R"({"id":-9223372036854775808,"method":"foo"})",
         R"({"jsonrpc":"2.0","id":-9223372036854775808,"error":{"code":-32601,"message":"Method not found: foo"}})"},
        {hover_with(""), R"({"jsonrpc":"2.0","id":5)" + hover_refused},
        {hover_with(R"(,"params":null)"), R"({"jsonrpc":"2.0","id":5)" + hover_refused},
        {hover_with(R"(,"params":{"textDocument":{"uri":"u"},"position":{"line":-1,"character":0}})"),
         R"({"jsonrpc":"2.0","id":5)" + hover_refused},
        {hover_with(R"(,"params":{"textDocument":{"uri":"u"},"position":{"line":4294967296,"character":0}})"),
         R"({"jsonrpc":"2.0","id":5)" + hover_refused},
        {hover_with(R"(,"params":{"textDocument":{"uri":"u"},"position":{"line":2.0,"character":0}})"),
         R"({"jsonrpc":"2.0","id":5)" + hover_refused},
        {hover_with(R"(,"params":[{"uri":"u"},[3,4]])"), R"({"jsonrpc":"2.0","id":5,"result":null})"},
        {R"({"id":6,"method":"textDocument/references","params":{"textDocument":{"uri":"u"},)"
         R"("position":{"line":0,"character":0},"context":{"includeDeclaration":null}}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid references parameters"}})"},
        {R"({"id":6,"method":"textDocument/references","params":{"textDocument":{"uri":"u"},)"
         R"("position":{"line":0,"character":0}}})",
         R"({"jsonrpc":"2.0","id":6,"result":[]})"},
        {R"({"id":6,"method":"textDocument/completion","params":{}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid completion parameters"}})"},
        {R"({"id":6,"method":"textDocument/definition","params":3})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid definition parameters"}})"},
        {R"({"id":6,"method":"textDocument/documentSymbol","params":{"textDocument":{}}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid documentSymbol parameters"}})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"shutdown"}])", ""},
        {R"("shutdown")", ""},
        {R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})", ""},
        {R"({"jsonrpc":"2.0","params":{}})", ""},
        {R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/a.s",)"
         R"("languageId":"m68k","version":2147483648,"text":"x"}}})",
         ""},
        {R"({"method":"textDocument/didClose","params":{"textDocument":{"uri":3}}})", ""},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.body);
        // A later request is still answered.
        const auto run = run_session(frames({c.body, R"({"id":99,"method":"shutdown"})"}));
        std::vector<std::string> expected;
        // With an empty answer the expected list holds just the id 99 reply, so unwanted output
        // for a notification makes the comparison fail.
        if (!c.answer.empty()) expected.push_back(c.answer);
        expected.push_back(R"({"jsonrpc":"2.0","id":99,"result":null})");
        EXPECT_EQ(run.bodies, expected);
        EXPECT_EQ(run.code, 0u);
    }
}

// A body that cannot be parsed has no id to echo, so the error carries 0. The frame's length was
// still good, so the reader stands at the next header and the shutdown after it is answered.
TEST(LspSession, UnreadableJsonIsAParseErrorWithIdZero) {
    // Builds balanced brackets, so nested(2) is [[]]. The text is valid JSON at every depth used
    // here, which leaves the nesting limit as the reason for a refusal.
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct ParseErrorCase {
        const char* name;
        std::string body;
    };
    // The empty body is a frame of length 0, which is a parse error and not a framing fault. 128
    // levels is the first depth refused, and 100000 shows that very deep input gets the same
    // answer instead of exhausting the stack.
    const ParseErrorCase cases[] = {
        {"open brace", "{"},
        {"empty body", ""},
        {"trailing text", R"({"id":1,"method":"shutdown"} x)"},
        {"128 levels", nested(128)},
        {"100000 levels", nested(100000)},
    };
    for (const ParseErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_session(frames({c.body, kSessionShutdown}));
        ASSERT_EQ(run.bodies.size(), 2u);
        // Just the start of the message is fixed; the parser's own detail after the colon differs
        // from case to case. The body is printed on failure to show it.
        EXPECT_TRUE(run.bodies[0].starts_with(
            R"({"jsonrpc":"2.0","id":0,"error":{"code":-32700,"message":"Parse error: )"))
            << run.bodies[0];
        EXPECT_EQ(run.bodies[1], R"({"jsonrpc":"2.0","id":2,"result":null})");
    }
    // 127 levels are read: an array is a notification without a method.
    const auto deepest = run_session(frames({nested(127), kSessionShutdown}));
    ASSERT_EQ(deepest.bodies.size(), 1u);
    EXPECT_EQ(deepest.bodies[0], R"({"jsonrpc":"2.0","id":2,"result":null})");
}

TEST(LspSession, HeaderBlocksAreReadLeniently) {
    // The body is 44 bytes, so the headers below carry 44 in various spellings. Taking the number
    // from the body keeps the cases right if the constant changes.
    const std::string body(kSessionShutdown);
    const std::string length = std::to_string(body.size());
    struct HeaderCase {
        const char* name;
        std::string input;
    };
    // Names match without regard to case or surrounding spaces, and a plus sign is allowed. In the
    // second case 3 is replaced by 44, and the unreadable x after it leaves 44 in force. The last
    // case puts a no-break space before the number and an ideographic space after it, so trimming
    // has to cover more than ASCII blanks.
    const HeaderCase cases[] = {
        {"spaced name, plus sign", " content-length : +" + length + "\r\n\r\n" + body},
        {"last valid length counts",
         "Content-Length: 3\r\nContent-Length: " + length + "\r\nContent-Length: x\r\n\r\n" + body},
        {"bare line feeds", "Content-Length: " + length + "\n\n" + body},
        {"other headers and colon-less lines",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nhello\r\nContent-Length: " +
             length + "\r\n\r\n" + body},
        {"unicode spaces around the value", "Content-Length:\u00A0" + length + "\u3000\r\n\r\n" + body},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_session(c.input);
        EXPECT_EQ(run.bodies, std::vector<std::string>{R"({"jsonrpc":"2.0","id":2,"result":null})"});
        EXPECT_EQ(run.code, 0u);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(LspSession, TwoFramesInOneReadAreAnsweredInOrder) {
    // At 8192 both frames fit in one chunk, so the reader must keep the bytes left over after the
    // first. At 1 every header and body is split, so it must also join partial reads. The answers
    // have to be the same.
    for (const std::size_t chunk : {std::size_t{8192}, std::size_t{1}}) {
        SCOPED_TRACE(chunk);
        const auto run = run_session(
            frames({R"({"id":1,"method":"shutdown"})", R"({"id":"two","method":"shutdown"})"}), chunk);
        EXPECT_EQ(run.bodies, (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":null})",
                                                        R"({"jsonrpc":"2.0","id":"two","result":null})"}));
    }
}

// A framing fault differs from bad JSON: the start of the next frame is no longer known, so the
// session stops with code 1 and one line on the error stream instead of sending an error reply.
TEST(LspSession, FramingFaultsEndTheSessionWithOneLine) {
    struct FramingFaultCase {
        const char* name;
        std::string input;
        std::string error;
    };
    const std::string missing = "re-rov lsp: error: missing Content-Length header in LSP frame\n";
    // An unreadable length, including one of 26 digits, is reported like a missing header. In the
    // non-UTF-8 body the bytes are a brace, a quote, then 0xFF, hence index 2. The cut body
    // promises 40 bytes and has 2. The length past the bound is 2 to the 62nd against a limit of 2
    // to the 30th, and its input has no blank line, so it is refused as soon as its header line is
    // read and not taken for a quiet end inside headers.
    const FramingFaultCase cases[] = {
        {"letters", "Content-Length: abc\r\n\r\n{}", missing},
        {"negative", "Content-Length: -5\r\n\r\n{}", missing},
        {"26 digits", "Content-Length: 12345678901234567890123456\r\n\r\n{}", missing},
        {"empty value", "Content-Length:\r\n\r\n{}", missing},
        {"no header", "\r\n{}", missing},
        {"non-UTF-8 body", "Content-Length: 4\r\n\r\n{\"\xFF\"",
         "re-rov lsp: error: invalid UTF-8 in LSP message: invalid utf-8 sequence of 1 bytes from "
         "index 2\n"},
        {"body cut short", "Content-Length: 40\r\n\r\n{}",
         "re-rov lsp: error: unexpected end of input inside an LSP message body\n"},
        {"non-UTF-8 header", "Content-Length: 2\xC3\r\n\r\n{}",
         "re-rov lsp: error: stream did not contain valid UTF-8\n"},
        {"length past the bound", "Content-Length: 4611686018427387904\r\n",
         "re-rov lsp: error: Content-Length 4611686018427387904 exceeds the limit of 1073741824 "
         "bytes in LSP frame\n"},
    };
    for (const FramingFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame before the fault is answered and stays written.
        const auto run = run_session(frame(kSessionShutdown) + c.input);
        EXPECT_EQ(run.bodies, std::vector<std::string>{R"({"jsonrpc":"2.0","id":2,"result":null})"});
        EXPECT_EQ(run.errors, c.error);
        EXPECT_EQ(run.code, 1u);
    }
}

TEST(LspSession, ALengthPastTheDocumentLimitIsRead) {
    if (fs::testing::instrumented_build) {
        GTEST_SKIP() << "documents past 64 MiB take minutes under the sanitizers";
    }
    // The body is read in full (and refused as JSON), not refused by its length.
    const std::string body(asm_tool::lsp::kMaxDocumentBytes + 1, ' ');
    const auto run = run_session(frame(body));
    ASSERT_EQ(run.bodies.size(), 1u);
    EXPECT_TRUE(run.bodies[0].find("-32700") != std::string::npos);
    EXPECT_EQ(run.code, 0u);
}

// Character 2 lies inside the mnemonic of the test sources: in "\tnop" the tab is 0 and the
// letters are 1 to 3. The hover therefore names the instruction of whichever text is current.
std::string hover_at(std::string_view uri, int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":)" + lsp_test::quoted(uri) +
           R"(},"position":{"line":0,"character":2}}})";
}

// A change list with one entry and no range, which replaces the whole document. Quoting escapes
// the tabs and line feeds of the source text.
std::string full_text(std::string_view text) { return "[{\"text\":" + lsp_test::quoted(text) + "}]"; }

// The publication of a document with the one error of "\tfrob".
std::string frob_publication(std::string_view uri, int version) {
    // The tab is character 0 and "frob" fills 1 to 4, so the range runs from 1 to an end of 5,
    // which is exclusive.
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":)"
           R"("unknown-mnemonic","message":"unknown mnemonic 'frob'","range":{"end":{"character":5,"line":0},)"
           R"("start":{"character":1,"line":0}},"severity":1,"source":"re-rov"}],"uri":)" +
           lsp_test::quoted(uri) + R"(,"version":)" + std::to_string(version) + "}}";
}

// Edits of one document that are already in the input are applied in order
// and analysed once, at their last text and version; a request between them
// sees the text of its own place in the stream, and a request after them is
// answered before their analysis.
TEST(LspSession, EditsAlreadySentAreAnalysedOnce) {
    const std::string a = "file:///w/a.s";
    const std::string b = "file:///w/b.s";
    std::string burst = frame(lsp_test::did_open(a, "\tnop\n"));
    // Versions 2 to 20 are nineteen edits, and version 21 below makes twenty. Each of these
    // nineteen would give an error publication if it were analysed separately, so a missed merge
    // shows up as extra bodies.
    for (int version = 2; version <= 20; ++version) {
        burst += frame(lsp_test::did_change(a, version, full_text("\tfrob\n")));
    }
    // Two changes in one notification, applied in order: the first leaves frob, the second
    // replaces it with clr.w. The clean publication at version 21 and the CLR hover both depend on
    // the second one winning.
    burst += frame(lsp_test::did_change(a, 21, R"([{"text":"\tfrob\n"},{"text":"\tclr.w\td0\n"}])"));
    const std::string clr_hover_start = R"({"jsonrpc":"2.0","id":7,"result":{"contents":{"kind":"markdown","value":"### `CLR`)";
    const std::string nop_hover_start = R"({"jsonrpc":"2.0","id":7,"result":{"contents":{"kind":"markdown","value":"### `NOP`)";
    struct MergeCase {
        const char* name;
        std::string input;
        std::vector<std::string> bodies;  // a body ending in "…" is a prefix
    };
    // An open is published on its own even when edits follow it. With two documents, the order
    // follows each one's last edit: b ends at the fourth frame and a at the fifth, so b is
    // published first and version 2 of a never is. A hover between edits sees version 2 without
    // causing a publication for it. A close does not discard the waiting analysis: version 2 is
    // published first, then the empty list that clears it.
    const MergeCase cases[] = {
        {"twenty edits, then a hover",
         burst + frame(hover_at(a, 7)),
         {lsp_test::clean_publication(a, 1), clr_hover_start + "…", lsp_test::clean_publication(a, 21)}},
        {"two documents interleaved",
         frames({lsp_test::did_open(a, "\tnop\n"), lsp_test::did_open(b, "\tnop\n"),
                 lsp_test::did_change(a, 2, full_text("\tnop\n")), lsp_test::did_change(b, 2, full_text("\tfrob\n")),
                 lsp_test::did_change(a, 3, full_text("\tfrob\n"))}),
         {lsp_test::clean_publication(a, 1), lsp_test::clean_publication(b, 1), frob_publication(b, 2),
          frob_publication(a, 3)}},
        {"a request between edits",
         frames({lsp_test::did_open(a, "\tclr.w\td0\n"), lsp_test::did_change(a, 2, full_text("\tnop\n")),
                 hover_at(a, 7), lsp_test::did_change(a, 3, full_text("\tfrob\n"))}),
         {lsp_test::clean_publication(a, 1), nop_hover_start + "…", frob_publication(a, 3)}},
        {"a close after the edits",
         frames({lsp_test::did_open(a, "\tnop\n"), lsp_test::did_change(a, 2, full_text("\tfrob\n")),
                 lsp_test::did_close(a)}),
         {lsp_test::clean_publication(a, 1), frob_publication(a, 2), lsp_test::empty_publication(a)}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Chunks of 7 bytes break up every frame, yet the bodies must match those of the large
        // chunk, so merging may not depend on the edits arriving in a single read.
        for (const std::size_t chunk : {std::size_t{8192}, std::size_t{7}}) {
            SCOPED_TRACE(chunk);
            const auto run = run_session(c.input, chunk);
            ASSERT_EQ(run.bodies.size(), c.bodies.size());
            for (std::size_t i = 0; i < c.bodies.size(); ++i) {
                if (c.bodies[i].ends_with("…")) {
                    // The ellipsis that marks a prefix is one character but three bytes in UTF-8,
                    // so three bytes come off the end.
                    const std::string prefix = c.bodies[i].substr(0, c.bodies[i].size() - 3);
                    EXPECT_TRUE(run.bodies[i].starts_with(prefix)) << run.bodies[i];
                } else {
                    EXPECT_EQ(run.bodies[i], c.bodies[i]);
                }
            }
            EXPECT_EQ(run.code, 0u);
        }
    }
}

// The byte count is that of the whole resulting document, not of the edit that caused it. The
// range is empty at the very start, since no position in the text is meant.
std::string too_large_publication(std::string_view uri, std::size_t bytes, int version) {
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":)"
           R"("document-too-large","message":"document of )" + std::to_string(bytes) +
           R"( bytes exceeds the limit of 67108864 bytes; not analysed","range":{"end":{"character":0,"line":0},)"
           R"("start":{"character":0,"line":0}},"severity":1,"source":"ri-dez-iru"}],"uri":)" +
           lsp_test::quoted(uri) + R"(,"version":)" + std::to_string(version) + "}}";
}

// A text over the limit is neither kept nor analysed, whether it comes by
// didOpen or grows by didChange: one diagnostic says so, requests answer as
// for a closed document, the files its earlier analyses reported on are
// cleared, and a smaller text later is served as usual.
TEST(LspSession, DocumentsOverTheLimitAreNotKept) {
    if (fs::testing::instrumented_build) {
        GTEST_SKIP() << "documents past 64 MiB take minutes under the sanitizers";
    }
    const std::string a = "file:///w/a.s";
    // The disk is held in memory and handed to the server, so the include of defs.s below resolves
    // without touching real files.
    auto disk = std::make_shared<fs::MemFs>(fs::new_mem_fs());
    ASSERT_TRUE(disk->create_dir_all("/w"));
    const std::string_view defs = "\tfrob\n";
    ASSERT_TRUE(disk->write_file("/w/defs.s", std::span(reinterpret_cast<const std::uint8_t*>(defs.data()),
                                                        defs.size())));
    const std::size_t limit = asm_tool::lsp::kMaxDocumentBytes;
    const std::string big(limit + 1, ';');
    // The include line is 18 bytes with its tab and line feed, so adding limit - 17 semicolons
    // gives limit + 1, one byte too many. This is the text the ranged edit in the second session
    // should produce; here just its size is used.
    const std::string grown = "\tinclude \"defs.s\"\n" + std::string(limit - 17, ';');
    asm_tool::lsp::LspServer server(disk);
    // Two sessions over one server, so that the growing edit is the only
    // one in its input and the edit before it is analysed.
    const auto first = lsp_test::run_session(
        server, frames({lsp_test::did_open(a, big, 1), hover_at(a, 7),
                        lsp_test::did_change(a, 2, full_text("\tclr.w\td0\n")), hover_at(a, 8),
                        lsp_test::did_change(a, 3, full_text("\tinclude \"defs.s\"\n"))}));
    ASSERT_EQ(first.bodies.size(), 5u);
    EXPECT_EQ(first.bodies[0], too_large_publication(a, limit + 1, 1));
    EXPECT_EQ(first.bodies[1], R"({"jsonrpc":"2.0","id":7,"result":null})");
    // The request between the edits sees the text of its place.
    EXPECT_TRUE(first.bodies[2].starts_with(R"({"jsonrpc":"2.0","id":8,"result":{"contents":{"kind":"markdown","value":"### `CLR`)"))
        << first.bodies[2];
    EXPECT_EQ(first.bodies[3], lsp_test::clean_publication(a, 3));
    EXPECT_NE(first.bodies[4].find(R"("uri":"file:///w/defs.s")"), std::string::npos) << first.bodies[4];
    EXPECT_NE(first.bodies[4].find("unknown mnemonic 'frob'"), std::string::npos) << first.bodies[4];
    const auto second = lsp_test::run_session(
        server, frames({lsp_test::did_change(a, 4, R"([{"range":{"start":{"line":1,"character":0},)"
                                                   R"("end":{"line":1,"character":0}},"text":)" +
                                                       lsp_test::quoted(std::string(limit - 17, ';')) + "}]"),
                        hover_at(a, 9)}));
    ASSERT_EQ(second.bodies.size(), 3u);
    // The refusal comes first, then the empty list that removes the old errors from defs.s, and
    // then the hover. Unlike an ordinary edit, whose analysis waits until after a following
    // request, an oversized one is reported before that request is answered.
    EXPECT_EQ(second.bodies[0], too_large_publication(a, grown.size(), 4));
    EXPECT_EQ(second.bodies[1], lsp_test::empty_publication("file:///w/defs.s"));
    EXPECT_EQ(second.bodies[2], R"({"jsonrpc":"2.0","id":9,"result":null})");
    EXPECT_EQ(first.code, 0u);
    EXPECT_EQ(second.code, 0u);
}

}  // namespace
