#pragma once

// Terminal styles and the one operation through which the program colours
// what it prints. With colour off every text comes back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace asm_tool {

enum class AnsiColor : std::uint8_t { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct TerminalColor {
    enum class Kind : std::uint8_t { Standard, Bright, Indexed, Rgb };
    Kind kind = Kind::Standard;
    std::uint8_t index = 0;  // AnsiColor for Standard and Bright, 0..255 for Indexed
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr TerminalColor standard(AnsiColor color) noexcept {
        return {Kind::Standard, static_cast<std::uint8_t>(color)};
    }
    static constexpr TerminalColor bright(AnsiColor color) noexcept {
        return {Kind::Bright, static_cast<std::uint8_t>(color)};
    }
    static constexpr TerminalColor indexed(std::uint8_t index) noexcept {
        return {Kind::Indexed, index};
    }
    static constexpr TerminalColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
        return {Kind::Rgb, 0, r, g, b};
    }
    bool operator==(const TerminalColor&) const = default;
};

// Effects are bits, written in this order.
enum class TextEffect : std::uint16_t {
    Bold = 1u << 0,
    Dimmed = 1u << 1,
    Italic = 1u << 2,
    Underline = 1u << 3,
    DoubleUnderline = 1u << 4,
    CurlyUnderline = 1u << 5,
    DottedUnderline = 1u << 6,
    DashedUnderline = 1u << 7,
    Blink = 1u << 8,
    Invert = 1u << 9,
    Hidden = 1u << 10,
    Strikethrough = 1u << 11,
};

struct TerminalStyle {
    std::optional<TerminalColor> foreground;
    std::optional<TerminalColor> background;
    std::optional<TerminalColor> underline_color;
    std::uint16_t effects = 0;

    constexpr TerminalStyle with(TextEffect effect) const noexcept {
        TerminalStyle copy = *this;
        copy.effects =
            static_cast<std::uint16_t>(copy.effects | static_cast<std::uint16_t>(effect));
        return copy;
    }
    constexpr TerminalStyle fg(AnsiColor color) const noexcept {
        TerminalStyle copy = *this;
        copy.foreground = TerminalColor::standard(color);
        return copy;
    }
    constexpr bool is_plain() const noexcept {
        return !foreground && !background && !underline_color && effects == 0;
    }
    bool operator==(const TerminalStyle&) const = default;
};

// The styles the program prints with.
inline constexpr TerminalStyle bold_style = TerminalStyle{}.with(TextEffect::Bold);
inline constexpr TerminalStyle bold_red = bold_style.fg(AnsiColor::Red);
inline constexpr TerminalStyle bold_green = bold_style.fg(AnsiColor::Green);
inline constexpr TerminalStyle bold_cyan = bold_style.fg(AnsiColor::Cyan);
inline constexpr TerminalStyle bold_magenta = bold_style.fg(AnsiColor::Magenta);
inline constexpr TerminalStyle dim_style = TerminalStyle{}.with(TextEffect::Dimmed);

// The SGR escape sequences of a style: one per effect, then the foreground,
// background and underline colours. Empty for a plain style.
std::string style_sequences(const TerminalStyle& style);

// With colour on: the style's sequences, the text and the reset "\x1b[0m"
// (nothing added for a plain style). With colour off: the text unchanged.
std::string paint_styled(bool colour, const TerminalStyle& style, std::string_view text);

}  // namespace asm_tool
