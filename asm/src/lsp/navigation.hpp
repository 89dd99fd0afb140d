#pragma once

// Definitions and uses of labels, equates and macros, found by reading
// lines as text: in the document, the files it includes (as the assembler
// finds them), and the other open documents.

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

// Whether a name ends in ".w" or ".l", either case.
bool has_address_size_suffix(std::string_view name);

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

// Where a name is defined, with the defining line as written.
struct DefinitionSite {
    Location location;
    std::string line;
    bool in_document = false;  // in the document the search started from
};

// The local label of the scope around `line` for a local name, else the
// first definition along the chain: the document, the files it includes
// (nested ones too, as the assembler meets them), the other open documents.
std::optional<DefinitionSite> find_definition_site(const LspServer& server,
                                                   const Document& document,
                                                   std::string_view name, std::uint32_t line);

// `name`, or when it names nothing and ends in ".w" or ".l" (an absolute
// word or long address of a symbol) the name without that size.
std::string_view searched_name(const LspServer& server, const Document& document,
                               std::string_view name, std::uint32_t line);

// Appends the whole-word uses of `name` in one line's code part; a use may
// carry an address size (".w", ".l").
void find_references_in_line(std::string_view line, std::uint32_t line_number,
                             const std::string& uri, std::string_view name,
                             std::vector<Location>& results);

}  // namespace asm_tool::lsp
