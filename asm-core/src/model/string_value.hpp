#pragma once

// The value of a string symbol (SETSTR), a list literal and the string
// operators of expressions: either bytes as the source held them or a list
// of UTF-8 texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

struct StringValue {
    enum class Tag : std::uint8_t {
        Bytes = 0,
        List = 1,
    };

    Tag tag = Tag::Bytes;
    std::vector<std::uint8_t> bytes;  // Bytes: characters in the source's encoding
    std::vector<std::string> items;   // List: owned texts; as one text joined with ","

    static StringValue from_bytes(std::vector<std::uint8_t> bytes);
    static StringValue from_bytes(std::string_view bytes);
    static StringValue from_list(std::vector<std::string> items);

    bool is_list() const { return tag == Tag::List; }

    friend bool operator==(const StringValue&, const StringValue&) = default;
};

// '%' binary and '$' hexadecimal prefixes for a list's first item, decimal
// otherwise; when the text is no number, its first one to four bytes packed
// big-endian.
std::int64_t string_value_to_number(const StringValue& value);

// What `string_value_to_number` gives for Bytes holding `bytes`, without
// building the value.
std::int64_t byte_string_to_number(std::span<const std::uint8_t> bytes);

// A list's items joined with ","; bytes decoded from the Atari character set.
std::string string_value_to_string(const StringValue& value);

// Element i (0-based) as one-byte Bytes or as the encoded list item.
std::optional<StringValue> string_value_element(const StringValue& value, std::int64_t index);

// The byte at 1-based position p, 0 outside.
std::int64_t string_value_byte_at(const StringValue& value, std::int64_t position);

// The number of list item i (0-based), or byte i of Bytes; 0 outside.
std::int64_t list_element_to_number(const StringValue& value, std::int64_t index);

// Appends `piece` to `target`, converting between the two forms as needed.
void append_string_piece(StringValue& target, StringValue piece);

// Helpers shared with the expression evaluator.

// Parses the whole text in `radix`: optional sign, at least one digit, no
// blanks or prefixes, within the signed 64-bit range.
std::optional<std::int64_t> parse_radix_number(std::string_view text, unsigned radix);

// The first one to four bytes as a big-endian unsigned number (0 for none).
std::int64_t pack_leading_bytes(std::span<const std::uint8_t> bytes);

// Removes Unicode white space at both ends (host::trim_unicode_whitespace).
std::string_view trim_unicode_space(std::string_view text);

} // namespace asm_core
