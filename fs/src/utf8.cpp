/*
 * Finds ill-formed UTF-8 and replaces it. check_utf8 steps over ASCII directly, asks
 * sequence_length about other bytes and stops at the first error; utf8_lossy runs it again on what
 * follows each error, putting one U+FFFD for each ill-formed stretch.
 */
#include "fs/src/utf8.hpp"

namespace fs {
namespace {

// Length of the well-formed sequence starting at bytes[i], or the length of
// the maximal ill-formed prefix as a negative number (-1 to -3); 0 when the
// input ends inside an otherwise well-formed sequence.
int sequence_length(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(bytes[i]);
  if (b0 < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (b0 >= 0xE1 && b0 <= 0xEC) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (b0 >= 0xEE && b0 <= 0xEF) {
    need = 2;
  } else if (b0 == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + static_cast<std::size_t>(k) >= bytes.size()) return 0;
    const auto b = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
    // Only the second byte has a narrowed range: it shuts out overlong forms (E0, F0), surrogates
    // (ED) and values above U+10FFFF (F4).
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    // For E2 82 41 the third byte fails at k = 2, so -2 is returned and 41 is examined afresh as a
    // character.
    if (b < min || b > max) return -k;
  }
  return need + 1;
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      i += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return Utf8Error{i, std::nullopt};
    } else {
      return Utf8Error{i, static_cast<std::uint8_t>(-n)};
    }
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto err = check_utf8(bytes);
    if (!err) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, err->valid_up_to));
    out.append(replacement);
    // No error length means the input ended inside a sequence; the one replacement covers that
    // whole tail.
    if (!err->error_len) break;
    bytes.remove_prefix(err->valid_up_to + *err->error_len);
  }
  return out;
}

}  // namespace fs
