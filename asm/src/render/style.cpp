/*
 * Turns a terminal style into escape sequences and wraps text in them. paint_styled decides
 * whether anything is added; style_sequences then walks the effect table and hands each colour
 * that is set to append_color. No state is kept between calls, and each painted text ends with its
 * own reset, so painted pieces can be joined one after another.
 */
#include "asm/src/render/style.hpp"

#include <array>

#include <fmt/format.h>

namespace asm_tool {
namespace {

struct EffectCode {
    TextEffect effect;
    // Kept as text because forms such as "4:3" are not plain numbers.
    std::string_view sgr;
};

// Underline variants use the sub-parameter form that terminals with curly
// and dotted underlines understand.
constexpr std::array<EffectCode, 12> kEffectCodes{{
    {TextEffect::Bold, "1"},
    {TextEffect::Dimmed, "2"},
    {TextEffect::Italic, "3"},
    {TextEffect::Underline, "4"},
    {TextEffect::DoubleUnderline, "21"},
    {TextEffect::CurlyUnderline, "4:3"},
    {TextEffect::DottedUnderline, "4:4"},
    {TextEffect::DashedUnderline, "4:5"},
    {TextEffect::Blink, "5"},
    {TextEffect::Invert, "7"},
    {TextEffect::Hidden, "8"},
    {TextEffect::Strikethrough, "9"},
}};

// `base` is 30 for the foreground, 40 for the background; the underline
// colour has no short form and always takes the extended one (58).
void append_color(std::string& out, const TerminalColor& color, unsigned base, unsigned extended) {
    // Red has index 1: as a standard foreground it gives 31, as a bright one 30 + 60 + 1 = 91. For
    // underlines, base 0 selects the palette form, where the bright colours follow the eight
    // standard ones, so bright red becomes 58;5;9.
    switch (color.kind) {
        case TerminalColor::Kind::Standard:
            if (base != 0) {
                fmt::format_to(std::back_inserter(out), "\x1b[{}m", base + color.index);
                return;
            }
            fmt::format_to(std::back_inserter(out), "\x1b[{};5;{}m", extended, color.index);
            return;
        case TerminalColor::Kind::Bright:
            if (base != 0) {
                fmt::format_to(std::back_inserter(out), "\x1b[{}m", base + 60 + color.index);
                return;
            }
            fmt::format_to(std::back_inserter(out), "\x1b[{};5;{}m", extended, color.index + 8u);
            return;
        case TerminalColor::Kind::Indexed:
            fmt::format_to(std::back_inserter(out), "\x1b[{};5;{}m", extended, color.index);
            return;
        case TerminalColor::Kind::Rgb:
            fmt::format_to(std::back_inserter(out), "\x1b[{};2;{};{};{}m", extended, color.red,
                           color.green, color.blue);
            return;
    }
}

}  // namespace

std::string style_sequences(const TerminalStyle& style) {
    std::string out;
    for (const EffectCode& code : kEffectCodes) {
        if ((style.effects & static_cast<std::uint16_t>(code.effect)) == 0) continue;
        out.append("\x1b[").append(code.sgr).push_back('m');
    }
    if (style.foreground) append_color(out, *style.foreground, 30, 38);
    if (style.background) append_color(out, *style.background, 40, 48);
    if (style.underline_color) append_color(out, *style.underline_color, 0, 58);
    return out;
}

std::string paint_styled(bool colour, const TerminalStyle& style, std::string_view text) {
    if (!colour || style.is_plain()) return std::string(text);
    std::string out = style_sequences(style);
    out.append(text);
    // The reset clears every attribute, not just those set here, so painted text placed inside
    // another painted text would end the outer style too.
    out.append("\x1b[0m");
    return out;
}

}  // namespace asm_tool
