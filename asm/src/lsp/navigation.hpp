#pragma once

// Definitions and uses of labels, equates and macros, found by reading
// lines as text: in the document, the files its include lines name, and the
// other open documents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

struct LspServer;

// The word without its leading '#', then '$', then '%' characters.
std::string_view normalise_symbol_word(std::string_view word);

// The lines [first, end) around `line` that lie between two global labels:
// the one at or above it belongs to the scope, the next one below does not.
std::pair<std::uint32_t, std::uint32_t> local_label_scope(const Document& document,
                                                          std::uint32_t line);

std::optional<Location> find_local_label_definition(const Document& document,
                                                    std::string_view name, std::uint32_t line);

// The first equate, macro or global label of that name (ASCII case ignored).
std::optional<Location> find_global_definition(const Document& document, std::string_view name);

// Whether a line's code part starts with INCLUDE, .INCLUDE, INCBIN or .INCBIN.
bool is_include_line(std::string_view line);

struct IncludeOperand {
    std::string path;
    std::uint32_t start_character = 0;
    std::uint32_t end_character = 0;
};

// The file an include line names: between double quotes, else between
// apostrophes, else its second token.
std::optional<IncludeOperand> parse_include_operand(std::string_view line);

// The file names of every include line, in line order.
std::vector<std::string> collect_include_operands(const Document& document);

// The URI of an included file: beside the document when it is open or
// exists there, else the first open document whose URI ends with its name.
std::optional<std::string> resolve_include_target(const Document& document, std::string_view path,
                                                  const LspServer& server);

// A file that is not open, read through the server's file system as a
// temporary document under its URI; none when the URI names no file or the
// file cannot be read as text.
std::optional<Document> read_file_document(const LspServer& server, const std::string& uri);

std::optional<Location> find_definition_in_include(const Document& document,
                                                   std::string_view path, std::string_view name,
                                                   const LspServer& server);

// Appends the whole-word uses of `name` in one line's code part.
void find_references_in_line(std::string_view line, std::uint32_t line_number,
                             const std::string& uri, std::string_view name,
                             std::vector<Location>& results);

}  // namespace asm_tool::lsp
