#pragma once

// Reads one ELF32 big-endian m68k relocatable object into a `LinkObject`:
// header and section table checks, sections chosen by name, allocated extra
// sections, symbols and RELA relocations. Every size and offset of the file
// is checked against its length in 64-bit arithmetic before it is used.

#include <optional>
#include <string_view>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Nothing when the header or a section alignment is unusable (an error
// naming the input has been appended); a section body out of bounds only
// appends an error and leaves that body empty.
std::optional<LinkObject> read_elf_object(ByteView bytes, std::string_view name,
                                          LinkDiagnostics& diagnostics);

// At least 4 bytes beginning 7F 45 4C 46.
bool is_elf_image(ByteView bytes);

} // namespace link_core
