/*
 * Expands source text or ready-made lines into one text for the parser and keeps a map from each
 * line of it back to its file and line. The public entry points differ in how they build the
 * source lines, where the predefined symbols come from and which file system is used; all of them
 * end in run_dsp_preprocessor. A fresh state is filled there, processed and then emptied into the
 * result. Diagnostics made later against the expanded text are brought back to the source through
 * the map.
 */
#include "dsp-asm-core/src/dsp_preprocess.hpp"

#include "dsp-asm-core/src/dsp_preprocess_labels.hpp"
#include "dsp-asm-core/src/dsp_preprocess_loop.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"
#include "dsp-asm-core/src/dsp_preprocess_symbols.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace dsp_asm_core {

// Numbers lines from 1 and drops the carriage returns at their ends. A final newline leaves an
// empty last line, so a, newline, b, newline gives three lines, and an empty text gives one. The
// lines share the file name through the pointer.
std::vector<DspSourceLine> split_dsp_lines(std::string_view text,
                                           const std::shared_ptr<const std::string>& file) {
    std::vector<DspSourceLine> lines;
    std::uint32_t number = 0;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view piece = text.substr(0, end);
        while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        lines.push_back(DspSourceLine{std::string(piece), file, ++number});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

namespace {

// Takes the state apart: file names and import lines are moved out, so the state must not be used
// afterwards. Entry n - 1 of the map belongs to line n of the text, which holds only while each
// output line adds exactly one newline and one entry.
DspPreprocessOutput build_preprocess_output(DspPreprocessor& state) {
    DspPreprocessOutput output;
    std::size_t bytes = 0;
    for (const DspSourceLine& line : state.output) bytes += line.text.size() + 1;
    output.text.reserve(bytes);
    output.line_map.reserve(state.output.size());
    for (DspSourceLine& line : state.output) {
        output.text += line.text;
        output.text += '\n';
        output.line_map.push_back(DspLineOrigin{std::move(line.file), line.line});
    }
    output.import_lines = std::move(state.import_lines);
    return output;
}

DspPreprocessOutput run_dsp_preprocessor(std::span<const DspSourceLine> lines,
                                         std::string_view file,
                                         std::span<const std::string> include_dirs,
                                         const DspPredefined& predefined,
                                         DspDiagnosticSink& sink,
                                         const fs::FileSystem& file_system) {
    DspPreprocessor state(include_dirs, sink, file_system);
    seed_dsp_symbols(state, predefined);
    // The root file opens the include stack before any line is processed.
    state.include_stack.emplace_back(file);
    // When the lines are not accepted by the charge, none is processed, and the result is built
    // from whatever output the state holds.
    if (!lines.empty() && charge_dsp_lines(state, lines)) process_dsp_lines(state, lines);
    // Runs on the finished output, after processing, and before the text is joined from it.
    rename_repeated_dsp_labels(state.output);
    return build_preprocess_output(state);
}

} // namespace

DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> include_dirs,
                                   const DspPredefined& predefined, DspDiagnosticSink& sink,
                                   const fs::FileSystem& file_system) {
    const auto name = std::make_shared<const std::string>(file);
    const std::vector<DspSourceLine> lines = split_dsp_lines(text, name);
    return run_dsp_preprocessor(lines, file, include_dirs, predefined, sink, file_system);
}

// Differs from the host symbol form below only in the origin given to the symbols.
DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> include_dirs,
                                   std::span<const DspDefine> defines, DspDiagnosticSink& sink,
                                   const fs::FileSystem& file_system) {
    return preprocess_dsp(text, file, include_dirs,
                          DspPredefined{DefineOrigin::CommandLine, defines}, sink, file_system);
}

DspPreprocessOutput preprocess_dsp_with_host_symbols(std::string_view text,
                                                     std::string_view file,
                                                     std::span<const std::string> include_dirs,
                                                     std::span<const DspDefine> host_symbols,
                                                     DspDiagnosticSink& sink,
                                                     const fs::FileSystem& file_system) {
    return preprocess_dsp(text, file, include_dirs, DspPredefined{DefineOrigin::Host, host_symbols},
                          sink, file_system);
}

// File lookups go to a new, empty in-memory file system, so the include directories lead to
// nothing on disk.
DspPreprocessOutput preprocess_dsp_without_files(std::string_view text, std::string_view file,
                                                 std::span<const std::string> include_dirs,
                                                 const DspPredefined& predefined,
                                                 DspDiagnosticSink& sink) {
    const fs::MemFs empty = fs::new_mem_fs();
    return preprocess_dsp(text, file, include_dirs, predefined, sink, empty);
}

// Each line keeps the file and number it came with, which is what the map will show; the file
// argument only names the root of the include stack.
DspPreprocessOutput preprocess_dsp_lines(std::vector<DspInputLine> lines, std::string_view file,
                                         std::span<const std::string> include_dirs,
                                         std::span<const DspDefine> host_symbols,
                                         DspDiagnosticSink& sink,
                                         const fs::FileSystem& file_system) {
    std::vector<DspSourceLine> source;
    source.reserve(lines.size());
    std::shared_ptr<const std::string> current;
    for (DspInputLine& line : lines) {
        // Consecutive lines of one file share one name.
        if (!current || *current != line.file) {
            // Only the line before is compared, so files A, A, B, A make three names. The name may
            // be moved away because it is not read again.
            current = std::make_shared<const std::string>(std::move(line.file));
        }
        source.push_back(DspSourceLine{std::move(line.text), current, line.line});
    }
    return run_dsp_preprocessor(source, file, include_dirs,
                                DspPredefined{DefineOrigin::Host, host_symbols}, sink, file_system);
}

bool is_import_line(const DspPreprocessOutput& output, std::uint32_t line) {
    return output.import_lines.contains(line);
}

void remap_dsp_diagnostics(const DspPreprocessOutput& output,
                           std::span<DspDiagnostic> diagnostics) {
    for (DspDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.line == 0 || diagnostic.line > output.line_map.size()) continue;
        const DspLineOrigin& origin = output.line_map[diagnostic.line - 1];
        diagnostic.file = origin.file ? *origin.file : std::string();
        diagnostic.line = origin.line;
    }
}

} // namespace dsp_asm_core
