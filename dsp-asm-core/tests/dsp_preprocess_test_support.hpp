/*
 * Gives the preprocessor tests one call from source text to comparable strings. A test fills a
 * MemFs with put_file and hands it to preprocess_text, which runs preprocess_dsp with a fresh
 * diagnostic sink and passes the result to describe_run. That function splits the text and formats
 * origins and messages, and keeps the raw output for tests that need it.
 */
#pragma once

// Runs of the DSP56000 preprocessor over an in-memory file system, with the
// output lines, their origins and the messages in readable forms.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_preprocess.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace dsp_asm_core::preprocess_testing {

// The entries of lines and origins belong together by index: origins[i] tells where lines[i] came
// from.
struct PreprocessRun {
    DspPreprocessOutput output;
    std::vector<std::string> lines;     // the output text cut at its line feeds
    std::vector<std::string> origins;   // "file:line" of each output line
    std::vector<std::string> messages;  // "file:line: message"
};

inline PreprocessRun describe_run(DspPreprocessOutput output, const DspDiagnosticSink& sink) {
    PreprocessRun run;
    // This view points into output, so output may be moved into the result just at the end, after
    // the loops over the text and line_map.
    std::string_view text = output.text;
    // A line feed ends a line and does not start another, so "a\n\n" gives "a" and "". Text after
    // the last line feed would still become a line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        run.lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    for (const DspLineOrigin& origin : output.line_map) {
        // An origin without a file is shown with an empty name, as in ":3".
        run.origins.push_back((origin.file ? *origin.file : std::string()) + ":" +
                              std::to_string(origin.line));
    }
    for (const DspDiagnostic& d : sink.items()) {
        run.messages.push_back(d.file + ":" + std::to_string(d.line) + ": " + d.message);
    }
    run.output = std::move(output);
    return run;
}

// Writes a file, creating its directories.
inline void put_file(const fs::MemFs& files, std::string_view path, std::string_view text) {
    const std::size_t slash = path.rfind('/');
    // A bare name has no directory to create, and for a name directly under the root the part
    // before the slash would be empty.
    if (slash != std::string_view::npos && slash != 0) {
        (void)files.create_dir_all(path.substr(0, slash));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    (void)files.write_file(path, std::span<const std::uint8_t>(bytes, text.size()));
}

inline PreprocessRun preprocess_text(std::string_view source, const fs::MemFs& files,
                                     std::string_view file = "m.asm",
                                     DspPredefined predefined = {},
                                     std::vector<std::string> include_dirs = {}) {
    // The sink lives just for this run, so messages of earlier runs cannot mix in; describe_run
    // copies them into strings before it goes away.
    DspDiagnosticSink sink;
    DspPreprocessOutput output =
        preprocess_dsp(source, file, include_dirs, predefined, sink, files);
    return describe_run(std::move(output), sink);
}

// Runs with an empty file system, for sources that need no include file.
inline PreprocessRun preprocess_text(std::string_view source) {
    const fs::MemFs files = fs::new_mem_fs();
    return preprocess_text(source, files);
}

using Lines = std::vector<std::string>;

} // namespace dsp_asm_core::preprocess_testing
