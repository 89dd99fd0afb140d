#pragma once

// The files a document includes, as the assembler finds them: its include
// and INCDIR lines read by the assembler's own line parser, each path
// resolved by the assembler's search (the including file's directory, the
// main file's, then each INCDIR's; letter case tolerated) and each file read
// and decoded as the assembler reads it (Atari text included). An open document's editor text stands in
// for its file. Navigation, hover and completion all walk includes through
// here.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/lsp/document.hpp"

namespace asm_tool::lsp {

struct LspServer;

struct IncludedDocument {
    const Document* document = nullptr;
    bool open = false;  // an open document, searched with the others
};

// Every file `root` includes, directly or through other includes, in the
// order the assembler meets them (an include's own includes right after
// it). Each file comes once, the root never: a cycle ends where it closes.
class IncludedDocuments {
 public:
    IncludedDocuments(const LspServer& server, const Document& root);

    std::span<const IncludedDocument> files() const { return files_; }

 private:
    std::deque<Document> read_;  // the files read from disk; addresses stay put
    std::vector<IncludedDocument> files_;
};

// The URI of the file an include operand on `line` of `including` names
// (the INCDIR lines above it counted): an open document under the editor's
// own URI, else the resolved file's URI; when the assembler finds nothing,
// the first open document whose URI ends with the operand's file name.
std::optional<std::string> resolve_include_uri(const LspServer& server, const Document& including,
                                               std::uint32_t line, std::string_view operand);

}  // namespace asm_tool::lsp
