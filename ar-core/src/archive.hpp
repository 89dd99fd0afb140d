#pragma once

// Unix `ar` archives held in memory, System V / GNU variant: the symbol
// index member "/", the long-name table "//" and member names of the form
// "/offset". Reading lists the members and maps symbol names to the member
// that defines them, from the index or, when there is none, from the
// members' own symbol tables (ELF, DRI and a.out objects).
//
// Every view in the records below points into the archive bytes, which must
// outlive them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ar_core {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t ar_magic_size = 8;
inline constexpr std::size_t ar_header_size = 60;

// Whether the bytes start with the magic "!<arch>\n" of an ordinary
// archive. A thin archive ("!<thin>\n") holds no members of its own and is
// not one.
bool has_archive_magic(ByteView bytes) noexcept;

// A parsed 60-byte member header.
struct ArMemberHeader {
    std::string_view name;  // the name field without trailing white space
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
};

// One ordinary member, in file order. The name is the header's, not yet
// resolved through the long-name table.
struct ArMember {
    std::string_view name;
    std::uint64_t header_offset = 0;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
};

// Symbol names are byte strings: a name that is not UTF-8 is kept as it is.
using ArNameMap = std::unordered_map<std::string_view, std::uint64_t>;

struct ArArchive {
    std::vector<ArMember> members;  // ascending by header offset; "/" and "//" not listed
    ByteView bytes;
    ArNameMap symbol_map;      // name to member header offset, from the "/" index
    ArNameMap member_globals;  // the same built from the members, when there is no index
    ByteView long_names;       // data of the last "//" member
    std::vector<std::string> warnings;
};

enum class ArchiveErrorKind : std::uint8_t {
    BadMagic,
    TruncatedHeader,
    BadEndMarker,
    BadSize,
    MemberPastEnd,
    CorruptIndex,
    RspNotFound,
    RspDepth,
    Io,
    WriteFailed,
};

struct ArchiveError {
    ArchiveErrorKind kind = ArchiveErrorKind::BadMagic;
    std::uint64_t offset = 0;  // the header offset, where the kind has one
    std::string detail;        // CorruptIndex text, response-file path, system error

    friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

// The error as the user reads it, e.g. "not a valid ar archive (bad magic)".
std::string archive_error_text(const ArchiveError& error);

// The resolved form of one member.
struct ArMemberView {
    std::string_view name;
    ByteView data;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
    std::uint64_t mtime = 0;
};

// Reads an archive. Fails only on a missing magic and on a member name field
// that is not UTF-8; a damaged header, size or symbol index stops the scan or
// is skipped with a warning. With `map_member_globals`, an archive without a
// usable index gets `member_globals` built from its members.
std::expected<ArArchive, ArchiveError> read_archive(ByteView bytes, bool map_member_globals);

// `header` holds the bytes from the header's start (at least 60 for success).
std::expected<ArMemberHeader, ArchiveError> parse_member_header(ByteView header,
                                                               std::uint64_t offset);

// The member that defines a name: looked up in the index when there is one,
// else in `member_globals`.
std::optional<ArMemberView> find_archive_member(const ArArchive& archive, std::string_view name);

ArMemberView member_view(const ArArchive& archive, const ArMember& member);

// The names of the symbols an object defines (global ELF symbols, defined
// DRI symbols, a.out symbols in a section); empty for anything else.
std::vector<std::string_view> list_member_globals(ByteView data);

// The names the symbol index holds, in no particular order.
std::vector<std::string_view> symbol_index_names(const ArArchive& archive);

} // namespace ar_core
