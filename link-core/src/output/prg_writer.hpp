#pragma once

// The GEMDOS executable (.PRG / .TOS): a 28-byte header, text, data, the
// symbol table and the fixup table that tells the loader which longwords to
// relocate.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace link_core {

inline constexpr std::uint32_t prg_header_size = 28;

// A written executable's header read back.
struct PrgHeaderSizes {
    std::uint32_t header = prg_header_size;
    std::uint32_t text = 0;
    std::uint32_t data = 0;
    std::uint32_t bss = 0;
    std::uint32_t symbols = 0;
    std::uint32_t fixups = 0;  // everything after the symbol table
    std::uint32_t total = 0;

    friend bool operator==(const PrgHeaderSizes&, const PrgHeaderSizes&) = default;
};

// Why a list of fixup offsets cannot be encoded.
struct RelocTableError {
    enum class Kind : std::uint8_t { OddOffset, NotStrictlyAscending };
    Kind kind = Kind::OddOffset;
    std::uint32_t offset = 0;  // OddOffset
    std::uint32_t prev = 0;    // NotStrictlyAscending: the first pair whose next
    std::uint32_t next = 0;    // is not above its prev

    friend bool operator==(const RelocTableError&, const RelocTableError&) = default;
};

// "None", "Some(OddOffset(1f))" or "Some(NotStrictlyAscending { prev: 10,
// next: 10 })": numbers in lower-case hexadecimal without a prefix.
std::string reloc_table_error_debug_text(const std::optional<RelocTableError>& error);

// The first odd offset, else the first adjacent pair that is not strictly
// ascending, else nothing.
std::optional<RelocTableError> check_fixup_offsets(std::span<const std::uint32_t> offsets);
std::optional<std::uint32_t> find_odd_fixup_offset(std::span<const std::uint32_t> offsets);

// The GEMDOS relocation table of even, strictly ascending image offsets: the
// first as a longword, then each distance as bytes (1 for every 254 while
// above 254, then the rest), then a zero byte; four zero bytes for none.
// Nothing when the offsets break those rules.
std::optional<std::vector<std::uint8_t>> encode_fixup_table(std::span<const std::uint32_t> offsets);

// The executable. With `absflag` and no fixups, the table is one zero byte
// and the header's absflag word is FFFF. Nothing when the fixups cannot be
// encoded.
std::optional<std::vector<std::uint8_t>> write_prg_image(std::span<const std::uint8_t> text,
                                                         std::span<const std::uint8_t> data,
                                                         std::uint32_t bss_size,
                                                         std::span<const std::uint8_t> symbols,
                                                         std::span<const std::uint32_t> fixups,
                                                         std::uint32_t program_flags,
                                                         bool absflag);
std::optional<std::vector<std::uint8_t>> write_relocatable_prg_image(
    std::span<const std::uint8_t> text, std::span<const std::uint8_t> data,
    std::uint32_t bss_size, std::span<const std::uint8_t> symbols,
    std::span<const std::uint32_t> fixups, std::uint32_t program_flags);

// Nothing for an image that is not a whole GEMDOS executable header and body.
std::optional<PrgHeaderSizes> parse_prg_header(std::span<const std::uint8_t> image);

// A decoded program-flags word, for listing its names.
enum class MemoryProtection : std::uint8_t { Private, Global, Super, Readable, Other };

struct PrgFlagSet {
    MemoryProtection protection = MemoryProtection::Private;
    bool fastload = false;
    bool ttramload = false;
    bool ttrammem = false;
    bool shlib = false;
    bool sharedtext = false;
    bool tpa = false;
};

std::vector<std::string_view> prg_flag_names(const PrgFlagSet& flags);

} // namespace link_core
