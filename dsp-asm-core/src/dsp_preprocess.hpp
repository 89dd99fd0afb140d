#pragma once

// The DSP56000 preprocessor's entry: the flat text the parser reads, with a
// map from each of its lines back to the file and line it came from. Lines
// pass through unchanged for now; directives are not yet interpreted.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace fs {
class FileSystem;
}

namespace dsp_asm_core {

// One line in process: without its line feed and trailing carriage returns.
struct DspSourceLine {
    std::string text;
    std::shared_ptr<const std::string> file;
    std::uint32_t line = 0;  // 1-based, within `file`
};

struct DspLineOrigin {
    std::shared_ptr<const std::string> file;
    std::uint32_t line = 0;
};

struct DspPreprocessOutput {
    std::string text;                     // every line followed by one LF
    std::vector<DspLineOrigin> line_map;  // entry i is line i + 1 of `text`
    std::unordered_set<std::uint32_t> import_lines;  // lines a struct import generated
};

// Splits a text at every LF (the piece after the last one counts, even when
// empty) and drops the carriage returns that end each piece.
std::vector<DspSourceLine> split_dsp_lines(std::string_view text,
                                           const std::shared_ptr<const std::string>& file);

// Preprocesses one source. Include files are read through `file_system`;
// every problem is an error in the sink, and the output is complete anyway.
DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> include_dirs,
                                   std::span<const DspDefine> defines, DspDiagnosticSink& sink,
                                   const fs::FileSystem& file_system);

// Whether a struct import generated this line of the output.
bool is_import_line(const DspPreprocessOutput& output, std::uint32_t line);

// Moves each diagnostic that counts lines of the output text to the file and
// line its line came from; line 0 and lines past the map stay as they are.
void remap_dsp_diagnostics(const DspPreprocessOutput& output,
                           std::span<DspDiagnostic> diagnostics);

} // namespace dsp_asm_core
