/*
 * Checks that arbitrary bytes survive the trip into UTF-8 text and back, and that text offsets can
 * be traced to the input. A byte that is not part of valid UTF-8 becomes the mark U+E000 followed
 * by U+E000 plus the byte, and a mark already in the source is doubled. Fixed tables pin down
 * single cases, while exhaustive, positional and random inputs go through check_decoding, which
 * compares the decoder with a simple model. Results may borrow their input, so other tests compare
 * pointers and reject temporaries at compile time.
 */
#include "atari-text/src/codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace atari_text {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes without rejecting surrogates or values above U+10FFFF, so callers must pass valid code
// points. For example U+E08E takes the three-byte branch and gives EE 82 8E.
std::string utf8_of(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Copies the span into a vector because std::span has no operator==, and the assertions need to
// compare contents.
Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The span shares the string's storage, so the string must outlive it. The borrowing test relies
// on this when it compares addresses.
std::span<const std::uint8_t> span_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reference model of the decoder, built from code-point arithmetic rather than
// byte ranges: at each offset, either a well-formed sequence (copied, or
// doubled when it is U+E000) or one escaped byte.
struct ReferenceDecoding {
  std::string text;
  std::vector<EscapeSpan> escapes;
};

// Returns the length of the well-formed sequence at i, or 0 if there is none, in which case cp may
// hold a partial value. Requires i < s.size(), because the lead byte is read unchecked.
std::size_t reference_sequence_length(const Bytes& s, std::size_t i, char32_t& cp) {
  const std::uint8_t lead = s[i];
  std::size_t length = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    // What remains is a continuation byte (0x80 to 0xBF) or 0xF8 to 0xFF, neither of which can
    // start a sequence.
    return 0;
  }
  // Comparing the remaining size first keeps the loop below from reading past the end. As i is
  // less than the size, the subtraction cannot wrap.
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 yields 0, below
  // 0x80, and is refused as overlong; ED A0 80 yields 0xD800 and is refused as a surrogate.
  static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Walks the input once, recording a span for each escape before its text is appended, so that
// text_at is the offset where the pair begins.
ReferenceDecoding reference_decode(const Bytes& s) {
  ReferenceDecoding out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t length = reference_sequence_length(s, i, cp);
    const auto text_at = static_cast<std::uint32_t>(out.text.size());
    const auto source_at = static_cast<std::uint32_t>(i);
    // Only the one byte is consumed, and the next is judged afresh. E2 82 therefore gives two
    // escapes, at text offsets 0 and 6, and a valid character right after a broken lead is still
    // recognised.
    if (length == 0) {
      out.escapes.push_back({text_at, 6, source_at, 1});
      // Both characters take three bytes in UTF-8, hence the length of 6. ASCII always has length
      // 1, so s[i] is at least 0x80 here and the second character lies in U+E080 to U+E0FF; it can
      // never be mistaken for a second mark.
      out.text += utf8_of(std::u32string{U'\uE000', static_cast<char32_t>(0xE000 + s[i])});
      i += 1;
    } else if (cp == 0xE000) {
      // Three source bytes grow to six. Without the doubling, a source mark followed by a real
      // U+E08E would read back as the single byte 0x8E.
      out.escapes.push_back({text_at, 6, source_at, 3});
      out.text += utf8_of(U"\uE000\uE000");
      i += 3;
    } else {
      out.text.append(reinterpret_cast<const char*>(s.data()) + i, length);
      i += length;
    }
  }
  return out;
}

std::string describe(const Bytes& input) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string out = "input";
  for (const std::uint8_t b : input) {
    out += ' ';
    out += hex_digits[b >> 4];
    out += hex_digits[b & 0x0F];
  }
  return out;
}

// Checks one input against the reference model, the round trip back to the
// input and the offset map of every text byte. Failures name the input (the
// message is only built when an assertion fails).
void check_decoding(const Bytes& input) {
  // The assertions below are fatal but leave only this function, so loops that call it must test
  // HasFatalFailure themselves to stop at the first bad input.
  const ReferenceDecoding expected = reference_decode(input);
  const DecodedText decoded = decode_atari_text(input);
  ASSERT_EQ(decoded.text(), expected.text) << describe(input);
  // Borrowing and having no escapes must coincide: one escape is enough to force an owned text,
  // and a text without escapes must not be copied.
  ASSERT_EQ(decoded.is_borrowed(), expected.escapes.empty()) << describe(input);
  if (decoded.is_borrowed()) {
    ASSERT_FALSE(decoded.escapes().has_value()) << describe(input);
  } else {
    ASSERT_TRUE(decoded.escapes().has_value()) << describe(input);
    ASSERT_EQ(*decoded.escapes(), expected.escapes) << describe(input);
  }

  // Encoding the decoded text must restore the input exactly, including malformed bytes and marks
  // that were in the source.
  ASSERT_EQ(bytes_of(encode_atari_text(decoded.text()).bytes()), input) << describe(input);

  const std::string_view text = decoded.text();
  // Runs one past the last byte, because the end of the text is a valid offset too and must map to
  // the end of the input.
  for (std::uint32_t t = 0; t <= text.size(); ++t) {
    const std::uint32_t source = source_offset_of(decoded.escapes(), t);
    const EscapeSpan* inside = nullptr;
    for (const EscapeSpan& span : expected.escapes) {
      // Spans are half-open. With a span of 6 bytes at text offset 1, offsets 1 to 6 are inside
      // and 7 is already the next character.
      if (t >= span.text_start && t < span.text_start + span.text_len) inside = &span;
    }
    if (inside != nullptr) {
      // There is no source position halfway through an escape, so each offset within a pair maps
      // to the start of what it stands for.
      ASSERT_EQ(source, inside->source_start) << describe(input) << ", text offset " << t;
    } else if (t == text.size()) {
      ASSERT_EQ(source, input.size()) << describe(input) << ", end of text";
    } else {
      ASSERT_LT(source, input.size()) << describe(input) << ", text offset " << t;
      // Outside escapes the bytes are copied unchanged, so the mapped source byte must equal the
      // text byte. The bound is asserted first to keep the index valid.
      ASSERT_EQ(input[source], static_cast<std::uint8_t>(text[t]))
          << describe(input) << ", text offset " << t;
    }
  }
}

TEST(DecodeAtariText, CarriesEveryByteThatIsNotValidUtf8AsAnEscapePair) {
  struct Case {
    const char* name;
    Bytes input;
    std::u32string text;
    std::vector<EscapeSpan> escapes;  // empty: the input is borrowed
  };
  // Each span reads text start, text length, source start, source length. In the last case 8E
  // fills text 0 to 5, the first mark 6 to 11 and the letter A offset 12, so the second mark
  // starts at text 13 but source 5.
  const Case cases[] = {
      {"empty", {}, U"", {}},
      {"ascii", bytes_of("move.l d0,(a0)+ ; ok\r\n"), U"move.l d0,(a0)+ ; ok\r\n", {}},
      {"utf-8 of every length", bytes_of(utf8_of(U"a\u00C4\u20AC\U0001F600")),
       U"a\u00C4\u20AC\U0001F600", {}},
      {"private characters near the mark", bytes_of(utf8_of(U"\uE001\uE08E")),
       U"\uE001\uE08E", {}},
      {"atari byte between letters", {0x41, 0x8E, 0x42}, U"A\uE000\uE08EB", {{1, 6, 1, 1}}},
      {"u+e000 of the source", {0xEE, 0x80, 0x80}, U"\uE000\uE000", {{0, 6, 0, 3}}},
      {"cut-off lead byte at the end", {0x41, 0xC3}, U"A\uE000\uE0C3", {{1, 6, 1, 1}}},
      {"cut-off three-byte sequence", {0xE2, 0x82}, U"\uE000\uE0E2\uE000\uE082",
       {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      {"lead byte before ascii", {0xC3, 0x41}, U"\uE000\uE0C3A", {{0, 6, 0, 1}}},
      {"broken sequence, then a valid one", {0xE2, 0x82, 0xC3, 0xA4},
       U"\uE000\uE0E2\uE000\uE082\u00E4", {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      {"overlong two-byte form", {0xC0, 0x80}, U"\uE000\uE0C0\uE000\uE080",
       {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      {"overlong three-byte form", {0xE0, 0x9F, 0xBF},
       U"\uE000\uE0E0\uE000\uE09F\uE000\uE0BF", {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}}},
      {"surrogate", {0xED, 0xA0, 0x80}, U"\uE000\uE0ED\uE000\uE0A0\uE000\uE080",
       {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}}},
      {"above u+10ffff", {0xF4, 0x90, 0x80, 0x80},
       U"\uE000\uE0F4\uE000\uE090\uE000\uE080\uE000\uE080",
       {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}, {18, 6, 3, 1}}},
      {"never a lead byte", {0xF5, 0xFF, 0x80}, U"\uE000\uE0F5\uE000\uE0FF\uE000\uE080",
       {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}}},
      {"marks and bytes mixed", {0x8E, 0xEE, 0x80, 0x80, 0x41, 0xEE, 0x80, 0x80, 0xEE, 0x80},
       U"\uE000\uE08E\uE000\uE000A\uE000\uE000\uE000\uE0EE\uE000\uE080",
       {{0, 6, 0, 1}, {6, 6, 1, 3}, {13, 6, 5, 3}, {19, 6, 8, 1}, {25, 6, 9, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText decoded = decode_atari_text(c.input);
    EXPECT_EQ(decoded.text(), utf8_of(c.text));
    EXPECT_EQ(decoded.is_borrowed(), c.escapes.empty());
    if (c.escapes.empty()) {
      // A borrowed result reports no list at all rather than an empty one.
      EXPECT_FALSE(decoded.escapes().has_value());
    } else {
      EXPECT_EQ(decoded.escapes(), std::optional(c.escapes));
    }
    EXPECT_EQ(bytes_of(encode_atari_text(decoded.text()).bytes()), c.input);
  }
}

TEST(DecodeAtariText, BorrowsValidUtf8WithoutCopying) {
  // The literal is split after \x9F because the following e is a hex digit and would otherwise be
  // read as part of the escape.
  const std::string source = "\tdc.b \"Gr\xC3\xBC\xC3\x9F" "e\"\n" + std::string(1000, 'x');
  const DecodedText decoded = decode_atari_text(span_of(source));
  EXPECT_TRUE(decoded.is_borrowed());
  EXPECT_EQ(decoded.text().data(), source.data());
  EXPECT_EQ(decoded.text().size(), source.size());

  const EncodedBytes encoded = encode_atari_text(source);
  EXPECT_TRUE(encoded.is_borrowed());
  // One side points to bytes and the other to char, so both are converted to a common pointer type
  // to compare addresses.
  EXPECT_EQ(static_cast<const void*>(encoded.bytes().data()),
            static_cast<const void*>(source.data()));

  // The decoded record is a temporary and is gone after this line. The result remains valid
  // because it views source, not the record.
  const EncodedBytes back = decoded_to_bytes(decode_atari_text(span_of(source)));
  EXPECT_TRUE(back.is_borrowed());
  EXPECT_EQ(static_cast<const void*>(back.bytes().data()),
            static_cast<const void*>(source.data()));
}

// The results may borrow their input, so a temporary input must not compile:
// the view would point into freed memory.
template <typename T>
concept Decodable = requires(T&& input) { decode_atari_text(std::forward<T>(input)); };
// T deduces the value category: Bytes& passes an lvalue, plain Bytes passes an rvalue. This lets
// the assertions below tell named objects from temporaries.
template <typename T>
concept Encodable = requires(T&& input) { encode_atari_text(std::forward<T>(input)); };
// A temporary span is accepted because it owns nothing; the bytes it views live elsewhere.
static_assert(Decodable<Bytes&> && Decodable<const Bytes&> && Decodable<std::span<const std::uint8_t>>);
static_assert(!Decodable<Bytes> && !Decodable<const Bytes>);
static_assert(Encodable<std::string&> && Encodable<std::string_view> && Encodable<const char*>);
static_assert(!Encodable<std::string> && !Encodable<const std::string>);

TEST(DecodeAtariText, LargeInputWithEscapesLateInTheText) {
  // A long valid prefix must come through intact when a byte far into the
  // input forces the copy.
  Bytes input(200000, 'a');
  // C3 A4 is a valid two-byte character, so the prefix is not pure ASCII yet must still be copied
  // unchanged.
  input[7] = 0xC3;
  input[8] = 0xA4;
  input.back() = 0x8E;
  const DecodedText decoded = decode_atari_text(input);
  ASSERT_FALSE(decoded.is_borrowed());
  // Only the last byte is escaped, turning one byte into six. As everything before it is copied
  // one to one, the span starts at the same offset in text and source.
  EXPECT_EQ(decoded.text().size(), input.size() + 5);
  EXPECT_EQ(decoded.escapes(), std::optional(std::vector<EscapeSpan>{
                                   {static_cast<std::uint32_t>(input.size() - 1), 6,
                                    static_cast<std::uint32_t>(input.size() - 1), 1}}));
  EXPECT_EQ(bytes_of(decoded_to_bytes(decode_atari_text(input)).bytes()), input);
}

TEST(DecodeAtariText, MatchesTheReferenceOnEveryShortInput) {
  // Every input of one and two bytes, every three-byte input whose lead byte
  // limits its second byte specially or begins the escape mark, and the
  // four-byte leads with such limits.
  std::vector<Bytes> inputs;
  for (unsigned a = 0; a < 256; ++a) {
    inputs.push_back({static_cast<std::uint8_t>(a)});
    for (unsigned b = 0; b < 256; ++b) {
      inputs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
    }
  }
  // E0 needs a second byte of at least A0 to avoid an overlong form, ED one of at most 9F to avoid
  // surrogates, and EE 80 80 is the mark.
  for (const std::uint8_t lead : {0xE0, 0xED, 0xEE, 0xEF}) {
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned c = 0; c < 256; ++c) {
        inputs.push_back({lead, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)});
      }
    }
  }
  // F0 followed by less than 90 is overlong, and F4 followed by more than 8F exceeds U+10FFFF. The
  // fixed 80 80 tail is valid, so only the second byte decides.
  for (const std::uint8_t lead : {0xF0, 0xF4}) {
    for (unsigned b = 0; b < 256; ++b) {
      inputs.push_back({lead, static_cast<std::uint8_t>(b), 0x80, 0x80});
    }
  }
  for (const Bytes& input : inputs) {
    check_decoding(input);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(DecodeAtariText, FindsAHighByteAtAnyPlaceInALongAsciiRun) {
  // ASCII is skipped in blocks; a byte must be seen at every position of a
  // block, at the tail, and after a multi-byte character shifts the blocks.
  for (const std::string_view prefix : {"", "\xC3\xA4", "\xE2\x82\xAC"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      // 8E is a stray continuation byte. C3 is a lead byte followed by an a or by the end of
      // input, so both must become an escape of one byte.
      for (const std::uint8_t high : {0x8E, 0xC3}) {
        Bytes input = bytes_of(prefix);
        input.resize(input.size() + 40, 'a');
        input[prefix.size() + at] = high;
        check_decoding(input);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(DecodeAtariText, RandomInputsRoundTripExactly) {
  // Deterministic: the engine's output sequence is fixed by the standard.
  std::mt19937 random(0x5EED);
  // Taking the remainder keeps the numbers the same everywhere; the standard's distribution
  // classes may give different results from one library to another.
  const auto next = [&](std::uint32_t bound) { return random() % bound; };
  for (int round = 0; round < 4000; ++round) {
    Bytes input;
    // Between 0 and 39 pieces, so empty inputs occur too. Pieces are joined without separators,
    // which lets a cut-off sequence run into whatever follows it.
    const std::uint32_t pieces = next(40);
    for (std::uint32_t p = 0; p < pieces; ++p) {
      switch (next(8)) {
        case 0:  // any byte
          input.push_back(static_cast<std::uint8_t>(next(256)));
          break;
        case 1:  // ascii
          input.push_back(static_cast<std::uint8_t>(0x20 + next(0x5F)));
          break;
        case 2:  // the mark's first two bytes and anything
          input.insert(input.end(), {0xEE, 0x80, static_cast<std::uint8_t>(next(256))});
          break;
        case 3:  // what an escape pair's second character looks like
          // EE 82 and EE 83 with a proper third byte give U+E080 to U+E0FF. The third byte is
          // arbitrary, so malformed sequences arise as well.
          input.insert(input.end(), {0xEE, static_cast<std::uint8_t>(0x82 + next(2)),
                                     static_cast<std::uint8_t>(next(256))});
          break;
        case 4: {  // a valid character of any length
          char32_t cp = 0;
          do {
            // Surrogates are drawn again because utf8_of would encode them into bytes that are not
            // valid UTF-8.
            cp = static_cast<char32_t>(next(0x110000));
          } while (cp >= 0xD800 && cp <= 0xDFFF);
          const std::string s = utf8_of(std::u32string(1, cp));
          input.insert(input.end(), s.begin(), s.end());
          break;
        }
        case 5: {  // a valid multi-byte character cut short
          const std::string s = utf8_of(std::u32string(1, static_cast<char32_t>(0x10000 + next(0x100000))));
          // The code point is at least 0x10000 and so takes four bytes; keeping 1 to 3 of them
          // always leaves it incomplete.
          input.insert(input.end(), s.begin(), s.begin() + 1 + next(3));
          break;
        }
        case 6:  // the mark itself
          input.insert(input.end(), {0xEE, 0x80, 0x80});
          break;
        default:  // an Atari high-half byte
          input.push_back(static_cast<std::uint8_t>(0x80 + next(0x80)));
          break;
      }
    }
    check_decoding(input);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(EncodeAtariText, TurnsEscapePairsBackIntoBytes) {
  struct Case {
    const char* name;
    std::u32string text;
    Bytes bytes;
    bool borrowed;
  };
  // Marks are paired from left to right. With three marks and then U+E08E, the first two give one
  // mark and the third joins U+E08E to give 8E. A mark followed by anything other than a mark or
  // U+E080 to U+E0FF stays as it is.
  const Case cases[] = {
      {"empty", U"", {}, true},
      {"no mark", U"A\u00C4", {0x41, 0xC3, 0x84}, true},
      {"lone escape character", U"\uE08E", {0xEE, 0x82, 0x8E}, true},
      {"mark then letter", U"\uE000A", {0xEE, 0x80, 0x80, 0x41}, false},
      {"mark at the end", U"A\uE000", {0x41, 0xEE, 0x80, 0x80}, false},
      {"mark before u+e07f", U"\uE000\uE07F", {0xEE, 0x80, 0x80, 0xEE, 0x81, 0xBF}, false},
      {"mark before u+e100", U"\uE000\uE100", {0xEE, 0x80, 0x80, 0xEE, 0x84, 0x80}, false},
      {"lowest and highest byte", U"\uE000\uE080\uE000\uE0FF", {0x80, 0xFF}, false},
      {"both halves of the range", U"\uE000\uE0BF\uE000\uE0C0", {0xBF, 0xC0}, false},
      {"doubled mark", U"\uE000\uE000", {0xEE, 0x80, 0x80}, false},
      {"doubled mark, then a lone escape character", U"\uE000\uE000\uE08E",
       {0xEE, 0x80, 0x80, 0xEE, 0x82, 0x8E}, false},
      {"three marks, then an escape character", U"\uE000\uE000\uE000\uE08E",
       {0xEE, 0x80, 0x80, 0x8E}, false},
      {"three marks", U"\uE000\uE000\uE000", {0xEE, 0x80, 0x80, 0xEE, 0x80, 0x80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = utf8_of(c.text);
    const EncodedBytes encoded = encode_atari_text(text);
    EXPECT_EQ(bytes_of(encoded.bytes()), c.bytes);
    // A mark in the text ends borrowing even where the output equals the input, as with a mark
    // before a letter.
    EXPECT_EQ(encoded.is_borrowed(), c.borrowed);
  }
}

TEST(EncodeAtariText, KeepsBytesOfTextThatIsNotUtf8) {
  // Text assembled by callers need not be valid UTF-8; such bytes pass as
  // they are, and a pair cut short is not taken for an escape.
  const std::string text = "\xFF" + utf8_of(U"\uE000\uE08E") + "\x80" + utf8_of(U"\uE000") + "\xEE\x82";
  EXPECT_EQ(bytes_of(encode_atari_text(text).bytes()),
            (Bytes{0xFF, 0x8E, 0x80, 0xEE, 0x80, 0x80, 0xEE, 0x82}));
}

TEST(DecodedToBytes, GivesBackTheInput) {
  const Bytes input = {0x41, 0x8E, 0xEE, 0x80, 0x80, 0x42};
  const EncodedBytes bytes = decoded_to_bytes(decode_atari_text(input));
  EXPECT_FALSE(bytes.is_borrowed());
  EXPECT_EQ(bytes_of(bytes.bytes()), input);

  // An owned text without escapes (never made by the decoder) still gives
  // bytes that outlive the consumed record.
  const EncodedBytes plain = decoded_to_bytes(DecodedText::owned(std::string(64, 'z'), {}));
  EXPECT_FALSE(plain.is_borrowed());
  EXPECT_EQ(bytes_of(plain.bytes()), Bytes(64, 'z'));
}

// Extracting a value must work from both states: a borrowed view has its contents copied out, an
// owned one hands over its converted text or bytes.
TEST(ViewOrOwned, IntoOwnedValuesKeepTheContents) {
  const std::string source = "abc";
  EXPECT_EQ(decode_atari_text(span_of(source)).into_string(), "abc");
  const Bytes raw = {0x8E};
  EXPECT_EQ(decode_atari_text(raw).into_string(), utf8_of(U"\uE000\uE08E"));
  EXPECT_EQ(encode_atari_text(source).into_vector(), bytes_of("abc"));
  const std::string escaped = utf8_of(U"\uE000\uE0E1");
  EXPECT_EQ(encode_atari_text(escaped).into_vector(), Bytes{0xE1});

  const DecodedText empty_text;
  EXPECT_TRUE(empty_text.is_borrowed());
  EXPECT_EQ(empty_text.text(), "");
  EXPECT_FALSE(empty_text.escapes().has_value());
  EXPECT_TRUE(EncodedBytes().bytes().empty());
}

TEST(SourceOffsetOf, MapsTextOffsetsBackToTheInput) {
  struct Case {
    std::uint32_t text_offset;
    std::uint32_t source_offset;
  };
  const std::optional<std::vector<EscapeSpan>> one_byte = std::vector<EscapeSpan>{{1, 6, 1, 1}};
  // The pair covers text 1 to 6 and one source byte. Later offsets shift back by five, so 7 maps
  // to 2 and 8 to 3.
  const Case one_byte_cases[] = {{0, 0}, {1, 1}, {3, 1}, {6, 1}, {7, 2}, {8, 3}};
  for (const Case& c : one_byte_cases) {
    SCOPED_TRACE(c.text_offset);
    EXPECT_EQ(source_offset_of(one_byte, c.text_offset), c.source_offset);
  }

  // 8E, EE 80 80, 41, 8E: a raw byte, a source mark, a letter, a raw byte.
  const Bytes mixed = {0x8E, 0xEE, 0x80, 0x80, 0x41, 0x8E};
  const DecodedText decoded = decode_atari_text(mixed);
  // The text is 6 + 6 + 1 + 6 = 19 bytes long. Offset 12 is the letter at source 4, and 19, the
  // end, maps to the input size 6.
  const Case mixed_cases[] = {{0, 0}, {5, 0}, {6, 1}, {11, 1}, {12, 4}, {13, 5}, {18, 5}, {19, 6}};
  for (const Case& c : mixed_cases) {
    SCOPED_TRACE(c.text_offset);
    EXPECT_EQ(source_offset_of(decoded.escapes(), c.text_offset), c.source_offset);
  }

  // Without escapes the mapping is the identity, and no text length is known that could limit the
  // offset.
  EXPECT_EQ(source_offset_of(std::nullopt, 12345), 12345u);
  EXPECT_EQ(source_offset_of(std::vector<EscapeSpan>{}, 9), 9u);
}

TEST(ContainsEscapeMark, FindsTheMarkBytesAnywhere) {
  struct Case {
    std::string text;
    bool found;
  };
  // U+E001 shares the mark's first two bytes, EE 80, and must not match. In EE EE 80 80 the first
  // EE is a false start, and the search must still find the mark beginning at the second.
  const Case cases[] = {
      {"", false},
      {"plain", false},
      {utf8_of(U"\uE001\uE080"), false},
      {"\xEE\x80", false},
      {utf8_of(U"\uE000"), true},
      {"ab" + utf8_of(U"\uE000") + "cd", true},
      {"\xEE\xEE\x80\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(contains_escape_mark(c.text), c.found);
  }
}

}  // namespace
}  // namespace atari_text
