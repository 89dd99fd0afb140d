#pragma once

// The language-server mode: one editor served over standard input and
// output, one message at a time, on one thread.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "asm/src/driver/host_context.hpp"
#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/framing.hpp"
#include "fs/src/traits.hpp"

namespace asm_tool::lsp {

// The state of one run. Maps are ordered by URI bytes, so publications and
// closes happen in the same order on every run.
struct LspServer {
    explicit LspServer(std::shared_ptr<fs::FileSystem> files) : fs(std::move(files)) {}

    // For each analysed document, every URI its analyses published to.
    std::mutex published_lock;
    std::map<std::string, std::set<std::string>> published_uris;
    // For each open 680x0 document, the keys of the files its include
    // expansion last read, directly or not; both under `document_key`.
    std::map<std::string, std::set<std::string>> included_documents;
    // The open documents under their `document_key`; each keeps the URI the
    // editor spelt.
    std::map<std::string, Document> documents;
    std::shared_ptr<fs::FileSystem> fs;
    bool shutdown_requested = false;
    bool exit_requested = false;
};

// The key of a URI in `documents`: a file URI's decoded path, cleaned as
// the overlay compares paths and encoded again, so that "%c3%a9", "%C3%A9"
// and a raw "é" meet; any other URI as written.
std::string document_key(std::string_view uri);

// The open document a URI names, in any spelling of its path.
const Document* find_open_document(const LspServer& server, std::string_view uri);
Document* find_open_document(LspServer& server, std::string_view uri);

// A server over the host file system.
std::unique_ptr<LspServer> new_lsp_server_on_host();

// Reads frames until the end of input, the first failure or `exit`; answers
// each message before the next frame is read.
std::expected<void, fs::IoError> serve_stdio(LspServer& server, ByteSource& input,
                                             ByteSink& output);

// serve_stdio with its ending: the exit code, after one line on `errors`
// when the session failed.
std::uint32_t serve_session(LspServer& server, ByteSource& input, ByteSink& output,
                            ByteSink& errors);

// The mode entry: serves standard input and output over the context's file
// system, refusing to read anything but regular files; the exit code.
std::uint32_t run_lsp_server(const AsmContext& context);

}  // namespace asm_tool::lsp
