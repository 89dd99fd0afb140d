#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace dsp_asm_core {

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

DspPreprocessOutput build_preprocess_output(std::vector<DspSourceLine>& lines) {
    DspPreprocessOutput output;
    std::size_t bytes = 0;
    for (const DspSourceLine& line : lines) bytes += line.text.size() + 1;
    output.text.reserve(bytes);
    output.line_map.reserve(lines.size());
    for (DspSourceLine& line : lines) {
        output.text += line.text;
        output.text += '\n';
        output.line_map.push_back(DspLineOrigin{std::move(line.file), line.line});
    }
    return output;
}

} // namespace

DspPreprocessOutput preprocess_dsp(std::string_view text, std::string_view file,
                                   std::span<const std::string> /*include_dirs*/,
                                   std::span<const DspDefine> /*defines*/,
                                   DspDiagnosticSink& /*sink*/,
                                   const fs::FileSystem& /*file_system*/) {
    const auto name = std::make_shared<const std::string>(file);
    std::vector<DspSourceLine> lines = split_dsp_lines(text, name);
    return build_preprocess_output(lines);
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
