#pragma once

// The analysis of one open document: it is assembled in memory over the
// overlay of open documents, and its diagnostics are published per file,
// with an empty list for every file an earlier analysis of it published to.

#include <string_view>
#include <vector>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

struct LspServer;

// The publications of the analyses a change of an open document calls for;
// none when the URI is not open. A document that an open document includes,
// directly or not, is analysed through that includer (the first in URI byte
// order of those that no other open document includes), which then shows
// its list; every such includer is analysed again.
std::vector<Notification> analyse_document(LspServer& server, std::string_view uri);

// After a document is closed: the documents it included show their own
// lists again (or another includer's).
std::vector<Notification> release_closed_document(LspServer& server, std::string_view uri);

// Where a 680x0 diagnostic lies in a document: the token at its column (the
// first token of its line with no column), ended by white space, ',' or ';'.
Range diagnostic_range(const Document& document, const asm_core::Diagnostic& diagnostic);

// The first token of a line, ended by white space or ','; DSP56000
// diagnostics name no column.
Range first_token_range(const Document& document, std::uint32_t line);

// Whether a path names a DSP56000 source: its extension, in any case, is one
// the command line takes for DSP56000 (asm56, s56, p56, a56, dsp).
bool is_dsp_document_path(std::string_view path);

}  // namespace asm_tool::lsp
