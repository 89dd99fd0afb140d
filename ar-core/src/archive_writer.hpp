#pragma once

// The pieces an archiver needs to write a Unix `ar` archive that the reader
// accepts: member headers, the two forms of a header's name field and the
// data of the symbol index member "/".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ar_core {

// The 16-byte name field at the start of a member header.
using MemberNameField = std::array<char, 16>;
using MemberHeader = std::array<char, 60>;

// A 60-byte header with modification time, owner and group 0 and mode
// 100644; none when the size needs more than the field's 10 digits.
std::optional<MemberHeader> format_member_header(const MemberNameField& name, std::uint64_t size);

// "name/" padded with spaces; none for a name of more than 15 bytes, which
// must go to the long-name table "//".
std::optional<MemberNameField> short_member_name(std::string_view name);

// "/offset" naming an entry of the long-name table; none for an offset of
// more than 15 digits.
std::optional<MemberNameField> long_name_field(std::uint64_t offset);

// The names one member defines, with the header offset of that member.
struct SymbolIndexEntry {
    std::vector<std::string_view> names;
    std::uint32_t header_offset = 0;
};

struct OwnedSymbolIndexEntry {
    std::vector<std::string> names;
    std::uint32_t header_offset = 0;
};

// The data of the "/" member: the name count, one header offset per name,
// then the names, each ended by a zero byte; all numbers big-endian.
std::vector<std::uint8_t> write_symbol_index(std::span<const SymbolIndexEntry> entries);
std::vector<std::uint8_t> write_symbol_index(std::span<const OwnedSymbolIndexEntry> entries);

// The names of the symbols an object member defines, as owned texts.
std::vector<std::string> member_global_names(std::span<const std::uint8_t> data);

} // namespace ar_core
