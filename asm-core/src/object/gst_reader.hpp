#pragma once

// Parses a GST object (0xFB-escaped byte stream of literal runs and
// directives) into its sections by id, their bytes and relocations, the
// exported symbols, the module name and the ORG origin. Errors name the byte
// position where parsing stopped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace asm_core {

struct GstTarget {
    enum class Kind : std::uint8_t { Symbol, Section };
    Kind kind = Kind::Section;
    std::string name;     // Symbol: the DEFINE name of a positive id
    std::int16_t id = 0;  // Section: its id

    friend bool operator==(const GstTarget&, const GstTarget&) = default;
};

struct GstReloc {
    GstTarget target;
    std::uint32_t offset = 0;  // where the field starts in its section
    std::uint32_t addend = 0;
    // 1 R_68K_32, 2 R_68K_16, 3 R_68K_8, 4 R_68K_PC32, 5 R_68K_PC16, 6 R_68K_PC8.
    std::uint8_t kind = 1;

    friend bool operator==(const GstReloc&, const GstReloc&) = default;
};

struct GstSection {
    std::string name;  // empty until a DEFINE names the section's id
    std::vector<std::uint8_t> bytes;
    std::vector<GstReloc> relocs;
    std::int16_t id = 0;
};

struct GstSymbol {
    std::string name;
    std::uint32_t value = 0;
    std::int16_t section_id = 0;

    friend bool operator==(const GstSymbol&, const GstSymbol&) = default;
};

struct GstObject {
    std::vector<GstSection> sections;  // in order of first mention
    std::vector<GstSymbol> symbols;    // one per XDEF
    std::optional<std::string> module_name;
    std::optional<std::uint32_t> org;
};

struct GstReadError {
    enum class Kind : std::uint8_t {
        Truncated,
        UnknownDirective,
        UnknownRelocSize,
        MalformedReloc,
        LiteralBeforeSection,
        UndeclaredId,
        ReserveTooLarge,
        DuplicateOrg,
        NoProgress,
    };
    Kind kind = Kind::Truncated;
    std::size_t at = 0;
    std::uint8_t code = 0;  // UnknownDirective, UnknownRelocSize
    std::uint16_t id = 0;   // UndeclaredId

    friend bool operator==(const GstReadError&, const GstReadError&) = default;
};

std::string gst_read_error_text(const GstReadError& error);

// An empty input gives an empty object.
std::expected<GstObject, GstReadError> read_gst_object(std::span<const std::uint8_t> bytes);

// The target of an XREF id: a section for -1 to -3 and for any negative id a
// DEFINE has named, a symbol for a DEFINEd id of 0 and above.
std::expected<GstTarget, GstReadError>
resolve_gst_id(std::int16_t id, const std::unordered_map<std::int16_t, std::string>& defines,
               std::size_t at);

} // namespace asm_core
