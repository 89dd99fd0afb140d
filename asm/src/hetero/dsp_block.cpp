/*
 * Turns one DSP block of a mixed source into 680x0 data lines. assemble_dsp_block joins the macro
 * texts, an optional org line and the block's own lines into one source, takes it through the DSP
 * preprocessor, parser and assembler, and writes the P words as data directives. One diagnostic
 * sink is shared by the three stages, and the first stage that fails ends the job with the
 * collected errors as text. The location counters at the block's end go back with the result,
 * ready to be the origins of a next block.
 */
#include "asm/src/hetero/dsp_block.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "asm/src/hetero/mixed_lines.hpp"
#include "dsp-asm-core/src/dsp_dense_space.hpp"
#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/src/dsp_passes.hpp"
#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace asm_tool {
namespace {

using dsp_asm_core::DspDiagnostic;
using dsp_asm_core::DspDiagnosticSink;
using dsp_asm_core::DspPreprocessOutput;

constexpr std::size_t kDspBlockItemsPerLine = 4;

// The lines of one macro text: each ends at "\n" or "\r\n"; a last piece
// without terminator counts, an empty piece after the last one does not.
void append_macro_lines(std::vector<SourceLine>& out, std::string_view text,
                        const DspBlockJob& job) {
    const auto first = static_cast<std::uint32_t>(job.line);
    std::uint32_t index = 0;
    for (std::string_view line : mixed_text_lines(text)) {
        out.push_back(SourceLine{std::string(line), job.file, first + index});
        ++index;
    }
}

// Macro definitions go first so that the block's lines can use them; the org line must come before
// the block's code to place it.
std::vector<SourceLine> block_source(const DspBlockJob& job) {
    std::vector<SourceLine> lines;
    for (const auto& macro : job.macro_texts) append_macro_lines(lines, macro.second, job);
    if (job.org) {
        // The leading blanks keep org out of the label column.
        lines.push_back(SourceLine{fmt::format("        org {}", *job.org), job.file,
                                   static_cast<std::uint32_t>(job.line)});
    }
    lines.insert(lines.end(), job.lines.begin(), job.lines.end());
    return lines;
}

// The host's symbols reach the block's preprocessor only; the assembler
// sees one after an import. An undefined symbol the host knows says so.
void append_import_hint(std::string& text, std::string_view message,
                        std::span<const dsp_asm_core::DspDefine> names) {
    // Relies on the exact wording of the assembler's message; with any other wording the hint is
    // simply not added.
    constexpr std::string_view opening = "unresolved symbol '";
    if (!message.starts_with(opening) || !message.ends_with('\'')) return;
    // For "unresolved symbol 'foo'" that is 23 - 19 - 1 = 3 characters from offset 19.
    const std::string_view name =
        message.substr(opening.size(), message.size() - opening.size() - 1);
    // A message that ends with the opening quote passes both tests above; its length wraps round,
    // substr clamps it and the name comes out empty.
    if (name.empty()) return;
    // A binary search, so `names` must be sorted by name in byte order. It yields the first name
    // not less than the one sought, hence the equality test after it.
    const auto found = std::ranges::lower_bound(names, name, {}, &dsp_asm_core::DspDefine::name);
    if (found == names.end() || found->name != name) return;
    fmt::format_to(std::back_inserter(text),
                   " (a 680x0 symbol; import it with dsp_import_struct {},1)", name);
}

// Every error as "file:line: error: message", one per line, with lines of
// the preprocessed text led back to their source when `map` is given.
std::string block_failure(const DspDiagnosticSink& sink, const DspPreprocessOutput* map,
                          std::span<const dsp_asm_core::DspDefine> names) {
    std::vector<DspDiagnostic> errors = dsp_asm_core::convert_dsp_diagnostics(sink.items()).errors;
    // Parser and assembler errors count lines of the preprocessed text, so this must happen before
    // they are formatted.
    if (map != nullptr) dsp_asm_core::remap_dsp_diagnostics(*map, errors);
    std::string text;
    for (const DspDiagnostic& error : errors) {
        if (!text.empty()) text.push_back('\n');
        if (error.line != 0) {
            fmt::format_to(std::back_inserter(text), "{}:{}: error: {}", error.file, error.line,
                           error.message);
        } else {
            fmt::format_to(std::back_inserter(text), "{}: error: {}", error.file, error.message);
        }
        // Added before the next error's line feed, so the hint stays on the line of its own
        // message.
        append_import_hint(text, error.message, names);
    }
    return text;
}

void append_data_lines(std::string& text, std::string_view directive,
                       const std::vector<std::uint32_t>& words, bool packed) {
    // Six words give one line of four and one of two; without words nothing is written.
    for (std::size_t first = 0; first < words.size(); first += kDspBlockItemsPerLine) {
        fmt::format_to(std::back_inserter(text), "        {}    ", directive);
        const std::size_t last = std::min(words.size(), first + kDspBlockItemsPerLine);
        for (std::size_t i = first; i < last; ++i) {
            if (i != first) text.push_back(',');
            const std::uint32_t word = words[i];
            if (packed) {
                // The low 24 bits, high byte first: $123456 becomes $12,$34,$56. The dc.l form
                // pads the same word to $00123456.
                fmt::format_to(std::back_inserter(text), "${:02X},${:02X},${:02X}",
                               (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
            } else {
                fmt::format_to(std::back_inserter(text), "${:08X}", word);
            }
        }
        text.push_back('\n');
    }
}

std::string block_text(const std::vector<std::uint32_t>& words, std::uint32_t start,
                       const DspBlockJob& job) {
    std::string text;
    // Bytes per word on a line: about 4 for packed items, 10 otherwise.
    text.reserve(words.size() * 11 + 64);
    switch (job.layout) {
        case DspWordLayout::Packed:
            append_data_lines(text, "dc.b", words, true);
            break;
        case DspWordLayout::Bootstrap:
            // The header holds the word count and the start address: three words from $40 give
            // $0003,$0040. The words then follow as in the unpacked layout.
            fmt::format_to(std::back_inserter(text), "        dc.w    ${:04X},${:04X}\n",
                           words.size(), start);
            [[fallthrough]];
        case DspWordLayout::Unpacked:
            append_data_lines(text, "dc.l", words, false);
            break;
    }
    // A packed word takes three bytes, so five words end after 15 bytes and what follows would
    // start at an odd address.
    if (job.even) text += "        even\n";
    return text;
}

// The labels of the block's own statements, up to and with the first end
// statement; those of lines a struct import generated are not the block's.
std::vector<std::pair<std::string, std::uint64_t>> block_labels(
    std::span<const dsp_asm_core::DspStatement> statements, const DspPreprocessOutput& source,
    const dsp_asm_core::DspSymbolTable& symbols) {
    // A set, so a label that occurs on several statements is exported once.
    std::set<std::string_view> names;
    for (const dsp_asm_core::DspStatement& statement : statements) {
        if (statement.label && !dsp_asm_core::is_import_line(source, statement.line)) {
            names.insert(*statement.label);
        }
        // Tested after the label is taken, so that a label on the end statement itself still
        // counts.
        const auto* directive = std::get_if<dsp_asm_core::DspDirective>(&statement.body);
        if (directive != nullptr &&
            std::holds_alternative<dsp_asm_core::DspDirective::End>(directive->form)) {
            break;
        }
    }
    std::vector<std::pair<std::string, std::uint64_t>> labels;
    labels.reserve(names.size());
    // The set is in byte order already.
    for (const std::string_view name : names) {
        const auto found = symbols.find(std::string(name));
        if (found == symbols.end()) continue;
        labels.emplace_back(std::string(name), static_cast<std::uint64_t>(found->second.value));
    }
    return labels;
}

}  // namespace

std::string dsp_macro_text(std::string_view name, std::span<const HostMacroParameter> parameters,
                           std::string_view body) {
    std::string list;
    for (const HostMacroParameter& parameter : parameters) {
        if (!list.empty()) list.push_back(',');
        list += parameter.name;
        // An empty default still writes the "=", which keeps it apart from a parameter without a
        // default.
        if (parameter.default_value) {
            list.push_back('=');
            list += *parameter.default_value;
        }
    }
    return fmt::format("{} macro {}\n{}\n endm\n", name, list, body);
}

std::expected<DspBlockResult, std::string> assemble_dsp_block(const DspBlockJob& job) {
    dsp_asm_core::DspOptions options;
    options.include_dirs = job.include_paths;
    options.org_p = job.origins.p;
    options.org_x = job.origins.x;
    options.org_y = job.origins.y;

    DspDiagnosticSink sink;
    // job.file_system must be set, since it is dereferenced here.
    const DspPreprocessOutput source = dsp_asm_core::preprocess_dsp_lines(
        block_source(job), job.file, options.include_dirs, job.names, sink, *job.file_system);
    // The preprocessor's messages name their own file and line.
    if (sink.error_count() != 0) return std::unexpected(block_failure(sink, nullptr, job.names));
    const std::vector<dsp_asm_core::DspStatement> statements =
        dsp_asm_core::parse_dsp_source(source.text, job.file, false, sink);
    // The sink still holds the earlier stage's count, but that was zero, so an error seen here
    // comes from the parser.
    if (sink.error_count() != 0) return std::unexpected(block_failure(sink, &source, job.names));
    const auto image = dsp_asm_core::assemble_dsp(statements, options, job.file, sink);
    if (!image) return std::unexpected(block_failure(sink, &source, job.names));

    // Origins are full 32-bit, so P words far apart would make a text of
    // billions of lines: the same bound as the dense output forms.
    const auto span = dsp_asm_core::dsp_space_span(image->p_words);
    // Has to stand before dense_dsp_words, which builds the whole vector. No single statement is
    // to blame, so the error names the opener's line.
    if (span && span->words() > dsp_asm_core::max_dsp_dense_words) {
        return std::unexpected(fmt::format("{}:{}: error: DSP block P space spans {} words (limit {})",
                                           job.file, static_cast<std::uint32_t>(job.line),
                                           span->words(), dsp_asm_core::max_dsp_dense_words));
    }
    const std::vector<std::uint32_t> words = dsp_asm_core::dense_dsp_words(image->p_words);

    DspBlockResult result;
    // A block without P words has no span and reports 0 as its start.
    result.text = block_text(words, span ? span->low : 0, job);
    result.labels = block_labels(statements, source, image->symbols);
    result.origins = DspOrigins{image->end_p, image->end_x, image->end_y};
    return result;
}

std::string dsp_label_exports(std::span<const std::pair<std::string, std::uint64_t>> labels) {
    std::string text;
    for (const auto& [name, value] : labels) {
        // The name starts in the first column, where a label belongs, unlike the indented data
        // lines.
        fmt::format_to(std::back_inserter(text), "{} EQU ${:X}\n", name, value);
    }
    return text;
}

}  // namespace asm_tool
