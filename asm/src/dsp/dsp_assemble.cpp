/*
 * Turns DSP source text into the bytes of one output format, or into a list of errors. One
 * diagnostic sink passes through preprocessing, parsing, assembly and writing, and each stage is
 * checked before the next one starts. Line numbers after preprocessing refer to the expanded text,
 * so the preprocessor's result is kept to the end to map them back. Before a writer runs, the
 * image is checked against the limits of the chosen format: the span of each space that is laid
 * out densely, and the field sizes of p56. Warnings gathered on the way are returned with the
 * bytes on success.
 */
#include "asm/src/dsp/dsp_assemble.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "asm/src/cli/value_sets.hpp"
#include "asm/src/dsp/dsp_bin_writer.hpp"
#include "asm/src/dsp/dsp_include_writers.hpp"
#include "asm/src/dsp/dsp_text_writers.hpp"
#include "dsp-asm-core/src/dsp_binary_writer.hpp"
#include "dsp-asm-core/src/dsp_coff_writer.hpp"
#include "dsp-asm-core/src/dsp_dense_space.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/src/dsp_passes.hpp"
#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace asm_tool {

using dsp_asm_core::DspDiagnostic;
using dsp_asm_core::DspDiagnosticSink;
using dsp_asm_core::DspImage;
using dsp_asm_core::DspOptions;
using Format = dsp_asm_core::DspOutputFormat;

// The command line's format list and the assembler's are one list.
#define RE_ROV_SAME_DSP_FORMAT(name)                                                   \
    static_assert(static_cast<int>(DspOutputFormat::name) == static_cast<int>(Format::name))
// Each check compares the numeric values of one name in both enums, so reordering or inserting in
// just one of them stops the build instead of silently selecting another format.
RE_ROV_SAME_DSP_FORMAT(Lod);
RE_ROV_SAME_DSP_FORMAT(Out);
RE_ROV_SAME_DSP_FORMAT(P56);
RE_ROV_SAME_DSP_FORMAT(Bin);
RE_ROV_SAME_DSP_FORMAT(Dsp);
RE_ROV_SAME_DSP_FORMAT(Cld);
RE_ROV_SAME_DSP_FORMAT(Cln);
RE_ROV_SAME_DSP_FORMAT(C4);
RE_ROV_SAME_DSP_FORMAT(C3);
RE_ROV_SAME_DSP_FORMAT(Asm4);
RE_ROV_SAME_DSP_FORMAT(Asm3);
#undef RE_ROV_SAME_DSP_FORMAT
// Eleven is the number of checks above. A format name added to the assembler's table fails here,
// as a reminder to add its check too.
static_assert(dsp_asm_core::dsp_output_format_names.size() == 11);

namespace {

// The characters are copied as they are, with no terminating zero and no change of line ends.
std::vector<std::uint8_t> text_bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// "X memory space", "Y memory space" or "X and Y memory spaces" for a format
// that keeps P space alone; none when nothing would be lost.
std::optional<std::string> dropped_spaces(const DspImage& image) {
    const bool x = !image.x_words.empty();
    const bool y = !image.y_words.empty();
    if (x && y) return "X and Y memory spaces";
    if (x) return "X memory space";
    if (y) return "Y memory space";
    return std::nullopt;
}

// The spaces a dense format lays out: bin the one it picks, the C and
// assembler includes P, dsp and COFF all three. The text forms and p56 write
// runs and lay out nothing.
std::vector<std::uint8_t> dense_spaces(const DspImage& image, Format format) {
    switch (format) {
    case Format::Bin:
        // Asks the same function as the bin writer, so the space measured is the one written. An
        // image without words has nothing to lay out.
        if (const auto space = dsp_bin_space(image)) return {*space};
        return {};
    case Format::C4:
    case Format::C3:
    case Format::Asm4:
    case Format::Asm3:
        // These includes carry P alone, so a wide X or Y space does not stop them.
        return {dsp_asm_core::dsp_space_p};
    case Format::Dsp:
    case Format::Cld:
    case Format::Cln:
        return {dsp_asm_core::dsp_space_p, dsp_asm_core::dsp_space_x, dsp_asm_core::dsp_space_y};
    default:
        return {};
    }
}

// Origins are full 32-bit, so one space may hold words near 0 and near
// $FFFFFFFF; laying that out densely would take gigabytes and overflow the
// 32-bit sizes of the dsp and COFF headers. Reports the first space too wide.
bool check_dense_spans(const DspImage& image, Format format, std::string_view file,
                       DspDiagnosticSink& sink) {
    // Indexed by the space number: 0 is P, 1 is X and 2 is Y.
    static constexpr std::string_view letters = "PXY";
    for (const std::uint8_t space : dense_spaces(image, format)) {
        const auto span = dsp_asm_core::dsp_space_span(image.words(space));
        // A space without words has no span and passes, and a span exactly at the limit is still
        // allowed. The span counts the gaps too: two words at $0 and $FFFFFFFF are few to store
        // but far too many to lay out.
        if (!span || span->words() <= dsp_asm_core::max_dsp_dense_words) continue;
        dsp_asm_core::push_dsp_error(
            sink, file, 0,
            fmt::format("output format '{}': {} space spans {} words (limit {})",
                        dsp_asm_core::dsp_output_format_name(format), letters[space],
                        span->words(), dsp_asm_core::max_dsp_dense_words));
        return false;
    }
    return true;
}

// The bytes of the chosen writer; none after an error in the sink.
std::optional<std::vector<std::uint8_t>> write_dsp_output(const DspImage& image,
                                                          const DspOptions& options,
                                                          std::string_view file,
                                                          DspDiagnosticSink& sink) {
    // This must come before the switch, because the bin and include writers require a span within
    // the limit and do not test it themselves.
    if (!check_dense_spans(image, options.format, file, sink)) return std::nullopt;
    switch (options.format) {
    case Format::Lod:
        return text_bytes(write_lod(image, options, sink));
    case Format::Out:
        return text_bytes(write_dsp_out(image));
    case Format::P56:
        // The p56 writer stores start and length in 24 bits without a test of its own, so a run
        // that does not fit has to be refused here.
        if (const auto start = find_p56_overflow(image)) {
            dsp_asm_core::push_dsp_error(
                sink, file, 0,
                fmt::format("output format 'p56' cannot hold the run at ${:X} (24-bit fields)",
                            *start));
            return std::nullopt;
        }
        return write_p56(image);
    case Format::Bin:
        return write_dsp_bin(image);
    case Format::Dsp:
        return dsp_asm_core::write_dsp_binary(image, options, sink);
    case Format::Cld:
        // The two COFF forms share one writer and differ only in this last flag: true for cld,
        // false for cln.
        return dsp_asm_core::write_dsp_coff(image, options, sink, true);
    case Format::Cln:
        return dsp_asm_core::write_dsp_coff(image, options, sink, false);
    case Format::C4:
        return text_bytes(write_dsp_c_header(image, options));
    case Format::C3:
        return text_bytes(write_dsp_c_header_packed(image, options));
    case Format::Asm4:
        return text_bytes(write_dsp_asm_include(image, options));
    case Format::Asm3:
        return text_bytes(write_dsp_asm_include_packed(image, options));
    }
    // Reached only by a format value outside the list, as each listed case returns.
    return std::nullopt;
}

DspFailure failure(const DspDiagnosticSink& sink, const dsp_asm_core::DspPreprocessOutput* map,
                   std::string_view file) {
    // Only the errors are taken from the sink's records; warnings are left behind when a run
    // fails.
    DspFailure result{dsp_asm_core::convert_dsp_diagnostics(sink.items()).errors};
    // `map` is null for a failure of the preprocessor, whose positions are already final; mapping
    // them again would move them to wrong lines.
    if (map != nullptr) dsp_asm_core::remap_dsp_diagnostics(*map, result.errors);
    // The notice is added after the mapping, so its position is left alone and it stands last in
    // the list.
    if (auto notice = dsp_asm_core::dsp_suppression_notice(sink, file)) {
        result.errors.push_back(std::move(*notice));
    }
    return result;
}

} // namespace

std::expected<DspOutput, DspFailure> assemble_dsp_source(std::string_view text,
                                                         std::string_view file,
                                                         const DspOptions& options,
                                                         const fs::FileSystem& file_system) {
    // One sink serves all stages. It still holds the earlier warnings at the end, and its error
    // count covers everything reported so far.
    DspDiagnosticSink sink;
    const dsp_asm_core::DspPreprocessOutput preprocessed = dsp_asm_core::preprocess_dsp(
        text, file, options.include_dirs, options.defines, sink, file_system);
    // The preprocessor's messages already name their own file and line.
    if (sink.error_count() != 0) return std::unexpected(failure(sink, nullptr, file));

    const std::vector<dsp_asm_core::DspStatement> statements =
        dsp_asm_core::parse_dsp_source(preprocessed.text, file, options.short_immediates, sink);
    // From here on, positions refer to the preprocessed text, so failures carry the map.
    if (sink.error_count() != 0) return std::unexpected(failure(sink, &preprocessed, file));

    const std::optional<DspImage> image =
        dsp_asm_core::assemble_dsp(statements, options, file, sink);
    // A missing image is the sign of failure here, rather than the error count.
    if (!image) return std::unexpected(failure(sink, &preprocessed, file));

    DspOutput output;
    // With no_emit the source is still fully assembled and its warnings returned, but the format's
    // limits are not checked and `bytes` stays empty.
    if (!options.no_emit) {
        if (!dsp_asm_core::dsp_format_keeps_data_spaces(options.format)) {
            // Words in X or Y that the format cannot hold cost a warning, not a failure: with data
            // in X alone, the message says "X memory space omitted". It is pushed before writing
            // so that it is collected with the other warnings below.
            if (const auto dropped = dropped_spaces(*image)) {
                dsp_asm_core::push_dsp_diagnostic(
                    sink, DspDiagnostic{std::string(file),
                                        fmt::format("output format '{}' only preserves program "
                                                    "(P) space; {} omitted",
                                                    dsp_asm_core::dsp_output_format_name(
                                                        options.format),
                                                    *dropped),
                                        1, true});
            }
        }
        auto bytes = write_dsp_output(*image, options, file, sink);
        if (!bytes) return std::unexpected(failure(sink, &preprocessed, file));
        output.bytes = std::move(*bytes);
    }
    output.warnings = dsp_asm_core::keep_dsp_warnings(sink.items());
    // The same order as for errors: map the warnings first, then add the notice unmapped.
    dsp_asm_core::remap_dsp_diagnostics(preprocessed, output.warnings);
    if (auto notice = dsp_asm_core::dsp_suppression_notice(sink, file)) {
        output.warnings.push_back(std::move(*notice));
    }
    return output;
}

// Runs the full assembly and keeps one side of the result. An empty vector can be a success, for
// instance with no_emit, so callers must test the expected and not the size.
std::expected<std::vector<std::uint8_t>, std::vector<DspDiagnostic>>
assemble_dsp_bytes(std::string_view text, std::string_view file, const DspOptions& options,
                   const fs::FileSystem& file_system) {
    auto result = assemble_dsp_source(text, file, options, file_system);
    if (!result) return std::unexpected(std::move(result.error().errors));
    return std::move(result->bytes);
}

} // namespace asm_tool
