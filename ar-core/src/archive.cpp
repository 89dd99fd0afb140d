/*
 * Parses an ar archive held in memory and answers which member defines a symbol. read_archive
 * walks the member headers, collects the symbol index and the long-name table, and can fall back
 * to scanning the members' own symbol tables. find_archive_member then turns a name into a header
 * offset and the offset into a member, and member_view resolves that member's name and data. Names
 * and data are passed around as views, not copies, so the archive bytes have to stay alive
 * throughout.
 */
#include "ar-core/src/archive.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"
#include "fs/src/utf8.hpp"

namespace ar_core {

namespace {

constexpr std::uint8_t ar_magic[ar_magic_size] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};

std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The characters are compared directly, so the result does not depend on the locale and bytes
// above 0x7F need no cast.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    return trim_end(text);
}

// An unsigned decimal number that fits 64 bits, with an optional leading "+".
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Both an empty text and a lone "+" end here, so a blank field is not read as zero.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value never wraps. With 1844674407370955161 so far, a
        // digit of 5 gives exactly UINT64_MAX and passes, while 6 is rejected.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// The zero-terminated name at `offset` of `data`; none when the offset is
// outside or no zero byte follows inside the data.
std::optional<std::string_view> terminated_name(ByteView data, std::uint64_t offset) {
    if (offset >= data.size()) {
        return std::nullopt;
    }
    const std::string_view rest = as_text(data.subspan(static_cast<std::size_t>(offset)));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return rest.substr(0, end);
}

// Whether [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // The length is compared with the space left instead of adding it to the offset, which could
    // wrap. The first test keeps the subtraction from going below zero. Offset 10 and length 5 in
    // 12 bytes fail, as 5 > 2.
    return offset <= size && length <= size - offset;
}

// The index holds a big-endian count, that many 32-bit header offsets, and then the
// zero-terminated names in the same order. A damaged index only adds a warning and leaves
// symbol_map empty.
void read_symbol_index(ArArchive& archive, ByteView data) {
    if (data.size() < 4) {
        archive.warnings.emplace_back("symbol index member too short");
        return;
    }
    const std::uint32_t count = fs::load_be32(data.data());
    // Widened before multiplying: in 32 bits a count of 0x40000000 would give 4 * count = 0 and
    // pass the size test below.
    const std::uint64_t table_end = 4 + 4 * static_cast<std::uint64_t>(count);
    if (table_end > data.size()) {
        archive.warnings.push_back(fmt::format("symbol index truncated (count={})", count));
        return;
    }
    std::string_view names = as_text(data.subspan(static_cast<std::size_t>(table_end)));
    // Stops when the names run out, so offsets that have no name are left out.
    for (std::uint32_t i = 0; i < count && !names.empty(); ++i) {
        const std::uint64_t offset = fs::load_be32(data.data() + 4 + 4 * static_cast<std::size_t>(i));
        const std::size_t end = names.find('\0');
        const std::string_view name = names.substr(0, end);
        // A last name without a zero byte takes all that is left. That needs its own case, because
        // npos + 1 is 0 and would remove nothing.
        names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
        archive.symbol_map.emplace(name, offset);  // the first entry of a name wins
    }
}

// Accepts only 32-bit (class 1), big-endian (data 2) ELF files. The size test guarantees the whole
// 52-byte header, so the fixed-offset reads below stay inside the data.
std::vector<std::string_view> elf_globals(ByteView data) {
    std::vector<std::string_view> names;
    if (data.size() <= 51 || data[4] != 1 || data[5] != 2) {
        return names;
    }
    const std::uint64_t shoff = fs::load_be32(data.data() + 32);
    const std::uint64_t shentsize = fs::load_be16(data.data() + 46);
    const std::uint64_t shnum = fs::load_be16(data.data() + 48);
    if (shentsize < 40 || shoff == 0 || shnum == 0) {
        return names;
    }
    // Gives null when the 40 bytes of a 32-bit section header are not all inside the data. The
    // arithmetic is 64-bit, so a large index or offset cannot wrap.
    auto header_at = [&](std::uint64_t index) -> const std::uint8_t* {
        const std::uint64_t at = shoff + index * shentsize;
        return fits(at, 40, data.size()) ? data.data() + at : nullptr;
    };
    const std::uint8_t* symtab = nullptr;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint8_t* header = header_at(i);
        if (header == nullptr) {
            break;
        }
        // Type 2 is a symbol table. There is no break, so the last one found is used if there are
        // several.
        if (fs::load_be32(header + 4) == 2) {
            symtab = header;
        }
    }
    if (symtab == nullptr) {
        return names;
    }
    // The link field of a symbol table is the section index of its string table.
    const std::uint64_t link = fs::load_be32(symtab + 24);
    const std::uint8_t* strtab = link < shnum ? header_at(link) : nullptr;
    if (strtab == nullptr) {
        return names;
    }
    const std::uint64_t sym_offset = fs::load_be32(symtab + 16);
    const std::uint64_t sym_size = fs::load_be32(symtab + 20);
    const std::uint64_t str_offset = fs::load_be32(strtab + 16);
    if (sym_offset == 0 || str_offset == 0) {
        return names;
    }
    // A partial entry at the end is ignored, and a table that claims to run past the data is read
    // only as far as whole entries exist.
    for (std::uint64_t at = 0; at + 16 <= sym_size && fits(sym_offset + at, 16, data.size());
         at += 16) {
        const std::uint8_t* entry = data.data() + sym_offset + at;
        // The high four bits of the info byte are the binding, and 1 means global, so local and
        // weak symbols are skipped. Section index 0 marks a symbol that is only referenced here.
        const bool global = (entry[12] >> 4) == 1;
        if (!global || fs::load_be16(entry + 14) == 0) {
            continue;
        }
        auto name = terminated_name(data, str_offset + fs::load_be32(entry));
        if (name && !name->empty()) {
            names.push_back(*name);
        }
    }
    return names;
}

// Reads 14-byte symbol records, each an 8-byte name, a 16-bit type and a 32-bit value. They lie
// after the 28-byte header and the text and data, whose lengths are at offsets 2 and 6.
std::vector<std::string_view> dri_globals(ByteView data) {
    std::vector<std::string_view> names;
    if (data.size() < 28) {
        return names;
    }
    const std::uint64_t start = 28 + static_cast<std::uint64_t>(fs::load_be32(data.data() + 2)) +
                                fs::load_be32(data.data() + 6);
    if (start >= data.size()) {
        return names;
    }
    // The stated table length is cut to the bytes present, which keeps the record reads below in
    // bounds.
    const std::uint64_t length =
        std::min<std::uint64_t>(fs::load_be32(data.data() + 14), data.size() - start);
    constexpr std::uint16_t external_reference = 0x0800;
    for (std::uint64_t at = 0; at + 14 <= length; at += 14) {
        const std::uint8_t* record = data.data() + start + at;
        if ((fs::load_be16(record + 8) & external_reference) != 0 || record[0] == 0) {
            continue;
        }
        const std::string_view field(reinterpret_cast<const char*>(record), 8);
        // A name of the full eight characters has no zero byte; find then gives npos and substr
        // keeps all eight.
        names.push_back(field.substr(0, field.find('\0')));
    }
    return names;
}

std::vector<std::string_view> aout_globals(ByteView data) {
    std::vector<std::string_view> names;
    if (data.size() < 32) {
        return names;
    }
    const std::uint8_t* h = data.data();
    // The symbols follow the header, text, data and both relocation tables, and the strings follow
    // the symbols. With text 100, data 20, relocations 8 and 0 and 24 bytes of symbols, they start
    // at 160 and 184.
    const std::uint64_t symbols = 32 + static_cast<std::uint64_t>(fs::load_be32(h + 4)) +
                                  fs::load_be32(h + 8) + fs::load_be32(h + 24) +
                                  fs::load_be32(h + 28);
    const std::uint64_t symbols_size = fs::load_be32(h + 16);
    const std::uint64_t strings = symbols + symbols_size;
    for (std::uint64_t at = 0; at + 12 <= symbols_size && fits(symbols + at, 12, data.size());
         at += 12) {
        const std::uint8_t* entry = data.data() + symbols + at;
        // Of the usual section types, text (4), data (6) and bss (8) have one of these bits set;
        // undefined (0) and absolute (2) have neither.
        if ((entry[4] & 0x0C) == 0) {
            continue;
        }
        auto name = terminated_name(data, strings + fs::load_be32(entry));
        if (name && !name->empty()) {
            names.push_back(*name);
        }
    }
    return names;
}

} // namespace

std::string archive_error_text(const ArchiveError& error) {
    switch (error.kind) {
    case ArchiveErrorKind::BadMagic: return "not a valid ar archive (bad magic)";
    case ArchiveErrorKind::TruncatedHeader:
        return fmt::format("truncated member header at offset {}", error.offset);
    case ArchiveErrorKind::BadEndMarker:
        return fmt::format("bad header end-marker at offset {}", error.offset);
    case ArchiveErrorKind::BadSize:
        return fmt::format("unparseable member size at offset {}", error.offset);
    case ArchiveErrorKind::MemberPastEnd:
        return fmt::format("member data at offset {} extends past end of file", error.offset);
    case ArchiveErrorKind::CorruptIndex: return "corrupt symbol index: " + error.detail;
    case ArchiveErrorKind::RspNotFound: return "response file not found: " + error.detail;
    case ArchiveErrorKind::RspDepth: return "response file recursion depth exceeded (limit: 8)";
    case ArchiveErrorKind::Io: return "I/O error: " + error.detail;
    case ArchiveErrorKind::WriteFailed: return "write failed";
    }
    // Reached only for a value outside the enumeration, since each kind has a case above.
    return {};
}

// Cuts the fixed columns: name at 0, time at 16, size at 48, end marker at 58. The marker is
// tested first, so bytes that are no header at all are reported as BadEndMarker rather than by
// whatever their fields hold.
std::expected<ArMemberHeader, ArchiveError> parse_member_header(ByteView header,
                                                               std::uint64_t offset) {
    if (header.size() < ar_header_size) {
        return std::unexpected(ArchiveError{ArchiveErrorKind::TruncatedHeader, offset, {}});
    }
    if (header[58] != '`' || header[59] != '\n') {
        return std::unexpected(ArchiveError{ArchiveErrorKind::BadEndMarker, offset, {}});
    }
    const std::string_view text = as_text(header.first(ar_header_size));
    const std::string_view name = text.substr(0, 16);
    // Shares its kind with a short header. read_archive passes this kind on as a failure, whereas
    // a bad marker or size only ends its scan.
    if (!fs::is_valid_utf8(name)) {
        return std::unexpected(ArchiveError{ArchiveErrorKind::TruncatedHeader, offset, {}});
    }
    const std::string_view size_field = text.substr(48, 10);
    std::optional<std::uint64_t> size;
    if (fs::is_valid_utf8(size_field)) {
        size = parse_decimal(trim(size_field));
    }
    if (!size) {
        return std::unexpected(ArchiveError{ArchiveErrorKind::BadSize, offset, {}});
    }
    const std::string_view mtime_field = text.substr(16, 12);
    std::optional<std::uint64_t> mtime;
    if (fs::is_valid_utf8(mtime_field)) {
        mtime = parse_decimal(trim(mtime_field));
    }
    // An unreadable time becomes 0, because nothing here depends on it to find the next member; an
    // unreadable size is an error.
    return ArMemberHeader{trim_end(name), *size, mtime.value_or(0)};
}

bool has_archive_magic(ByteView bytes) noexcept {
    return bytes.size() >= ar_magic_size && std::equal(ar_magic, ar_magic + ar_magic_size, bytes.begin());
}

std::expected<ArArchive, ArchiveError> read_archive(ByteView bytes, bool map_member_globals) {
    if (!has_archive_magic(bytes)) {
        return std::unexpected(ArchiveError{ArchiveErrorKind::BadMagic, 0, {}});
    }
    ArArchive archive;
    archive.bytes = bytes;
    const std::uint64_t length = bytes.size();
    std::uint64_t p = ar_magic_size;
    // p passes the end by one only after an odd-sized last member.
    while (p <= length && length - p >= ar_header_size) {
        auto header = parse_member_header(bytes.subspan(static_cast<std::size_t>(p)), p);
        if (!header) {
            // A bad marker or size leaves no way to find the next header, so the scan ends and the
            // members read so far are kept.
            if (header.error().kind == ArchiveErrorKind::BadEndMarker) {
                archive.warnings.push_back(
                    fmt::format("bad header marker at offset {}; stopping scan", p));
                break;
            }
            if (header.error().kind == ArchiveErrorKind::BadSize) {
                archive.warnings.push_back(
                    fmt::format("bad member size at offset {}; stopping scan", p));
                break;
            }
            return std::unexpected(header.error());
        }
        const std::uint64_t data_start = p + ar_header_size;
        // The loop condition guarantees a full header at p, so data_start is at most length and
        // the subtraction cannot wrap.
        if (header->size > length - data_start) {
            archive.warnings.push_back(fmt::format(
                "member at offset {} extends past end of file (size={})", p, header->size));
            break;
        }
        const ByteView data = bytes.subspan(static_cast<std::size_t>(data_start),
                                            static_cast<std::size_t>(header->size));
        // Only the exact names are special; a long-name reference such as "/19" goes to the
        // ordinary members.
        if (header->name == "/") {
            read_symbol_index(archive, data);
        } else if (header->name == "//") {
            archive.long_names = data;
        } else {
            archive.members.push_back({header->name, p, header->size, header->mtime});
        }
        p = data_start + header->size;
        // Members start at even offsets. One at 8 with 5 bytes of data ends at 73, and the next
        // header is at 74.
        p += p & 1;
    }
    if (map_member_globals && archive.symbol_map.empty()) {
        // Members are visited in file order and emplace keeps an existing entry, so the first
        // member that defines a name wins.
        for (const ArMember& member : archive.members) {
            for (std::string_view name : list_member_globals(member_view(archive, member).data)) {
                archive.member_globals.emplace(name, member.header_offset);
            }
        }
    }
    return archive;
}

std::optional<ArMemberView> find_archive_member(const ArArchive& archive, std::string_view name) {
    // The choice is between whole maps: a name missing from a nonempty index is not looked up in
    // member_globals.
    const ArNameMap& map = archive.symbol_map.empty() ? archive.member_globals : archive.symbol_map;
    auto found = map.find(name);
    if (found == map.end()) {
        return std::nullopt;
    }
    // The binary search relies on members being in ascending header offset, the order in which
    // read_archive appends them. An index offset that is not the header of a listed member gives
    // no result.
    auto it = std::lower_bound(
        archive.members.begin(), archive.members.end(), found->second,
        [](const ArMember& member, std::uint64_t offset) { return member.header_offset < offset; });
    if (it == archive.members.end() || it->header_offset != found->second) {
        return std::nullopt;
    }
    return member_view(archive, *it);
}

ArMemberView member_view(const ArArchive& archive, const ArMember& member) {
    ArMemberView view;
    view.size = member.size;
    view.header_offset = member.header_offset;
    view.mtime = member.mtime;
    const std::uint64_t data_start = member.header_offset + ar_header_size;
    // If the range does not fit, data stays empty while size still holds the header's value.
    if (fits(data_start, member.size, archive.bytes.size())) {
        view.data = archive.bytes.subspan(static_cast<std::size_t>(data_start),
                                          static_cast<std::size_t>(member.size));
    }
    const std::string_view raw = trim(member.name);
    if (raw.starts_with('/')) {
        const std::string_view table = as_text(archive.long_names);
        auto offset = parse_decimal(trim(raw.substr(1)));
        // The number is a byte offset into the long-name table, where names end in "/". In
        // "first_long_name.o/\nsecond.o/\n" the name "/19" gives "second.o". A missing number or
        // one outside the table falls through to the header name.
        if (offset && *offset < table.size()) {
            std::string_view name = table.substr(static_cast<std::size_t>(*offset));
            name = name.substr(0, name.find('/'));
            if (fs::is_valid_utf8(name)) {
                view.name = name;
                return view;
            }
        }
    }
    std::string_view name = member.name;
    // Short names may carry a closing slash, so "main.o/" becomes "main.o", while an unresolved
    // "/19" stays as it is.
    while (!name.empty() && (name.back() == '/' || name.back() == ' ')) {
        name.remove_suffix(1);
    }
    view.name = name;
    return view;
}

// The format is chosen by the leading bytes, and the order matters: the a.out test looks only at
// the third and fourth byte, so it comes after the tests that look at the start.
std::vector<std::string_view> list_member_globals(ByteView data) {
    if (data.size() >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        return elf_globals(data);
    }
    if (data.size() >= 2 && data[0] == 0x60 && data[1] == 0x1A) {
        return dri_globals(data);
    }
    if (data.size() >= 4 && data[2] == 0x01 && data[3] == 0x07) {
        return aout_globals(data);
    }
    return {};
}

// Reads the index alone, so the list is empty for an archive without a usable one, even when
// member_globals is filled.
std::vector<std::string_view> symbol_index_names(const ArArchive& archive) {
    std::vector<std::string_view> names;
    names.reserve(archive.symbol_map.size());
    for (const auto& entry : archive.symbol_map) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace ar_core
