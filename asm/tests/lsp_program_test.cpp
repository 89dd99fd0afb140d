// The language server through the built program, over real pipes: what an
// editor sees byte for byte, with standard error and the exit code.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asm/tests/lsp_test_support.hpp"
#include "fs/tests/instrumented.hpp"

namespace {

using lsp_test::frame;
using lsp_test::frames;

// One server process; timeouts only detect a hang, they never decide a result.
class LspProcess {
 public:
    // Starts the program with the given words as arguments and its three standard streams on
    // pipes. The working directory is "/" unless given, so relative includes cannot be found by
    // accident in the folder of the test's documents.
    explicit LspProcess(std::vector<std::string> words, const std::string& cwd = "/") {
        int in[2];
        int out[2];
        int err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The child drops the original descriptors after copying them. If it kept the write
            // end of its own input, it would never see the end of that input when the parent
            // closes it.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            // A failed chdir ends with 126 and a failed execv with 127. Both leave through _exit,
            // so that the copy of the test process does not run the parent's exit handlers.
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            std::vector<std::string> args{RE_ROV_PROGRAM};
            args.insert(args.end(), words.begin(), words.end());
            // The pointers lead into the strings of args, which must not change between here and
            // execv. The list ends with a null pointer, as execv requires.
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed the child's ends, so reading the outputs comes to an end once the
        // child has closed its own.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }

    // A test that fails early or finds a hang leaves the child running, so it is killed and waited
    // for here, and no process is left behind.
    ~LspProcess() {
        close_input();
        if (!finished_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    // A pipe may take fewer bytes than offered, so the rest is offered again until nothing is
    // left.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(in_, bytes.data(), bytes.size());
            if (n <= 0) return;  // the server has gone
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The editor stops reading the answers.
    void close_output() {
        // The value -1 marks a closed descriptor. It keeps a second close from hitting a number
        // that may have been reused, and poll passes over it.
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // The server sees the end of its input once the bytes already in the pipe are read. Calling it
    // twice is harmless, which finish() and the destructor rely on.
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Reads until `count` whole frames have arrived, output ends, or the time is up.
    std::vector<std::string> read_frames(std::size_t count, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // The count is of all frames since the start, not of new ones: after six frames, a
            // caller waiting for one more asks for 7. The whole output is parsed again in each
            // round, which is costly for large answers; wait_for_frames() avoids that.
            const auto bodies = lsp_test::complete_bodies(out_text);
            if (bodies.size() >= count || out_ < 0) return bodies;
            // When the time is up, the frames that did arrive are returned, so the caller's size
            // check fails with something to show.
            if (!pump(deadline)) return lsp_test::complete_bodies(out_text);
        }
    }

    // Waits until `count` whole frames have arrived in all, counting each
    // frame once however large the output grows (for timing large answers);
    // the number of frames seen.
    std::size_t wait_for_frames(std::size_t count, int seconds = 600) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            for (;;) {
                // scanned_ is the offset of the first frame not yet counted, so earlier output is
                // not searched again.
                const std::string_view rest = std::string_view(out_text).substr(scanned_);
                const std::size_t end = rest.find("\r\n\r\n");
                if (end == std::string_view::npos) break;
                // "Content-Length: " is 16 characters long, and the digits run from there to the
                // blank line. This expects the length to be the one header of the frame.
                const std::size_t length = std::stoul(std::string(rest.substr(16, end - 16)));
                // The header is there but the body is not complete, so nothing is counted yet.
                // With a length of 52 the header text is 18 bytes, and the frame needs 18 + 4 + 52
                // = 74.
                if (rest.size() < end + 4 + length) break;
                scanned_ += end + 4 + length;
                ++seen_;
            }
            // The result can be larger than the count asked for, when several frames came in one
            // read.
            if (seen_ >= count || out_ < 0 || !pump(deadline)) return seen_;
        }
    }

    // Closes standard input (unless `keep_input`), drains both outputs and
    // waits for the exit; the exit status, or -1 on a hang.
    int finish(bool keep_input = false, int seconds = 60) {
        // With the input held open, an exit shows that the server ended by itself and not because
        // its input ended.
        if (!keep_input) close_input();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Both outputs are read to their end before waitpid. Waiting first could hang for ever,
        // with the child blocked on a full pipe.
        while ((out_ >= 0 || err_ >= 0) && pump(deadline)) {
        }
        // The child is not waited for in this case, and finished_ stays false, so the destructor
        // kills it.
        if (out_ >= 0 || err_ >= 0) return -1;
        int status = 0;
        ::waitpid(child_, &status, 0);
        finished_ = true;
        // A death by signal is told from an exit code in the way of the shell: signal 9 gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The resident size of the server in KiB, from /proc; 0 once it is gone.
    std::size_t resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(child_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The number follows the label after blanks, which stoul skips, and it stops at the
            // unit. A process that has ended but has not been waited for has no such line, which
            // leads to the 0 below.
            if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
        }
        return 0;
    }

    // Everything the server wrote since its start. The text is only ever added to, which the
    // offset scanned_ depends on.
    std::string out_text;
    std::string err_text;

 private:
    // One poll round over the open outputs; false when the time is up.
    bool pump(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast cuts off fractions, so less than one millisecond left counts as no time.
        if (left.count() <= 0) return false;
        // An output already closed has the descriptor -1. Poll ignores such an entry and leaves
        // its revents at 0, so drain() skips it.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // A poll that fails is treated like one that runs out of time.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
        drain(fds[0], out_, out_text);
        drain(fds[1], err_, err_text);
        return true;
    }

    static void drain(const pollfd& polled, int& fd, std::string& text) {
        // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
        // below is what finds its end.
        if (fd < 0 || polled.revents == 0) return;
        char buffer[65536];
        // One read per round, made only after poll has reported the descriptor, so it does not
        // block while the other output fills up.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(fd);
            // The descriptor is passed by reference, so this marks the output as ended for the
            // loops that test out_ and err_.
            fd = -1;
        }
    }

    // Both belong to wait_for_frames() and keep their values between calls, so frames are counted
    // over the whole session.
    std::size_t scanned_ = 0;
    std::size_t seen_ = 0;
    pid_t child_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    // Set once the child has been waited for. From then on its process number may belong to
    // another process, so the destructor must not signal it.
    bool finished_ = false;
};

// This request takes id 1 and the shutdown id 2, so the tests give their own requests other ids.
// The exit message is a notification without an id and gets no answer.
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
constexpr std::string_view kShutdown = R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})";
constexpr std::string_view kExit = R"({"jsonrpc":"2.0","method":"exit"})";

// A folder for documents that is not the server's working directory.
class LspProgramTest : public ::testing::Test {
 protected:
    void SetUp() override {
        // The template must be a writable array, as mkdtemp puts the real name into it.
        char pattern[] = "/tmp/lsp-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // The name is quoted for the shell. Everything the test wrote goes with the folder, the very
    // large files included.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Binary mode writes the bytes as given, and a file of the same name is replaced.
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    // The directory starts with a slash, which gives the three slashes of a file URI. Nothing is
    // escaped here, so a name with special characters has to be passed already escaped.
    std::string uri(const std::string& name) const { return "file://" + dir + "/" + name; }

    std::string dir;
};

TEST_F(LspProgramTest, ASessionThroughStandardStreams) {
    // The server starts with either word, and the whole session must run the same for both.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--lsp"}, std::vector<std::string>{"lsp"}}) {
        SCOPED_TRACE(words[0]);
        LspProcess server(words);
        server.write(frame(kInitialize));
        const auto first = server.read_frames(1);
        ASSERT_EQ(first.size(), 1u);
        // The exact length of the first answer is part of the check, so a change to the
        // capabilities offered changes the number 291.
        EXPECT_TRUE(server.out_text.starts_with("Content-Length: 291\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,"))
            << server.out_text;
        server.write(frames({R"({"jsonrpc":"2.0","method":"initialized","params":{}})", kShutdown, kExit}));
        // The input stays open, so the exit message is what ends the server. Since a shutdown came
        // before it, the code is 0.
        EXPECT_EQ(server.finish(true), 0);
        EXPECT_EQ(lsp_test::bodies_of(server.out_text).back(), R"({"jsonrpc":"2.0","id":2,"result":null})");
        EXPECT_EQ(server.err_text, "");
    }
}

TEST_F(LspProgramTest, ExitWithoutShutdownLeavesTheNextFrameUnanswered) {
    LspProcess server({"--lsp"});
    // An exit message without a shutdown ends with code 1. The request behind it is already in the
    // pipe and must not be answered.
    server.write(frames({kExit, kInitialize}));
    EXPECT_EQ(server.finish(true), 1);
    EXPECT_EQ(server.out_text, "");
}

TEST_F(LspProgramTest, HostileFramesEndOrAreAnsweredAtOnce) {
    {
        SCOPED_TRACE("a length past the bound, input held open");
        LspProcess server({"--lsp"});
        // Only the header is sent and the input stays open, so the server has to refuse the length
        // by itself, without waiting for a body.
        server.write("Content-Length: 4611686018427387904\r\n\r\n");
        EXPECT_EQ(server.finish(true), 1);
        EXPECT_EQ(server.err_text,
                  "re-rov lsp: error: Content-Length 4611686018427387904 exceeds the limit of "
                  "1073741824 bytes in LSP frame\n");
    }
    {
        SCOPED_TRACE("100,000 nested arrays, then invalid JSON and an unknown method");
        LspProcess server({"--lsp"});
        // Four bad or odd frames in a row, each answered in turn. The first two cannot be parsed
        // and get id 0, since no id could be read. The hover with an array in place of its
        // parameter object gives a null result and not an error.
        server.write(frames({std::string(100000, '[') + std::string(100000, ']'), "{",
                             R"({"id":3,"method":"nope"})",
                             R"({"id":4,"method":"textDocument/hover","params":[{"uri":"u"},[0,0]]})"}));
        const auto bodies = server.read_frames(4);
        ASSERT_EQ(bodies.size(), 4u);
        EXPECT_TRUE(bodies[0].starts_with(R"({"jsonrpc":"2.0","id":0,"error":{"code":-32700,)"));
        EXPECT_TRUE(bodies[1].starts_with(R"({"jsonrpc":"2.0","id":0,"error":{"code":-32700,)"));
        EXPECT_EQ(bodies[2], R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: nope"}})");
        EXPECT_EQ(bodies[3], R"({"jsonrpc":"2.0","id":4,"result":null})");
        // Here the end of the input ends the session, without shutdown or exit, and that counts as
        // a normal end with code 0.
        EXPECT_EQ(server.finish(), 0);
    }
}

TEST_F(LspProgramTest, AClosedEditorPipeEndsTheSession) {
    LspProcess server({"--lsp"});
    // Closed before the request is sent, so the first answer already meets a pipe without a
    // reader.
    server.close_output();
    server.write(frame(kInitialize));
    // The code is 1 with a message. A server killed by the signal for a broken pipe, 13, would
    // give 141 and print nothing.
    EXPECT_EQ(server.finish(true), 1);
    EXPECT_EQ(server.err_text, "re-rov lsp: error: Broken pipe\n");
}

TEST_F(LspProgramTest, DocumentsAreAnalysedOutsideTheServersDirectory) {
    // The unknown word is in the include on the disk, not in the open document, so the error must
    // be published under the URI of the include.
    write_file("defs.s", "\tnop\n\tfrob\n");
    const std::string main_uri = uri("main.s");
    LspProcess server({"--lsp"});
    server.write(frame(lsp_test::did_open(main_uri, "\tinclude \"defs.s\"\n\tnop\n")));
    // One publication for the include with its error, then one for the document itself, which is
    // clean.
    const auto bodies = server.read_frames(2);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0].find("\"uri\":" + lsp_test::quoted(uri("defs.s"))), std::string::npos)
        << bodies[0];
    EXPECT_NE(bodies[0].find("unknown-mnemonic"), std::string::npos) << bodies[0];
    EXPECT_EQ(bodies[1], lsp_test::clean_publication(main_uri, 1));
    EXPECT_EQ(server.finish(), 0);
}

// URIs are compared by the paths they name: an editor that escapes "é" as
// "%c3%a9" gets its own spelling back, and closing the includer leaves the
// open include's error standing.
TEST_F(LspProgramTest, AnOpenIncludeKeepsTheEditorsSpellingOfItsUri) {
    // The directory name holds "é" as its two UTF-8 bytes, while the URIs below spell them as
    // %c3%a9 in small letters. The answers must repeat that spelling.
    ASSERT_EQ(::mkdir((dir + "/D\xC3\xA9mo").c_str(), 0755), 0);
    const std::string defs_text = "MAXLEN  equ 80\n        frob\n";
    const std::string main_text = "\tinclude \"defs.s\"\nstart:\tmove.w #MAXLEN,d0\n";
    write_file("D\xC3\xA9mo/defs.s", defs_text);
    write_file("D\xC3\xA9mo/main.s", main_text);
    const std::string defs_uri = uri("D%c3%a9mo/defs.s");
    const std::string main_uri = uri("D%c3%a9mo/main.s");
    LspProcess server({"--lsp"});
    server.write(frames({lsp_test::did_open(defs_uri, defs_text, 3), lsp_test::did_open(main_uri, main_text, 1),
                         R"({"jsonrpc":"2.0","id":5,"method":"textDocument/references","params":)"
                         R"({"textDocument":{"uri":)" + lsp_test::quoted(main_uri) +
                             R"(},"position":{"line":1,"character":17}}})",
                         lsp_test::did_close(main_uri)}));
    const auto bodies = server.read_frames(6);
    ASSERT_EQ(bodies.size(), 6u) << server.out_text;
    // The version 3 is the one the include was opened with. It stays 3 when the error is published
    // because of main.s, whose own version is 1.
    const std::string defs_error =
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":)"
        R"("unknown-mnemonic","message":"unknown mnemonic 'frob'","range":{"end":{"character":12,"line":1},)"
        R"("start":{"character":8,"line":1}},"severity":1,"source":"re-rov"}],"uri":)" +
        lsp_test::quoted(defs_uri) + R"(,"version":3}})";
    // The include's own analysis, then the includer's, under the same URI.
    EXPECT_EQ(bodies[0], defs_error);
    EXPECT_EQ(bodies[1], defs_error);
    EXPECT_EQ(bodies[2], lsp_test::clean_publication(main_uri, 1));
    EXPECT_EQ(bodies[3], R"({"jsonrpc":"2.0","id":5,"result":[{"range":{"end":{"character":21,"line":1},)"
                         R"("start":{"character":15,"line":1}},"uri":)" + lsp_test::quoted(main_uri) +
                             R"(},{"range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},)"
                             R"("uri":)" + lsp_test::quoted(defs_uri) + "}]}");
    // Only the closed document is cleared; the include, no longer shown
    // through it, gets its own list again.
    EXPECT_EQ(bodies[4], lsp_test::empty_publication(main_uri));
    EXPECT_EQ(bodies[5], defs_error);
    server.write(frame(kShutdown));
    // The count includes the six frames read before, so 7 waits for the one new answer.
    EXPECT_EQ(server.read_frames(7).back(), R"({"jsonrpc":"2.0","id":2,"result":null})");
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(LspProgramTest, DevicesAndPipesAreNotReadAsSources) {
    const std::string main_uri = uri("main.s");
    LspProcess server({"--lsp"});
    // The open document first includes the server's own input and then, after the change, takes in
    // a device that never ends. The shutdown behind them is answered only if neither swallowed or
    // held up the stream.
    server.write(frames({lsp_test::did_open(main_uri, "\tinclude \"/dev/stdin\"\n\tnop\n"),
                         lsp_test::did_change(main_uri, 2,
                                              R"([{"text":"\tincbin \"/dev/zero\"\n\tnop\n"}])"),
                         kShutdown}));
    const auto bodies = server.read_frames(3);
    ASSERT_EQ(bodies.size(), 3u);
    // The include is refused as unreadable, without a frame taken from the editor.
    EXPECT_NE(bodies[0].find(R"("code":"file-io","message":"cannot find include file '/dev/stdin'")"),
              std::string::npos)
        << bodies[0];
    // The message is the one of the regular file guard, with the path in front.
    EXPECT_NE(bodies[1].find("/dev/zero: not a regular file"), std::string::npos) << bodies[1];
    EXPECT_EQ(bodies[2], R"({"jsonrpc":"2.0","id":2,"result":null})");
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(LspProgramTest, DefinitionsAndTheServersOwnWarnings) {
    const std::string main_uri = uri("main.s");
    LspProcess server({"--lsp"});
    server.write(frames({lsp_test::did_open(main_uri, "        move.l d8,d0\n\tmoveq #3,d0\n\tnop\nloop:\n"
                                                      "        dbra d0,loop\n"),
                         R"({"jsonrpc":"2.0","id":5,"method":"textDocument/definition","params":)"
                         R"({"textDocument":{"uri":)" + lsp_test::quoted(main_uri) +
                             R"(},"position":{"line":4,"character":18}}})"}));
    const auto bodies = server.read_frames(2);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0].find(R"("diagnostics":[{"code":"invalid-register","message":"'d8' is not a valid 68000 )"
                             R"(register (d0-d7, a0-a7). It is treated as an external memory address; if this is )"
                             R"(an external label, declare it with 'xref d8'.","range":{"end":{"character":17,)"
                             R"("line":0},"start":{"character":15,"line":0}},"severity":2,"source":"ri-dez-iru"})"),
              std::string::npos)
        << bodies[0];
    EXPECT_EQ(bodies[1], R"({"jsonrpc":"2.0","id":5,"result":{"range":{"end":{"character":4,"line":3},)"
                         R"("start":{"character":0,"line":3}},"uri":)" + lsp_test::quoted(main_uri) + "}}");
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(LspProgramTest, ALargeDocumentIsPublishedOnce) {
    if (fs::testing::instrumented_build) {
        GTEST_SKIP() << "a document of 100,000 lines takes minutes under the sanitizers";
    }
    std::string text;
    // A line has at most 47 bytes, so 100,000 of them stay below this size and the text is not
    // moved while it grows.
    text.reserve(5'000'000);
    for (int i = 0; i < 100000; ++i) {
        text += "l" + std::to_string(i) + ":\tmove.l\td0,d1\t; padding padding padding\n";
    }
    const std::string main_uri = uri("big.s");
    LspProcess server({"--lsp"});
    server.write(frames({lsp_test::did_open(main_uri, text), kShutdown}));
    // Exactly two frames, the publication and the answer to the shutdown, show that the document
    // was published once.
    const auto bodies = server.read_frames(2, 300);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], lsp_test::clean_publication(main_uri, 1));
    EXPECT_EQ(bodies[1], R"({"jsonrpc":"2.0","id":2,"result":null})");
    EXPECT_EQ(server.finish(), 0);
}

std::string hover_request(std::string_view doc_uri, int id, int line, int character) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":)" + lsp_test::quoted(doc_uri) +
           R"(},"position":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(character) +
           "}}}";
}

// A change without a range replaces the whole text of the document.
std::string full_change(std::string_view doc_uri, int version, std::string_view text) {
    return lsp_test::did_change(doc_uri, version, "[{\"text\":" + lsp_test::quoted(text) + "}]");
}

// A burst of edits written at once is analysed at most once more than the
// first edit the server saw on its own; a request after it sees the last
// text without waiting for that analysis.
TEST_F(LspProgramTest, ABurstOfEditsIsAnalysedOnce) {
    const std::string main_uri = uri("main.s");
    LspProcess server({"--lsp"});
    server.write(frame(lsp_test::did_open(main_uri, "\tnop\n")));
    // The first publication is taken before the burst starts, so that the counts below are certain
    // to contain it.
    ASSERT_EQ(server.read_frames(1).size(), 1u);
    std::string burst;
    // Versions 2 to 20 each have an unknown word and the last, 21, is correct. An analysis of an
    // outdated text would therefore show as an error and with an older version.
    for (int version = 2; version <= 20; ++version) {
        burst += frame(full_change(main_uri, version, "\tfrob" + std::to_string(version) + "\n"));
    }
    burst += frame(full_change(main_uri, 21, "\tclr.w\td0\n"));
    burst += frame(hover_request(main_uri, 9, 0, 2));
    // One string holds all the frames, so later edits can already be waiting while the server
    // handles the first.
    server.write(burst);
    EXPECT_EQ(server.finish(), 0);
    const auto bodies = lsp_test::bodies_of(server.out_text);
    // Three frames are the first publication, the hover answer and the publication of version 21.
    // A fourth is allowed because the server may analyse one early edit before it sees those that
    // follow.
    ASSERT_GE(bodies.size(), 3u);
    ASSERT_LE(bodies.size(), 4u) << "at most two publications after the burst";
    // The hover is answered before the last edit's analysis, from its text.
    EXPECT_TRUE(bodies[bodies.size() - 2].starts_with(
        R"({"jsonrpc":"2.0","id":9,"result":{"contents":{"kind":"markdown","value":"### `CLR`)"))
        << bodies[bodies.size() - 2];
    EXPECT_EQ(bodies.back(), lsp_test::clean_publication(main_uri, 21));
}

// Frames past the old 64 MiB bound are read; a document over the limit gets
// one diagnostic while the server serves the others; a length announced
// but never sent holds no memory for it. The frames of 80 MB take minutes
// under the sanitizers: they are read in the plain build only.
TEST_F(LspProgramTest, LargeFramesAndDocuments) {
    const std::string tabs_uri = uri("tabs.s");
    const std::string big_uri = uri("big.s");
    const std::string small_uri = uri("small.s");
    if (!fs::testing::instrumented_build) {
        // 40 MB of deeply tab-indented lines: a frame of 80 MB once each tab is escaped.
        std::string tabs;
        // Each line is 996 tabs and "nop" with its line end, 1,000 bytes, so 40,000 lines give 40
        // MB. The text is under the document limit of 67,108,864 bytes, but JSON writes a tab as
        // two characters, which doubles the frame.
        tabs.reserve(40'001'000);
        while (tabs.size() < 40'000'000) tabs += std::string(996, '\t') + "nop\n";
        // Over the document limit but well under the frame limit of 1 GiB, so the frame is read
        // and the document is refused.
        const std::string big(78'000'000, ';');
        LspProcess server({"--lsp"});
        server.write(frames({lsp_test::did_open(small_uri, "\tnop\n"), lsp_test::did_open(tabs_uri, tabs),
                             lsp_test::did_open(big_uri, big), hover_request(small_uri, 5, 0, 2)}));
        // The input is closed at once and the time raised to ten minutes; the frames already
        // written must still be handled in full.
        EXPECT_EQ(server.finish(false, 600), 0);
        const auto bodies = lsp_test::bodies_of(server.out_text);
        ASSERT_EQ(bodies.size(), 4u);
        EXPECT_EQ(bodies[0], lsp_test::clean_publication(small_uri, 1));
        EXPECT_EQ(bodies[1], lsp_test::clean_publication(tabs_uri, 1));
        EXPECT_EQ(bodies[2],
                  R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":)"
                  R"("document-too-large","message":"document of 78000000 bytes exceeds the limit of 67108864 )"
                  R"(bytes; not analysed","range":{"end":{"character":0,"line":0},"start":{"character":0,)"
                  R"("line":0}},"severity":1,"source":"ri-dez-iru"}],"uri":)" + lsp_test::quoted(big_uri) +
                      R"(,"version":1}})");
        EXPECT_TRUE(bodies[3].starts_with(R"({"jsonrpc":"2.0","id":5,"result":{"contents")")) << bodies[3];
        EXPECT_EQ(server.err_text, "");
    }
    {
        SCOPED_TRACE("a length of 1,000,000,000 with 2 bytes");
        LspProcess server({"--lsp"});
        server.write(frame(hover_request(small_uri, 5, 0, 2)));
        // Waiting for one answer makes sure that the server is up and idle before its memory is
        // measured.
        ASSERT_EQ(server.read_frames(1).size(), 1u);
        server.write("Content-Length: 1000000000\r\n\r\n{}");
        std::size_t largest = 0;
        // Twenty looks 25 ms apart cover half a second, and the largest value counts, so memory
        // taken for a moment can be noticed too.
        for (int look = 0; look < 20; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            largest = std::max(largest, server.resident_kib());
        }
        // The announced length would need about 976,000 KiB if it were set aside at once, nearly
        // five times this bound.
        EXPECT_LT(largest, 200'000u);
        // Unlike an end between frames, an end of the input inside a body is an error.
        EXPECT_EQ(server.finish(), 1);
        EXPECT_EQ(server.err_text, "re-rov lsp: error: unexpected end of input inside an LSP message body\n");
    }
    {
        SCOPED_TRACE("a length past 1 GiB");
        LspProcess server({"--lsp"});
        // One byte more than the limit of 1073741824, to test the bound itself.
        server.write("Content-Length: 1073741825\r\n\r\n{}");
        EXPECT_EQ(server.finish(), 1);
        EXPECT_EQ(server.err_text,
                  "re-rov lsp: error: Content-Length 1073741825 exceeds the limit of 1073741824 bytes in "
                  "LSP frame\n");
    }
}

// Includes too large to read: refused before they are read, as a located
// error of the include on the command line (exit 1) and in the editor,
// whose server goes on.
TEST_F(LspProgramTest, IncludesTooLargeToRead) {
    write_file("huge.bin", "");
    // truncate sets the size without writing data, so the test can have a file of 100 GB without
    // filling it. Only the announced size matters here.
    ASSERT_EQ(::truncate((dir + "/huge.bin").c_str(), 100'000'000'000), 0);
    write_file("big.s", "");
    ASSERT_EQ(::truncate((dir + "/big.s").c_str(), 100'000'000), 0);
    write_file("main.s", "\tnop\n\tinclude \"huge.bin\"\n");
    // The command changes into the folder because main.s is given by name alone. Standard error is
    // joined to the output, so the pipe carries the diagnostics too.
    const std::string command = "cd '" + dir + "' && '" RE_ROV_PROGRAM "' --no-emit main.s 2>&1";
    std::string printed;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 1) << printed;
    EXPECT_NE(printed.find("main.s:2:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("huge.bin"), std::string::npos) << printed;

    const std::string main_uri = uri("main.s");
    LspProcess server({"--lsp"});
    // Opening gives one error for huge.bin and the change another for big.s. The hover must be
    // answered from the new text while the second is still to come.
    server.write(frames({lsp_test::did_open(main_uri, "\tnop\n\tinclude \"huge.bin\"\n"),
                         full_change(main_uri, 2, "\tinclude \"big.s\"\n"),
                         hover_request(main_uri, 5, 0, 2)}));
    EXPECT_EQ(server.finish(), 0);
    const auto bodies = lsp_test::bodies_of(server.out_text);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_NE(bodies[0].find(R"("code":"file-io")"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find(R"("line":1)"), std::string::npos) << bodies[0];
    // The hover comes before the analysis of the edit it follows.
    EXPECT_TRUE(bodies[1].starts_with(R"({"jsonrpc":"2.0","id":5,"result":)")) << bodies[1];
    EXPECT_NE(bodies[2].find("big.s: file too large (100000000 bytes)"), std::string::npos) << bodies[2];
    EXPECT_EQ(server.err_text, "");
}

}  // namespace

namespace {

// Benchmark, run by hand: --gtest_also_run_disabled_tests --gtest_filter='*Benchmark*'.
// The time from writing a didChange that edits one line of a 50,000-line
// document to reading its publication, beside a command-line check of the
// same file.
TEST_F(LspProgramTest, DISABLED_BenchmarkOneLineEditOf50000Lines) {
    write_file("inc.s", "limit\tequ\t100\n");
    std::string text = "\tinclude\t\"inc.s\"\n";
    for (int i = 0; i < 50000; ++i) {
        // Every fifth line is a branch back to a label three numbers earlier: i = 4 branches to
        // l1. The target i - 3 is never itself a branch line, so it always has a label and the
        // text assembles cleanly.
        if (i % 5 == 4) {
            text += "\tbne\tl" + std::to_string(i - 3) + "\n";
        } else {
            text += "l" + std::to_string(i) + ":\tmove.w\td" + std::to_string(i % 8) + ",d" +
                    std::to_string((i + 1) % 8) + "\n";
        }
    }
    // The file is for the command-line check further down; the server gets the same text through
    // the open message. Both read inc.s from the folder.
    write_file("big.s", text);
    const std::string main_uri = uri("big.s");
    // The mean of the two middle values of ten, so it must be given exactly ten times. It sorts
    // its own copy.
    auto median_ms = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return (times[4] + times[5]) / 2;
    };

    LspProcess server({"--lsp"});
    server.write(frame(lsp_test::did_open(main_uri, text)));
    ASSERT_EQ(server.read_frames(1, 600).size(), 1u);
    std::vector<double> edits;
    for (int round = 0; round < 10; ++round) {
        std::string edited = text;
        // The first match is the line of i = 3, "move.w d3,d4" with a tab between. Both spellings
        // are six characters long, so nothing behind them moves.
        const std::size_t at = edited.find("move.w\td3");
        // Rounds with even numbers get move.l and the others the original move.w, so each edit
        // differs from the one before and cannot be skipped as unchanged.
        edited.replace(at, 6, round % 2 == 0 ? "move.l" : "move.w");
        const std::string change = frame(lsp_test::did_change(
            main_uri, round + 2, "[{\"text\":" + lsp_test::quoted(edited) + "}]"));
        // The change is built and escaped before the clock starts, so the time covers sending,
        // analysis and reading alone.
        const auto start = std::chrono::steady_clock::now();
        server.write(change);
        // The opening has given one frame and each round adds one, so round 0 waits for 2.
        // Versions follow the same count, as the document was opened as version 1.
        const auto bodies = server.read_frames(static_cast<std::size_t>(round) + 2, 600);
        const auto stop = std::chrono::steady_clock::now();
        ASSERT_EQ(bodies.size(), static_cast<std::size_t>(round) + 2);
        EXPECT_EQ(bodies.back(), lsp_test::clean_publication(main_uri, round + 2));
        edits.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    EXPECT_EQ(server.finish(), 0);

    std::vector<double> checks;
    for (int round = 0; round < 10; ++round) {
        // This time contains the start of a shell and of the program, which the edits do not pay
        // for.
        const std::string command = "cd '" + dir + "' && '" RE_ROV_PROGRAM "' --no-emit big.s";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(std::system(command.c_str()), 0);
        const auto stop = std::chrono::steady_clock::now();
        checks.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    // The medians are printed and not compared with a bound, so a slow machine does not fail the
    // test.
    std::printf("one-line edit to publication: median %.1f ms; --no-emit: median %.1f ms\n",
                median_ms(edits), median_ms(checks));
}

// Benchmark, run by hand: the latency of the feature requests on the
// 50,000-line document above and on a 5 MB one of 100,000 lines, from
// writing the request to reading its answer (median of 5).
TEST_F(LspProgramTest, DISABLED_BenchmarkFeatureRequestsOnLargeDocuments) {
    write_file("inc.s", "limit\tequ\t100\n");
    std::string fifty = "\tinclude\t\"inc.s\"\n";
    for (int i = 0; i < 50000; ++i) {
        if (i % 5 == 4) {
            fifty += "\tbne\tl" + std::to_string(i - 3) + "\n";
        } else {
            fifty += "l" + std::to_string(i) + ":\tmove.w\td" + std::to_string(i % 8) + ",d" +
                     std::to_string((i + 1) % 8) + "\n";
        }
    }
    std::string five_mb;
    for (int i = 0; i < 100000; ++i) {
        five_mb += "l" + std::to_string(i) + ":\tmove.l\td0,d1\t; padding padding padding\n";
    }
    struct BenchDocument {
        const char* name;
        // A reference, so the large texts are not copied; they have to outlive the table.
        const std::string& text;
        std::uint32_t line;
        int label_at;        // a label or label operand
        int instruction_at;  // a mnemonic
        int completion_at;
    };
    const BenchDocument documents[] = {{"50,000 lines", fifty, 5, 6, 2, 7},
                                       {"5 MB", five_mb, 70000, 1, 9, 10}};
    for (const BenchDocument& bench : documents) {
        const std::string doc_uri = uri("bench.s");
        LspProcess server({"--lsp"});
        // The document's publication and its include's.
        server.write(frame(lsp_test::did_open(doc_uri, bench.text)));
        std::size_t answered = server.wait_for_frames(1);
        ASSERT_GE(answered, 1u);
        // Left open behind the line number, so that each request below can add its own character
        // and the closing braces.
        const std::string where = R"({"textDocument":{"uri":)" + lsp_test::quoted(doc_uri) +
                                  R"(},"position":{"line":)" + std::to_string(bench.line);
        // Each text starts with the quoted method name, because it is put behind the "method" key
        // when it is sent.
        const std::pair<const char*, std::string> requests[] = {
            {"documentSymbol", R"("textDocument/documentSymbol","params":{"textDocument":{"uri":)" +
                                   lsp_test::quoted(doc_uri) + "}}"},
            {"completion", R"("textDocument/completion","params":)" + where + R"(,"character":)" + std::to_string(bench.completion_at) + "}}"},
            {"references", R"("textDocument/references","params":)" + where + R"(,"character":)" + std::to_string(bench.label_at) + "}}"},
            {"instruction hover", R"("textDocument/hover","params":)" + where + R"(,"character":)" + std::to_string(bench.instruction_at) + "}}"},
        };
        // Gives a late publication time to arrive and be counted. Otherwise it could be taken for
        // the answer to the first request and spoil the time.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        answered = server.wait_for_frames(answered + 1, 1);
        for (const auto& [name, request] : requests) {
            std::vector<double> times;
            for (int round = 0; round < 5; ++round) {
                const auto start = std::chrono::steady_clock::now();
                // The number of frames seen so far serves as the id, so it differs from request to
                // request.
                server.write(frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(answered) + R"(,"method":)" +
                                   request + "}"));
                ++answered;
                // Equality also catches an extra frame, which would mean that the time measured
                // belongs to something other than the answer.
                ASSERT_EQ(server.wait_for_frames(answered), answered);
                times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                    .count());
            }
            std::sort(times.begin(), times.end());
            // With five sorted times the middle one is at index 2.
            std::printf("%s, %s: median %.1f ms\n", bench.name, name, times[2]);
        }
        EXPECT_EQ(server.finish(), 0);
    }
}

}  // namespace
