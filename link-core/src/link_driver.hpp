#pragma once

// The link from end to end: objects and `ar` archives in memory, with the
// names the user gave them, become one GEMDOS executable and its side
// texts, or the list of diagnostics that explains why they could not.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_options.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// The output with only the link's warnings, or every diagnostic of a failed
// link (warnings included). The inputs must outlive the call.
std::expected<LinkOutput, LinkDiagnostics> link_objects(std::span<const LinkInput> inputs,
                                                        const LinkOptions& options);

// The steps of a link, appending to `diagnostics`; nothing when it stopped.
std::optional<LinkOutput> run_link(std::span<const LinkInput> inputs, const LinkOptions& options,
                                   LinkDiagnostics& diagnostics);

// The found definition, else the global definition of "__start".
std::optional<SymDef> or_lookup_start(std::optional<SymDef> found, const LinkSymbolTable& table);

// The names of the symbols some relocation of some object names.
NameViewSet referenced_names(std::span<const LinkObject> objects);

// The names of `undefined_names` followed by those of `defsyms`, in order.
std::vector<std::string> collect_option_names(const LinkOptions& options);

// Adds every name of `names` to `set`; the set views the names' storage.
void add_names(NameViewSet& set, std::span<const std::string> names);

// The indices, in `symbols`, of the nameless section symbols of one section.
std::vector<std::uint32_t> nameless_section_symbols(const LinkObject& object,
                                                    std::uint16_t section);

} // namespace link_core
