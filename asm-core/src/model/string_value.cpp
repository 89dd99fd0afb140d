/*
 * Converts a StringValue between its two forms and into numbers, text and single elements. Bytes
 * stay in the Atari character set while list items are UTF-8, so items are encoded wherever bytes
 * are wanted and bytes decoded wherever text is wanted. Conversions to a number try to parse
 * digits first and fall back to packing up to four leading bytes. Positions outside the value give
 * 0 or no element rather than an error.
 */
#include "asm-core/src/model/string_value.hpp"

#include <utility>

#include "atari-text/src/codec.hpp"
#include "host/src/whitespace.hpp"

namespace asm_core {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Encoding comes before packing, so the number is built from Atari bytes, not from the UTF-8 ones.
std::int64_t packed_text(std::string_view text) {
    auto encoded = atari_text::encode_atari_text(text);
    return pack_leading_bytes(encoded.bytes());
}

std::string decode_bytes(std::span<const std::uint8_t> bytes) {
    return atari_text::decode_atari_text(bytes).into_string();
}

std::vector<std::uint8_t> encode_text(std::string_view text) {
    return atari_text::encode_atari_text(text).into_vector();
}

std::string join_items(const std::vector<std::string>& items, std::string_view separator) {
    std::size_t total = 0;
    for (const auto& item : items) {
        // Counts one separator more than is written; the total only sizes the reservation.
        total += item.size() + separator.size();
    }
    std::string joined;
    joined.reserve(total);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            joined += separator;
        }
        joined += items[i];
    }
    return joined;
}

// A '%' or '$' prefix selects binary or hexadecimal and a failed parse is 0;
// an unprefixed text answers none when it is no decimal number.
std::optional<std::int64_t> prefixed_or_decimal(std::string_view trimmed) {
    // A sign belongs after the prefix: "$-1F" gives -31, while "-$1F" reaches the decimal parse
    // and answers none. A lone "%" or "$" gives 0.
    if (!trimmed.empty() && trimmed.front() == '%') {
        return parse_radix_number(trimmed.substr(1), 2).value_or(0);
    }
    if (!trimmed.empty() && trimmed.front() == '$') {
        return parse_radix_number(trimmed.substr(1), 16).value_or(0);
    }
    return parse_radix_number(trimmed, 10);
}

} // namespace

// The factories fill one member and leave the other empty; equality compares both as well as the
// tag.
StringValue StringValue::from_bytes(std::vector<std::uint8_t> bytes) {
    StringValue value;
    value.tag = Tag::Bytes;
    value.bytes = std::move(bytes);
    return value;
}

// The characters are copied unchanged, so they must already be in the source's encoding.
StringValue StringValue::from_bytes(std::string_view bytes) {
    auto span = as_bytes(bytes);
    return from_bytes(std::vector<std::uint8_t>(span.begin(), span.end()));
}

StringValue StringValue::from_list(std::vector<std::string> items) {
    StringValue value;
    value.tag = Tag::List;
    value.items = std::move(items);
    return value;
}

std::optional<std::int64_t> parse_radix_number(std::string_view text, unsigned radix) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate the magnitude unsigned; the negative range is one larger.
    const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<unsigned>(c - 'a') + 10;
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<unsigned>(c - 'A') + 10;
        } else {
            return std::nullopt;
        }
        if (digit >= radix) {
            return std::nullopt;
        }
        // Tests for overflow before multiplying. In decimal, after 922337203685477580 a further 7
        // still fits, but 8 is refused unless the text is negative.
        if (magnitude > (limit - digit) / radix) {
            return std::nullopt;
        }
        magnitude = magnitude * radix + digit;
    }
    // Unsigned negation wraps, so a magnitude of 0x8000000000000000 becomes the smallest signed
    // value without signed overflow.
    std::uint64_t bits = negative ? 0 - magnitude : magnitude;
    return static_cast<std::int64_t>(bits);
}

std::int64_t pack_leading_bytes(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    std::size_t n = bytes.size() < 4 ? bytes.size() : 4;
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes 0x41 0x42 give 0x4142. The unsigned 32-bit accumulator keeps four 0xFF bytes
        // positive, as 4294967295.
        value = (value << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(value);
}

std::string_view trim_unicode_space(std::string_view text) {
    return host::trim_unicode_whitespace(text);
}

std::int64_t string_value_to_number(const StringValue& value) {
    if (value.is_list()) {
        if (value.items.empty()) {
            return 0;
        }
        const std::string& first = value.items.front();
        if (auto number = prefixed_or_decimal(trim_unicode_space(first))) {
            return *number;
        }
        // Packs the untrimmed item, so leading blanks count among the four bytes.
        return packed_text(first);
    }
    return byte_string_to_number(value.bytes);
}

std::int64_t byte_string_to_number(std::span<const std::uint8_t> bytes) {
    // Neither blanks nor prefixes are handled here: "12" gives 12, but "$10" is packed as
    // 0x243130.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto number = parse_radix_number(text, 10)) {
        return *number;
    }
    return pack_leading_bytes(bytes);
}

std::string string_value_to_string(const StringValue& value) {
    if (value.is_list()) {
        return join_items(value.items, ",");
    }
    return decode_bytes(value.bytes);
}

std::optional<StringValue> string_value_element(const StringValue& value, std::int64_t index) {
    if (index < 0) {
        return std::nullopt;
    }
    auto i = static_cast<std::uint64_t>(index);
    if (value.is_list()) {
        if (i >= value.items.size()) {
            return std::nullopt;
        }
        // A list element is the whole item, whereas an element of Bytes is one byte.
        return StringValue::from_bytes(encode_text(value.items[i]));
    }
    if (i >= value.bytes.size()) {
        return std::nullopt;
    }
    return StringValue::from_bytes(std::vector<std::uint8_t>{value.bytes[i]});
}

std::int64_t string_value_byte_at(const StringValue& value, std::int64_t position) {
    if (position <= 0) {
        return 0;
    }
    auto i = static_cast<std::uint64_t>(position) - 1;
    if (value.is_list()) {
        if (value.items.empty()) {
            return 0;
        }
        // Positions run over the joined text, separators included: for the items "ab" and "c",
        // position 3 is the comma.
        auto joined = encode_text(join_items(value.items, ","));
        return i < joined.size() ? joined[i] : 0;
    }
    return i < value.bytes.size() ? value.bytes[i] : 0;
}

std::int64_t list_element_to_number(const StringValue& value, std::int64_t index) {
    if (index < 0) {
        return 0;
    }
    auto i = static_cast<std::uint64_t>(index);
    if (!value.is_list()) {
        return i < value.bytes.size() ? value.bytes[i] : 0;
    }
    if (i >= value.items.size()) {
        return 0;
    }
    std::string_view trimmed = trim_unicode_space(value.items[i]);
    // The number is tried before quotes are stripped, so a quoted 12 is packed as characters
    // instead of giving 12.
    if (auto number = prefixed_or_decimal(trimmed)) {
        return *number;
    }
    // Removes whole runs of the quote at each end separately; the two ends need not match.
    auto strip = [&](char quote) {
        while (!trimmed.empty() && trimmed.front() == quote) {
            trimmed.remove_prefix(1);
        }
        while (!trimmed.empty() && trimmed.back() == quote) {
            trimmed.remove_suffix(1);
        }
    };
    // The order matters: double quotes inside single ones are both removed, but single quotes
    // inside double ones remain.
    strip('\'');
    strip('"');
    return packed_text(trimmed);
}

// Taking the piece by value lets its items be moved into the target.
void append_string_piece(StringValue& target, StringValue piece) {
    if (target.is_list()) {
        if (piece.is_list()) {
            for (auto& item : piece.items) {
                target.items.push_back(std::move(item));
            }
            return;
        }
        // An empty piece or a lone comma adds no item, so a comma between pieces acts as a
        // separator only.
        if (piece.bytes.empty() || (piece.bytes.size() == 1 && piece.bytes[0] == ',')) {
            return;
        }
        target.items.push_back(decode_bytes(piece.bytes));
        return;
    }
    if (piece.is_list()) {
        std::vector<std::string> items;
        items.reserve(piece.items.size() + 1);
        std::string head = decode_bytes(target.bytes);
        // The same rule applies to the old bytes when they become the first item of the new list.
        if (!head.empty() && head != ",") {
            items.push_back(std::move(head));
        }
        for (auto& item : piece.items) {
            items.push_back(std::move(item));
        }
        target = StringValue::from_list(std::move(items));
        return;
    }
    target.bytes.insert(target.bytes.end(), piece.bytes.begin(), piece.bytes.end());
}

} // namespace asm_core
