#pragma once

// The GST linkable object: one byte stream of literal section bytes and
// directives introduced by the escape byte 0xFB (SOURCE, COMMENT, ORG,
// SECTION, RESERVE, XDEF, XREF, DEFINE, END). Four flavours follow the tool
// families that link these objects.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/object/object_write_error.hpp"
#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

struct AssembledObject;

enum class GstFlavor : std::uint8_t {
    Plain = 0,      // lower-case section names, exported symbols at the end
    Devpac = 1,     // "ANON_MODULE" by default, exported symbols after each SECTION
    Metacomco = 2,  // OFFSET section, consecutive ids, sections padded to 4 bytes
    GstAsm = 3,     // upper-cased names, ids by first use, ORG, COMMENT, RESERVE runs
};

// Devpac for Devpac1 to Devpac3, Metacomco and GstAsm for themselves, Plain
// for every other dialect.
GstFlavor gst_flavor_for_dialect(Dialect dialect);

// What only the GstAsm flavour writes.
struct GstExtras {
    std::optional<std::string_view> source_comment;
    std::optional<std::uint32_t> org_origin;
};

// The object bytes, or what the container cannot carry. `file_name` is
// the source's name without its directory; `module_name` the name the source
// declared, if any.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_gst_object(const AssembledObject& object, std::string_view file_name, GstFlavor flavor,
                 std::optional<std::string_view> module_name, std::optional<GstExtras> extras);

// The Plain flavour with no module name and no extras.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_gst_object_default(const AssembledObject& object, std::string_view file_name);

} // namespace asm_core
