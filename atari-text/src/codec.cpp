#include "atari-text/src/codec.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "atari-text/src/utf8.hpp"

namespace atari_text {

DecodedText DecodedText::borrowed(std::string_view text) {
  DecodedText decoded;
  decoded.text_ = text;
  return decoded;
}

DecodedText DecodedText::owned(std::string text, std::vector<EscapeSpan> escapes) {
  DecodedText decoded;
  decoded.text_ = std::move(text);
  decoded.escapes_ = std::move(escapes);
  return decoded;
}

std::string_view DecodedText::text() const {
  if (const auto* view = std::get_if<std::string_view>(&text_)) return *view;
  return std::get<std::string>(text_);
}

std::string DecodedText::into_string() && {
  if (auto* owned = std::get_if<std::string>(&text_)) return std::move(*owned);
  return std::string(std::get<std::string_view>(text_));
}

EncodedBytes EncodedBytes::borrowed(std::span<const std::uint8_t> bytes) {
  EncodedBytes encoded;
  encoded.storage_ = bytes;
  return encoded;
}

EncodedBytes EncodedBytes::owned(std::vector<std::uint8_t> bytes) {
  EncodedBytes encoded;
  encoded.storage_ = std::move(bytes);
  return encoded;
}

std::span<const std::uint8_t> EncodedBytes::bytes() const {
  if (const auto* view = std::get_if<std::span<const std::uint8_t>>(&storage_)) return *view;
  return std::get<std::vector<std::uint8_t>>(storage_);
}

std::vector<std::uint8_t> EncodedBytes::into_vector() && {
  if (auto* owned = std::get_if<std::vector<std::uint8_t>>(&storage_)) return std::move(*owned);
  const auto view = std::get<std::span<const std::uint8_t>>(storage_);
  return std::vector<std::uint8_t>(view.begin(), view.end());
}

namespace {

// The first offset at or after `from` that holds a byte above 0x7F, or `size`.
// Sources are mostly ASCII, so eight bytes are tested at a time.
std::size_t skip_ascii(const std::uint8_t* p, std::size_t from, std::size_t size) {
  return utf8::ascii_run_end(p, from, size);
}

bool is_escape_mark_at(const std::uint8_t* p) {
  return p[0] == 0xEE && p[1] == 0x80 && p[2] == 0x80;
}

// The offset of the first byte that decoding must change (the start of an
// invalid sequence or of a U+E000), or `size` when the input can be borrowed.
std::size_t first_change(const std::uint8_t* p, std::size_t size) {
  std::size_t i = skip_ascii(p, 0, size);
  while (i < size) {
    const std::size_t length = utf8::sequence_length(p + i, size - i);
    if (length == 0 || (length == 3 && is_escape_mark_at(p + i))) return i;
    i = skip_ascii(p, i + length, size);
  }
  return size;
}

void append_bytes(std::string& out, const std::uint8_t* p, std::size_t from, std::size_t to) {
  out.append(reinterpret_cast<const char*>(p) + from, to - from);
}

}  // namespace

DecodedText decode_atari_text(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = first_change(p, size);
  if (i == size) {
    return DecodedText::borrowed(std::string_view(reinterpret_cast<const char*>(p), size));
  }

  std::string text;
  text.reserve(size + 8);
  std::vector<EscapeSpan> escapes;
  append_bytes(text, p, 0, i);
  // Valid bytes are copied in runs; `run_start` is where the pending run began.
  std::size_t run_start = i;
  // Ends the pending run with the pair U+E000, `second`, standing for the
  // `source_len` input bytes at `i`.
  const auto escape = [&](std::uint32_t source_len, char32_t second) {
    append_bytes(text, p, run_start, i);
    escapes.push_back({static_cast<std::uint32_t>(text.size()), 6,
                       static_cast<std::uint32_t>(i), source_len});
    text += escape_mark_utf8;
    utf8::append(text, second);
    i += source_len;
    run_start = i;
  };
  while (i < size) {
    const std::size_t length = utf8::sequence_length(p + i, size - i);
    if (length == 3 && is_escape_mark_at(p + i)) {
      escape(3, escape_mark);
    } else if (length == 0) {
      // A byte that begins no valid sequence. It is never ASCII: either a
      // stray continuation byte or a lead byte whose sequence is broken or cut
      // off; the bytes after it are looked at on their own.
      escape(1, static_cast<char32_t>(escape_mark + p[i]));
    } else {
      i = skip_ascii(p, i + length, size);
    }
  }
  append_bytes(text, p, run_start, size);
  return DecodedText::owned(std::move(text), std::move(escapes));
}

EncodedBytes encode_atari_text(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t mark = text.find(escape_mark_utf8);
  if (mark == std::string_view::npos) return EncodedBytes::borrowed({p, size});

  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::size_t copied_to = 0;
  while (mark != std::string_view::npos) {
    out.insert(out.end(), p + copied_to, p + mark);
    std::size_t next = mark + 3;
    if (size - next >= 3 && p[next] == 0xEE) {
      const std::uint8_t second = p[next + 1];
      const std::uint8_t third = p[next + 2];
      if (second == 0x80 && third == 0x80) {
        // U+E000 U+E000: a U+E000 of the source.
        out.insert(out.end(), p + mark, p + mark + 3);
        next += 3;
      } else if ((second == 0x82 || second == 0x83) && utf8::is_continuation(third)) {
        // U+E000 followed by U+E080..U+E0FF: one raw byte 0x80..0xFF.
        out.push_back(static_cast<std::uint8_t>(0x80 | ((second & 0x01) << 6) | (third & 0x3F)));
        next += 3;
      } else {
        out.insert(out.end(), p + mark, p + mark + 3);
      }
    } else {
      // A mark at the end or before anything else stands for itself.
      out.insert(out.end(), p + mark, p + mark + 3);
    }
    copied_to = next;
    mark = text.find(escape_mark_utf8, next);
  }
  out.insert(out.end(), p + copied_to, p + size);
  return EncodedBytes::owned(std::move(out));
}

EncodedBytes decoded_to_bytes(DecodedText decoded) {
  if (decoded.is_borrowed()) {
    const std::string_view text = decoded.text();
    return EncodedBytes::borrowed(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // The owned text dies with `decoded`, so a result that borrows it is copied.
  EncodedBytes encoded = encode_atari_text(decoded.text());
  if (encoded.is_borrowed()) return EncodedBytes::owned(std::move(encoded).into_vector());
  return encoded;
}

std::uint32_t source_offset_of(const std::optional<std::vector<EscapeSpan>>& escapes,
                               std::uint32_t text_offset) {
  if (!escapes || escapes->empty() || text_offset < escapes->front().text_start) {
    return text_offset;
  }
  // The last span starting at or before the offset; the spans do not overlap,
  // so only it can hold the offset.
  const auto after = std::upper_bound(
      escapes->begin(), escapes->end(), text_offset,
      [](std::uint32_t offset, const EscapeSpan& span) { return offset < span.text_start; });
  const EscapeSpan& span = *(after - 1);
  const std::uint64_t span_end = std::uint64_t{span.text_start} + span.text_len;
  if (text_offset < span_end) return span.source_start;
  return static_cast<std::uint32_t>(text_offset - span_end + span.source_start + span.source_len);
}

bool contains_escape_mark(std::string_view text) {
  return text.find(escape_mark_utf8) != std::string_view::npos;
}

}  // namespace atari_text
