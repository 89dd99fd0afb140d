#pragma once

// The line syntax of mixed sources: 680x0 text in which DSP56000 code stands
// between a block opener line (".56001", "cpu dsp56k", "pushcpu dsp", the
// older "dsp") and a CPU-switch line that hands back to the 680x0 side.
// Every recogniser is a pure function of its text and the known 680x0 macro
// names; none reports anything, and an opener's option error travels in the
// result for the caller to report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "asm-core/src/util/name_hash.hpp"
#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace asm_tool {

// One line of a source: its text without terminator, file and line number.
using SourceLine = dsp_asm_core::DspInputLine;

// Lower-cased 680x0 macro names; a keyword that is one of them is a call.
using MacroNameSet = asm_core::NameSet;

// How a DSP block's 24-bit words become 680x0 data.
enum class DspWordLayout : std::uint8_t {
    Packed = 0,     // three dc.b bytes per word
    Unpacked = 1,   // one dc.l per word
    Bootstrap = 2,  // a dc.w count and start address, then as Unpacked
};

struct DspBlockOptions {
    std::optional<std::string> org;           // lower-cased, possibly empty
    std::optional<std::string> option_error;  // the first unknown option
    bool even = true;
    DspWordLayout layout = DspWordLayout::Unpacked;

    friend bool operator==(const DspBlockOptions&, const DspBlockOptions&) = default;
};

struct DspOpener {
    std::optional<std::string> label;
    DspBlockOptions options;
    bool push_cpu = false;
    bool deprecated_dsp = false;  // the older "dsp" form
    bool bare_cpu_name = false;   // "56001" or ".56001"

    friend bool operator==(const DspOpener&, const DspOpener&) = default;
};

// The deprecated "enddsp" closer, which names no 680x0 CPU.
struct EndDsp {
    friend bool operator==(const EndDsp&, const EndDsp&) = default;
};

// A closer word: the 680x0 directive it stands for (".68000", "popcpu",
// "cpu 68030"), or EndDsp.
struct CpuSwitch {
    std::variant<std::string, EndDsp> target;
    bool deprecated = false;  // true exactly for EndDsp

    friend bool operator==(const CpuSwitch&, const CpuSwitch&) = default;
};

struct CpuSwitchLine {
    std::optional<std::string> label;
    CpuSwitch cpu_switch;
    bool deprecated = false;

    friend bool operator==(const CpuSwitchLine&, const CpuSwitchLine&) = default;
};

// One 68k macro definition being collected from a mixed source.
struct MacroCapture {
    std::string name;
    std::string text;         // the normalised definition so far
    std::uint64_t depth = 0;  // open braces of a brace-form body
    bool expect_brace = false;
    bool brace_mode = false;
    bool finished = false;
};

// What a collected segment of a mixed source holds: a DSP block (its whole
// opener line), a line that parsed as an opener but whose keyword turned
// out to be a 68k macro (the line), or a complete 68k macro definition.
struct DspBlockOpenerText {
    std::string text;
};
struct RoutedToHostLine {
    std::string text;
};
using MixedBlockKind = std::variant<DspBlockOpenerText, RoutedToHostLine, MacroCapture>;

// One segment of a mixed source, from the mixed pass to its layout fixpoint.
// Segments other than DSP blocks have no org, even false and Unpacked.
struct MixedBlock {
    std::vector<SourceLine> lines;  // the DSP body lines; empty for the others
    std::string file;               // of the opener, macro header or routed line
    std::optional<std::string> org;
    MixedBlockKind kind;
    std::uint64_t placeholder_offset = 0;  // of its placeholder in the merged text
    std::uint64_t line = 0;
    bool even = false;
    DspWordLayout layout = DspWordLayout::Unpacked;
};

// The line that stands for each segment in the merged 680x0 text: it
// reserves nothing, so the merged text assembles unchanged.
inline constexpr std::string_view mixed_block_placeholder = " ds.b 0\n";

// The lines of a text, each ended by LF or CRLF, without their terminators:
// a last piece without terminator counts, an empty piece after the last
// terminator does not.
std::vector<std::string_view> mixed_text_lines(std::string_view text);

// A "*" or "//" line, after its leading white space.
bool is_mixed_comment_line(std::string_view line);

// The text before the first ';' outside quotes.
std::string_view strip_line_comment(std::string_view text);

// The code of a line, comment and surrounding white space removed; none
// for a "*" or "//" comment line or a line without code.
std::optional<std::string_view> mixed_code_part(std::string_view line);

// The first word (ended by white space or ',') and the rest without its
// leading white space and commas; none for a blank text.
std::optional<std::pair<std::string_view, std::string_view>> split_first_word(
    std::string_view text);

bool is_mixed_identifier(std::string_view text);

// "endm" or "endmacro" (any case, leading dots ignored) as the first or the
// second word.
bool is_endm_line(std::string_view line);

// A 680x0 mnemonic or directive, compared without its size suffix and case.
bool is_68k_keyword(std::string_view word);

DspBlockOptions parse_dsp_block_options(std::string_view text);

std::optional<DspOpener> parse_dsp_opener_line(std::string_view line,
                                               const MacroNameSet& macro_names);

// The closer a word stands for, given the rest of its line.
std::optional<CpuSwitch> classify_mixed_line(std::string_view word, std::string_view rest);

std::optional<CpuSwitchLine> split_cpu_switch_line(std::string_view line);

// The first opener among the lines of a text; ENDM lines are skipped.
std::optional<DspOpener> find_dsp_opener_line(std::string_view text,
                                              const MacroNameSet& macro_names);

// Whether some line of the text, ENDM lines aside, switches the CPU.
bool has_cpu_switch_line(std::string_view text);

}  // namespace asm_tool
