/*
 * Converts an argument's raw text into ArgValue entries. parse_arg_value is the entry point: it
 * cuts the text at the delimiter, and parse_one checks each piece by the argument's kind, using
 * parse_u64 and parse_listing_path for two of them. The first refused piece ends the work with its
 * UsageError.
 */
#include "asm/src/cli/value_parser.hpp"

#include <limits>
#include <string>

#include "atari-text/src/utf8.hpp"

namespace asm_tool {
namespace {

namespace utf8 = atari_text::utf8;

// Fills the one field that belongs to the kind: bytes, number or member. The cases for real values
// all return, so the error at the end is reached by an argument of kind None.
std::expected<ArgValue, UsageError> parse_one(const ArgDef& def, std::string_view raw) {
    ArgValue value;
    switch (def.kind) {
        case ValueKind::Path:
            // Path bytes are not checked for UTF-8; only an empty path is refused.
            if (raw.empty()) return std::unexpected(missing_value(def));
            value.bytes = raw;
            return value;
        case ValueKind::Text:
            if (!utf8::is_valid(raw)) return std::unexpected(invalid_utf8());
            value.bytes = raw;
            return value;
        case ValueKind::ListingPath: {
            auto path = parse_listing_path(def, raw);
            if (!path) return std::unexpected(std::move(path.error()));
            value.bytes = *path;
            return value;
        }
        case ValueKind::Number: {
            if (!utf8::is_valid(raw)) return std::unexpected(invalid_utf8());
            auto number = parse_u64(raw);
            if (!number) return std::unexpected(refused_value(raw, def, number.error()));
            value.number = *number;
            return value;
        }
        case ValueKind::Enum: {
            const ValueSet& set = value_set(def.value_set);
            // Checked before anything else so that the message carries a lossy, printable copy of
            // the text instead of its broken bytes.
            if (!utf8::is_valid(raw)) {
                return std::unexpected(invalid_enum_value(utf8::lossy(raw), def, set));
            }
            if (raw.empty()) return std::unexpected(missing_enum_value(def, set));
            const auto member = find_member(set, raw);
            if (!member) return std::unexpected(invalid_enum_value(raw, def, set));
            // The member number is the position in the set, which is also the value of the
            // matching enumerator.
            value.member = *member;
            return value;
        }
        case ValueKind::None:
            break;
    }
    return std::unexpected(unexpected_value(utf8::lossy(raw), def));
}

}  // namespace

std::expected<std::uint64_t, std::string_view> parse_u64(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    // One plus is dropped: "+5" gives 5, while "+", "++5" and "-1" are refused as invalid digits.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because the product could wrap. With value
        // 1844674407370955161, digit 5 passes and gives exactly the maximum, 18446744073709551615;
        // digit 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) {
            return std::unexpected("number too large to fit in target type");
        }
        value = value * 10 + digit;
    }
    return value;
}

std::expected<std::string_view, UsageError> parse_listing_path(const ArgDef& def,
                                                               std::string_view raw) {
    if (!utf8::is_valid(raw)) return std::unexpected(invalid_utf8());
    if (raw == "-") {
        return std::unexpected(
            refused_value(raw, def, "use --listing for stdout — --listing=- is not supported"));
    }
    // The result views the caller's text, which must outlive it.
    return raw;
}

std::expected<void, UsageError> parse_arg_value(const ArgDef& def, std::string_view raw,
                                                std::vector<ArgValue>& out) {
    if (def.delimiter == '\0') {
        auto value = parse_one(def, raw);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
        return {};
    }
    // Empty pieces are kept: "a,,b" gives three.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = raw.find(def.delimiter, start);
        const std::string_view piece =
            raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto value = parse_one(def, piece);
        // Pieces parsed before the refused one stay in `out`.
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
        // Must come before the step forward: npos + 1 wraps to 0 and would start the split again.
        // A trailing delimiter still yields a last empty piece.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace asm_tool
