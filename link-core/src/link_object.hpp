#pragma once

// The one in-memory form of every object the linker loads, whatever its
// container: sections, symbols and relocations in the vocabulary of ELF32
// m68k. Names and contents are views into the link inputs (or into buffers
// the link owns), which outlive every object; an object owns only its lists.
// Names are byte strings: a name that is not UTF-8 keeps its bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "link-core/src/link_diagnostic.hpp"

namespace link_core {

using ByteView = std::span<const std::uint8_t>;

// Section flag bits the linker reads.
inline constexpr std::uint32_t shf_write = 0x1;
inline constexpr std::uint32_t shf_alloc = 0x2;
inline constexpr std::uint32_t shf_execinstr = 0x4;
inline constexpr std::uint32_t shf_merge = 0x10;
inline constexpr std::uint32_t shf_strings = 0x20;

// A section index, object section or symbol section, that names no section.
inline constexpr std::uint16_t no_section = 0xFFFF;

enum class SectionClass : std::uint8_t {
    Text = 0,
    Data = 1,
    Bss = 2,
    Other = 3,  // placed with the text
};

struct LinkSection {
    std::string_view name;
    ByteView data;  // empty for sections without file contents
    std::uint32_t size = 0;
    std::uint32_t align = 1;  // a stored 0 is read as 1
    std::uint32_t flags = 0;
    std::uint32_t entsize = 0;
    std::uint32_t address = 0;
    std::uint32_t file_offset = 0;
    SectionClass section_class = SectionClass::Text;
};

enum class LinkSymbolKind : std::uint16_t {
    Undefined = 0,
    Absolute = 1,
    AbsoluteData = 2,  // the absolute address of a data object
    Common = 3,        // value: the alignment, size: the size
    Section = 4,
};

enum class SymbolBinding : std::uint8_t {
    Local = 0,
    Global = 1,
    Weak = 2,
};

struct LinkSymbol {
    std::string_view name;
    std::uint32_t value = 0;  // offset in the section, or the absolute value
    std::uint32_t size = 0;
    LinkSymbolKind kind = LinkSymbolKind::Undefined;
    std::uint16_t section = no_section;  // for kind Section, an index into `sections`
    SymbolBinding binding = SymbolBinding::Local;
};

// The normalised relocation type.
enum class RelocType : std::uint8_t {
    None = 0,
    Abs32 = 1,
    Abs16 = 2,
    Abs8 = 3,
    Pc32 = 4,
    Pc16 = 5,
    Pc8 = 6,
    // The subtracted symbol of a 16-bit symbol difference; it follows the
    // R_68K_16 of the same field.
    Sub16 = 0x80,
    Unsupported = 0x81,
};

struct LinkReloc {
    std::uint32_t offset = 0;  // of the field within the patched section
    std::uint32_t symbol = 0;  // index into the object's `symbols`
    std::int32_t addend = 0;
    std::uint16_t section = 0;  // index of the patched section
    RelocType kind = RelocType::None;
    std::uint8_t raw_type = 0;  // the type as stored, for messages
};

// A branch displacement field its assembler declared (see DeclaredBranch):
// the relocation of the field checks that the branch reads back what it
// writes, and names the branch's line when it does not.
struct BranchField {
    std::uint32_t offset = 0;   // of the field within its section
    std::uint16_t section = 0;  // index of the section
    std::uint8_t width = 1;     // 1 short form, 2 word form
    bool long_escape = false;   // a displacement byte of $FF announces a 32-bit one
    SourcePlace origin;         // where the branch was written

    friend bool operator==(const BranchField&, const BranchField&) = default;
};

// The object the link adds to hold the storage of common symbols.
inline constexpr std::string_view common_storage_object_name = "<common>";

struct LinkObject {
    std::vector<LinkSection> sections;
    std::vector<LinkSymbol> symbols;  // for ELF inputs, index 0 is the null symbol
    std::vector<LinkReloc> relocs;
    // Sorted by section, then offset. Dropped where the link moves fields
    // (relaxation, splitting at globals): those links check nothing here.
    std::vector<BranchField> branches;
    std::string_view name;  // the origin of every diagnostic about the object
    std::uint32_t entry = 0;
    std::uint16_t object_type = 1;
};

} // namespace link_core
