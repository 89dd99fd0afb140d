/*
 * Formats the text headers and the binary symbol index of an `ar` archive as separate pieces; the
 * magic, the padding to even offsets and the joining are left to the caller. A name first becomes
 * a 16-byte field, in its short or long form, and that field then starts a 60-byte header. The
 * length of the index depends on its names alone, so a caller can measure it before the header
 * offsets are known.
 */
#include "ar-core/src/archive_writer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ar-core/src/archive.hpp"
#include "fs/src/big_endian.hpp"

namespace ar_core {

namespace {

constexpr std::uint64_t largest_member_size = 9'999'999'999;          // 10 digits
constexpr std::uint64_t largest_long_name_offset = 999'999'999'999'999;  // 15 digits

// The text must fit the 16 bytes: the copy has no bound of its own, so callers check lengths
// first.
MemberNameField padded_field(std::string_view text) {
    MemberNameField field;
    field.fill(' ');
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

} // namespace

std::optional<MemberHeader> format_member_header(const MemberNameField& name, std::uint64_t size) {
    if (size > largest_member_size) {
        return std::nullopt;
    }
    // The widths are minimums: 12 + 6 + 6 + 8 + 10 + 2 makes 44 bytes, which fill the 60 after the
    // name. An 11-digit size would widen the text and overrun the header.
    const std::string rest = fmt::format("{:<12}{:<6}{:<6}{:<8}{:<10}`\n", "0", "0", "0",
                                         "100644", size);
    MemberHeader header;
    std::copy(name.begin(), name.end(), header.begin());
    std::copy(rest.begin(), rest.end(), header.begin() + name.size());
    return header;
}

std::optional<MemberNameField> short_member_name(std::string_view name) {
    if (name.size() > 15) {
        return std::nullopt;
    }
    MemberNameField field = padded_field(name);
    field[name.size()] = '/';
    return field;
}

std::optional<MemberNameField> long_name_field(std::uint64_t offset) {
    if (offset > largest_long_name_offset) {
        return std::nullopt;
    }
    return padded_field(fmt::format("/{}", offset));
}

std::vector<std::uint8_t> write_symbol_index(std::span<const SymbolIndexEntry> entries) {
    std::size_t count = 0;
    std::size_t name_bytes = 0;
    for (const SymbolIndexEntry& entry : entries) {
        count += entry.names.size();
        for (std::string_view name : entry.names) name_bytes += name.size() + 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(4 + 4 * count + name_bytes);
    fs::append_be32(out, static_cast<std::uint32_t>(count));
    // A member's offset is repeated for each of its names, so the n-th offset belongs to the n-th
    // name; both loops must walk the entries in the same order.
    for (const SymbolIndexEntry& entry : entries) {
        for (std::size_t i = 0; i < entry.names.size(); ++i) {
            fs::append_be32(out, entry.header_offset);
        }
    }
    for (const SymbolIndexEntry& entry : entries) {
        for (std::string_view name : entry.names) {
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
        }
    }
    return out;
}

std::vector<std::uint8_t> write_symbol_index(std::span<const OwnedSymbolIndexEntry> entries) {
    std::vector<SymbolIndexEntry> views;
    views.reserve(entries.size());
    for (const OwnedSymbolIndexEntry& entry : entries) {
        // The views borrow the entries' strings, which outlive this call.
        views.push_back({std::vector<std::string_view>(entry.names.begin(), entry.names.end()),
                         entry.header_offset});
    }
    return write_symbol_index(std::span<const SymbolIndexEntry>(views));
}

std::vector<std::string> member_global_names(std::span<const std::uint8_t> data) {
    const std::vector<std::string_view> names = list_member_globals(data);
    return std::vector<std::string>(names.begin(), names.end());
}

} // namespace ar_core
