#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Lossless path between Atari source bytes and UTF-8 text.
//
// Valid UTF-8 decodes to itself. Every byte that does not begin a valid
// UTF-8 sequence becomes the pair U+E000, U+E000 + byte, and a U+E000 of the
// source becomes the pair U+E000, U+E000, so that encoding the decoded text
// gives back the source bytes exactly.
namespace atari_text {

// The escape mark U+E000 and its UTF-8 bytes.
inline constexpr char32_t escape_mark = U'\uE000';
inline constexpr std::string_view escape_mark_utf8 = "\xEE\x80\x80";

// One escape pair written by the decoder.
struct EscapeSpan {
  std::uint32_t text_start = 0;    // offset of the pair in the decoded text
  std::uint32_t text_len = 0;      // always 6: two 3-byte code points
  std::uint32_t source_start = 0;  // offset in the input of what it stands for
  std::uint32_t source_len = 0;    // 1 for a raw byte, 3 for a U+E000 of the source

  friend bool operator==(const EscapeSpan&, const EscapeSpan&) = default;
};

// The result of `decode_atari_text`: the input itself when it needed no
// change (then it borrows the input, which must outlive it), else a new text
// owned here together with its escape list.
class DecodedText {
 public:
  // An empty borrowed text, as an empty input decodes.
  DecodedText() = default;
  static DecodedText borrowed(std::string_view text);
  static DecodedText owned(std::string text, std::vector<EscapeSpan> escapes);

  std::string_view text() const;
  bool is_borrowed() const { return std::holds_alternative<std::string_view>(text_); }
  // Present exactly when the text is owned; spans in increasing text order.
  const std::optional<std::vector<EscapeSpan>>& escapes() const { return escapes_; }

  // The text as an owned string: moved out when owned, copied when borrowed.
  std::string into_string() &&;

 private:
  std::variant<std::string_view, std::string> text_;
  std::optional<std::vector<EscapeSpan>> escapes_;
};

// Bytes that either borrow the caller's buffer or are owned here.
class EncodedBytes {
 public:
  // No bytes.
  EncodedBytes() = default;
  static EncodedBytes borrowed(std::span<const std::uint8_t> bytes);
  static EncodedBytes owned(std::vector<std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const;
  bool is_borrowed() const {
    return std::holds_alternative<std::span<const std::uint8_t>>(storage_);
  }

  // The bytes as an owned vector: moved out when owned, copied when borrowed.
  std::vector<std::uint8_t> into_vector() &&;

 private:
  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> storage_;
};

// Any byte sequence to UTF-8 text. Input that is valid UTF-8 without U+E000 is
// borrowed, not copied. Escape offsets are 32-bit: inputs must stay below
// 4 GiB.
DecodedText decode_atari_text(std::span<const std::uint8_t> bytes);
// The result may borrow its input, so the input must not be a temporary.
template <typename Owner>
  requires std::same_as<std::remove_cvref_t<Owner>, std::vector<std::uint8_t>> &&
           (!std::is_lvalue_reference_v<Owner>)
DecodedText decode_atari_text(Owner&& bytes) = delete;

// Text back to bytes: each escape pair gives the byte or the U+E000 it stands
// for; everything else is kept as it is. Borrows the text when it holds no
// U+E000.
EncodedBytes encode_atari_text(std::string_view text);
// The result may borrow its input, so the input must not be a temporary.
template <typename Owner>
  requires std::same_as<std::remove_cvref_t<Owner>, std::string> &&
           (!std::is_lvalue_reference_v<Owner>)
EncodedBytes encode_atari_text(Owner&& text) = delete;

// The bytes a decoded text came from: the borrowed input itself, or the
// encoded owned text.
EncodedBytes decoded_to_bytes(DecodedText decoded);

// Maps a byte offset in a decoded text to the input offset it comes from; an
// offset inside an escape pair maps to the start of what the pair stands for.
std::uint32_t source_offset_of(const std::optional<std::vector<EscapeSpan>>& escapes,
                               std::uint32_t text_offset);

// Whether a UTF-8 text holds U+E000 (the bytes EE 80 80).
bool contains_escape_mark(std::string_view text);

}  // namespace atari_text
