#pragma once

// The state of one run of the DSP56000 preprocessor, shared by the line loop
// and every directive handler. Nothing survives a run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace fs {
class FileSystem;
}

namespace dsp_asm_core {

// Include files, macro expansions and dup repetitions nest this deep together.
inline constexpr unsigned max_dsp_nesting = 64;
inline constexpr std::uint64_t max_dsp_dup_count = 65536;
// Lines all runs of one preprocessing may process together: nested dups
// would otherwise multiply into billions of lines, and the language server
// preprocesses on every change.
inline constexpr std::uint64_t max_dsp_processed_lines = 1048576;

struct DspNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

// Tables keyed by the exact text of a name, looked up without a key copy.
template <typename Value>
using DspNameMap = std::unordered_map<std::string, Value, DspNameHash, std::equal_to<>>;
using DspNameSet = std::unordered_set<std::string, DspNameHash, std::equal_to<>>;

struct DspMacroParam {
    std::string name;
    std::optional<std::string> default_text;  // from a `name=default` piece
};

struct DspMacro {
    std::vector<DspMacroParam> params;
    std::vector<DspSourceLine> body;  // each line keeps its own origin
};

struct DspPreprocessor {
    DspPreprocessor(std::span<const std::string> include_dirs, DspDiagnosticSink& sink,
                    const fs::FileSystem& file_system) noexcept
        : include_dirs(include_dirs), sink(&sink), file_system(&file_system) {}

    std::vector<DspSourceLine> output;
    std::vector<std::string> macro_call_stack;  // innermost last
    std::vector<std::string> include_stack;     // the main file name, then resolved paths
    DspNameMap<DspMacro> macros;
    DspNameMap<std::int64_t> values;
    DspNameMap<std::string> text_defines;
    DspNameSet host_pending;
    DspNameSet set_names;
    std::unordered_set<std::uint32_t> import_lines;
    // Where each include name was found (or not) from each including file:
    // the files do not change during a run, and a DUP or macro may ask for
    // the same name thousands of times, each search walking directories.
    std::unordered_map<std::string, std::optional<std::string>> include_lookups;

    std::span<const std::string> include_dirs;
    DspDiagnosticSink* sink;
    const fs::FileSystem* file_system;

    unsigned nesting_depth = 0;
    std::uint32_t expansion_counter = 0;  // wraps
    std::uint64_t lines_charged = 0;
    bool expansion_refused = false;  // once set, no further run starts

    void error(const DspSourceLine& at, std::string message) {
        push_dsp_error(*sink, at.file ? std::string_view(*at.file) : std::string_view(),
                       at.line, std::move(message));
    }
    std::uint32_t next_expansion_number() noexcept { return expansion_counter++; }
};

} // namespace dsp_asm_core
