/*
 * Puts generated block texts in the place of the placeholders in a merged source and builds a new
 * source map alongside. The splice walks the blocks in order: it copies the text up to a
 * placeholder, adds the block's replacement and goes on behind the placeholder, so the blocks must
 * come in ascending placeholder order. One locator serves the whole walk and traces copied lines
 * back through the old map. Two separate helpers find the name in a macro definition line and turn
 * diagnostics into text.
 */
#include "asm/src/hetero/mixed_splice.hpp"

#include <fmt/format.h>

#include <cassert>
#include <utility>

#include "asm/src/driver/paths.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

// Copies text[from, to) line by line: each line (ended by LF, CR or CRLF,
// the last maybe by nothing) gets a segment at the line it came from and
// ends with one line feed in the output.
void copy_mapped_lines(std::string_view text, std::size_t from, std::size_t to,
                       asm_core::SourceLocator& locator, SplicedText& out) {
    std::size_t pos = from;
    while (pos < to) {
        std::size_t end = pos;
        while (end < to && text[end] != '\n' && text[end] != '\r') ++end;
        const asm_core::SourceLocation at = locator.locate(static_cast<std::uint32_t>(pos));
        // The segment starts at the output's present size, so it must be added before the line is
        // appended.
        asm_core::add_source_segment(out.source_map, static_cast<std::uint32_t>(out.text.size()),
                                     at.file, at.line);
        out.text.append(text.substr(pos, end - pos));
        out.text.push_back('\n');
        if (end < to && text[end] == '\r') {
            ++end;
            if (end < to && text[end] == '\n') ++end;
        } else if (end < to) {
            ++end;
        }
        pos = end;
    }
}

std::string_view without_leading_dots(std::string_view word) {
    while (word.starts_with('.')) word.remove_prefix(1);
    return word;
}

bool is_macro_word(std::string_view word) {
    return ascii_lowercase(without_leading_dots(word)) == "macro";
}

}  // namespace

SplicedText splice_block_texts(std::string_view text, const asm_core::SourceMap& source_map,
                               std::span<const MixedBlock> blocks,
                               std::span<const std::string> replacements, bool checkpoints,
                               std::string_view checkpoint_prefix) {
    // Both loops below index replacements by block number; surplus entries are ignored.
    assert(replacements.size() >= blocks.size());
    SplicedText out;
    std::size_t total = text.size();
    for (std::size_t i = 0; i < blocks.size(); ++i) total += replacements[i].size();
    out.text.reserve(total);
    asm_core::SourceLocator locator(source_map, text);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const MixedBlock& block = blocks[i];
        const auto placeholder = static_cast<std::size_t>(block.placeholder_offset);
        copy_mapped_lines(text, pos, placeholder, locator, out);
        asm_core::add_source_segment(out.source_map, static_cast<std::uint32_t>(out.text.size()),
                                     block.file, static_cast<std::uint32_t>(block.line));
        if (checkpoints) {
            // The offset is taken before the label is appended and so points at its first
            // character: with prefix "cp" and index 2 the text there is "cp2:".
            out.checkpoints.push_back({out.text.size(), i});
            out.text += fmt::format("{}{}:\n", checkpoint_prefix, i);
            // The block's own text maps to the opener line too, not below it.
            asm_core::add_source_segment(out.source_map,
                                         static_cast<std::uint32_t>(out.text.size()), block.file,
                                         static_cast<std::uint32_t>(block.line));
        }
        // Goes in unchanged, so its line ends are those the caller gave it.
        out.text += replacements[i];
        // The clamp keeps the start of the next copy within the text.
        pos = std::min(text.size(), placeholder + mixed_block_placeholder.size());
    }
    copy_mapped_lines(text, pos, text.size(), locator, out);
    return out;
}

std::optional<std::string> macro_definition_name(std::string_view line) {
    const std::string_view code = host::trim_unicode_whitespace(strip_line_comment(line));
    // Tested after trimming, so an indented asterisk or double slash rules the line out too.
    if (code.empty() || code.starts_with('*') || code.starts_with("//")) return std::nullopt;
    const auto first = split_first_word(code);
    if (!first) return std::nullopt;
    std::string_view name;
    // The first word is tried as the keyword before the second, so "macro macro" defines a macro
    // named "macro".
    if (is_macro_word(first->first)) {
        const auto second = split_first_word(first->second);
        if (!second) return std::nullopt;
        name = second->first;
    } else {
        const auto second = split_first_word(first->second);
        if (!second || !is_macro_word(second->first)) return std::nullopt;
        name = first->first;
    }
    while (name.ends_with(':')) name.remove_suffix(1);
    // "Foo.w: MACRO" has lost its colon above and is cut at the first dot here, giving "Foo";
    // without a dot, find returns npos and the whole name stays.
    return std::string(name.substr(0, name.find('.')));
}

std::string render_host_diagnostics(std::vector<asm_core::Diagnostic> diagnostics) {
    std::string out;
    for (const asm_core::Diagnostic& diagnostic : diagnostics) {
        if (!out.empty()) out.push_back('\n');
        const std::string_view severity = asm_core::severity_name(diagnostic.severity);
        // A zero line is left out together with its colon: "a.s:7: error: text" becomes "a.s:
        // error: text".
        if (diagnostic.line != 0) {
            out += fmt::format("{}:{}: {}: {}", diagnostic.file, diagnostic.line, severity,
                               diagnostic.message);
        } else {
            out += fmt::format("{}: {}: {}", diagnostic.file, severity, diagnostic.message);
        }
    }
    return out;
}

}  // namespace asm_tool
