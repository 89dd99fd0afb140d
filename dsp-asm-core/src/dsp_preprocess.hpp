#pragma once

// The DSP56000 preprocessor's entry: conditionals, macros and dup blocks,
// include files, text defines, set symbols and struct imports turn one
// source (or the DSP lines of a mixed source) into the flat text the parser
// reads, with a map from each of its lines back to the file and line it came
// from.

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

// Where predefined symbols come from decides what they seed: command-line
// symbols are values and text defines; host symbols are values that the
// source's first equ of the name may still override.
enum class DefineOrigin : std::uint8_t {
    CommandLine = 0,
    Host = 1,
};

struct DspPredefined {
    DefineOrigin origin = DefineOrigin::CommandLine;
    std::span<const DspDefine> symbols;
};

// One line handed in by the caller, with its own origin.
struct DspInputLine {
    std::string text;
    std::string file;
    std::uint32_t line = 0;
};

// Splits a text at every LF (the piece after the last one counts, even when
// empty) and drops the carriage returns that end each piece.
std::vector<DspSourceLine> split_dsp_lines(std::string_view text,
                                           const std::shared_ptr<const std::string>& file);

// Preprocesses one source. Include files are read through `file_system`;
// every problem is an error in the sink, and the output is complete anyway.
DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> include_dirs,
                                   const DspPredefined& predefined, DspDiagnosticSink& sink,
                                   const fs::FileSystem& file_system);

// The same with command-line symbols, and with the host symbols of a mixed
// source.
DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> include_dirs,
                                   std::span<const DspDefine> defines, DspDiagnosticSink& sink,
                                   const fs::FileSystem& file_system);
DspPreprocessOutput preprocess_dsp_with_host_symbols(std::string_view text,
                                                     std::string_view file,
                                                     std::span<const std::string> include_dirs,
                                                     std::span<const DspDefine> host_symbols,
                                                     DspDiagnosticSink& sink,
                                                     const fs::FileSystem& file_system);

// The same over a new empty in-memory file system: no include file is found.
DspPreprocessOutput preprocess_dsp_without_files(std::string_view text, std::string_view file,
                                                 std::span<const std::string> include_dirs,
                                                 const DspPredefined& predefined,
                                                 DspDiagnosticSink& sink);

// Preprocesses lines that already carry their origins (the DSP blocks of a
// mixed source) with the host's symbols. `file` is only the first entry of
// the open-file chain that circular includes are checked against.
DspPreprocessOutput preprocess_dsp_lines(std::vector<DspInputLine> lines, std::string_view file,
                                         std::span<const std::string> include_dirs,
                                         std::span<const DspDefine> host_symbols,
                                         DspDiagnosticSink& sink,
                                         const fs::FileSystem& file_system);

// Whether a struct import generated this line of the output.
bool is_import_line(const DspPreprocessOutput& output, std::uint32_t line);

// Moves each diagnostic that counts lines of the output text to the file and
// line its line came from; line 0 and lines past the map stay as they are.
void remap_dsp_diagnostics(const DspPreprocessOutput& output,
                           std::span<DspDiagnostic> diagnostics);

} // namespace dsp_asm_core
