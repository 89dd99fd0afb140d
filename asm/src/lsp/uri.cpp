/*
 * Converts between file URIs and host paths. Decoding strips the scheme and an optional localhost
 * authority, undoes the percent escapes and then repairs the bytes to valid UTF-8. Encoding goes
 * the other way: it makes the path absolute, repairs it and escapes it with upper-case hex digits.
 */
#include "asm/src/lsp/uri.hpp"

#include <algorithm>
#include <cstdint>

#include "atari-text/src/utf8.hpp"
#include "host/src/host_environment.hpp"

namespace asm_tool::lsp {
namespace {

constexpr std::string_view kFileScheme = "file://";

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out.push_back(text[i++]);
            continue;
        }
        // -1 covers both a byte that is no hex digit and one past the end, so a final "%4" stays
        // literal.
        const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 3;
            continue;
        }
        // Not an escape: the sign and the (at most two) bytes after it stay.
        const std::size_t kept = std::min<std::size_t>(3, text.size() - i);
        // Kept bytes are not scanned again: "%%41" yields "%%4" and then "1", not "%A".
        out.append(text.substr(i, kept));
        i += kept;
    }
    return out;
}

}  // namespace

std::optional<std::string> uri_to_path(std::string_view uri) {
    if (!uri.starts_with(kFileScheme)) return std::nullopt;
    std::string_view rest = uri.substr(kFileScheme.size());
    // Nine bytes remove "localhost" but leave the slash that the next check needs.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
    // Repair must follow decoding, since one character may span several escapes, as in "%C3%A9".
    return atari_text::utf8::lossy(percent_decode(rest));
}

std::string process_directory() {
    return host::HostEnvironment().current_dir().value_or(std::string());
}

std::string path_to_uri(std::string_view path) {
    std::string absolute;
    if (!path.starts_with('/')) {
        // With no readable current directory, "a.s" becomes "/a.s".
        absolute = process_directory();
        if (!absolute.ends_with('/')) absolute.push_back('/');
    }
    absolute.append(path);
    return std::string(kFileScheme) + percent_encode_path(atari_text::utf8::lossy(absolute));
}

std::string percent_encode_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Unsigned, so that the comparison and the shift work where char is signed.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80 || c == ' ' || c == '#' || c == '%' || c == '?' || c == '\\') {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace asm_tool::lsp
