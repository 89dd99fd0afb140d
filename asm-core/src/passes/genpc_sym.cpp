/*
 * Turns the symbol file of another program into absolute symbols of the running assembly.
 * read_genpc_symbol_file reads the whole file, parse_records cuts it into names and values, and
 * each record is then defined in file order. An SY2 file goes through the same parser, but its
 * values become overrides and define nothing, and since they are checked against the names of the
 * first list, that list has to be parsed first. A broken record ends its list with an error while
 * the records before it are still imported.
 */
#include "asm-core/src/passes/genpc_sym.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "fs/src/path.hpp"
#include "fs/src/traits.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// Where the problems of one record list are reported.
struct ReportPlace {
    // The span is that of the importing statement, so several problems in one symbol file all
    // point at the same source text.
    std::string_view file;
    std::uint32_t start;
    std::uint32_t end;
    std::string_view kind;  // "LS/LST" or "SY2"
};

// Records up to the end of the data or an empty name. A bad name or a cut
// value is reported and ends the list; what came before is kept.
std::vector<GenpcSymbol> parse_records(std::span<const std::uint8_t> data, const ReportPlace& place,
                                       Diagnostics& sink) {
    std::vector<GenpcSymbol> records;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const auto terminator = std::find(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end(),
                                          std::uint8_t{0});
        // Without a terminator the name runs to the end of the data: name_end equals the size, no
        // value bytes are left, and the length test below reports a truncated value.
        const auto name_end = static_cast<std::size_t>(terminator - data.begin());
        if (name_end == pos) {
            break;
        }
        const std::string_view name(reinterpret_cast<const char*>(data.data()) + pos, name_end - pos);
        if (!atari_text::utf8::is_valid(name)) {
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {place.file, place.start, place.end},
                   fmt::format("invalid symbol name in {} file", place.kind));
            break;
        }
        // Five bytes are the terminator and the four value bytes. For 'A', 0 and four more bytes
        // the size is 6 and name_end is 1, so 6 - 1 = 5 passes and the next record would start at
        // 6, the end.
        if (data.size() - name_end < 5) {
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {place.file, place.start, place.end},
                   fmt::format("truncated value for symbol '{}' in {} file", name, place.kind));
            break;
        }
        const std::uint8_t* v = data.data() + name_end + 1;
        // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted
        // by 24 as a signed int would reach the sign bit. The bytes 78 56 34 12 give 0x12345678.
        const std::uint32_t value = static_cast<std::uint32_t>(v[0]) |
                                    (static_cast<std::uint32_t>(v[1]) << 8) |
                                    (static_cast<std::uint32_t>(v[2]) << 16) |
                                    (static_cast<std::uint32_t>(v[3]) << 24);
        records.push_back(GenpcSymbol{std::string(name), value});
        pos = name_end + 5;
    }
    return records;
}

// The SY2 file under its exact name, else a name in its directory that
// differs only in letter case (GAME.LST beside game.sy2).
std::optional<std::vector<std::uint8_t>> read_sy2_file(const fs::FileSystem& files,
                                                       const std::string& path) {
    if (auto bytes = files.read_file(path)) {
        return std::move(*bytes);
    }
    const std::string directory = include_base_directory(path);
    const std::string name = fs::file_name(path).value_or(path);
    if (auto found = find_in_directory(files, directory, name)) {
        if (auto bytes = files.read_file(*found)) {
            return std::move(*bytes);
        }
    }
    return std::nullopt;
}

} // namespace

// A dot counts as the start of an extension only behind the first character of the file name.
// "a.b/game" has its last dot at 1 and its name at 4, so it becomes "a.b/game.SY2"; ".sym"
// likewise keeps its text and becomes ".sym.SY2".
std::string genpc_sy2_path(std::string_view path) {
    std::size_t name_start = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (fs::is_path_separator(path[i - 1])) {
            name_start = i;
            break;
        }
    }
    const std::size_t dot = path.rfind('.');
    const std::string_view stem =
        (dot != std::string_view::npos && dot > name_start) ? path.substr(0, dot) : path;
    return fmt::format("{}.SY2", stem);
}

void read_genpc_symbol_file(const fs::FileSystem& files, std::string_view path, bool listing,
                            bool sy2_enabled, SymbolTable& symbols, std::string_view source_file,
                            std::uint32_t start, std::uint32_t end, Diagnostics& sink) {
    auto bytes = files.read_file(path);
    if (!bytes) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo, {source_file, start, end},
               fmt::format("can't open file <{}>: {}", path, bytes.error().to_string()));
        return;
    }
    const std::vector<GenpcSymbol> records =
        parse_records(*bytes, {source_file, start, end, "LS/LST"}, sink);

    if (listing && sy2_enabled) {
        const std::string sy2_path = genpc_sy2_path(path);
        if (auto sy2 = read_sy2_file(files, sy2_path)) {
            NameSet names;
            names.reserve(records.size());
            for (const GenpcSymbol& record : records) insert_name(names, record.name);
            for (const GenpcSymbol& value : parse_records(*sy2, {source_file, start, end, "SY2"}, sink)) {
                if (contains_name(names, value.name)) {
                    // The unsigned value is widened without a sign: 0xFFFFFFFF is stored as
                    // 4294967295, while the symbol definition below turns the same bits into -1.
                    // When a name occurs twice in the SY2 file, the later value wins.
                    symbols.value_overrides.insert_or_assign(value.name,
                                                             static_cast<std::int64_t>(value.value));
                } else {
                    report(
                        sink, ReportLevel::Warning, WarningCategory::FileIo,
                        {source_file, start, end},
                        fmt::format("SY2 symbol '{}' not present in sym file \xE2\x80\x94 ignored",
                                    value.name));
                }
            }
        } else {
            // A missing SY2 file is an error, yet the import goes on and the symbols below are
            // defined without overrides.
            report(sink, ReportLevel::Error, WarningCategory::FileIo, {source_file, start, end},
                   fmt::format("can't open file <{}>", sy2_path));
        }
    }

    for (const GenpcSymbol& record : records) {
        define_symbol(symbols, record.name, static_cast<std::int32_t>(record.value),
                      SymSection::absolute(), static_cast<std::int32_t>(start),
                      static_cast<std::int32_t>(end));
    }
}

} // namespace asm_core
