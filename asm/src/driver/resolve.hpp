#pragma once

// The small resolutions of a run: how it talks to the user, which CPU and
// FPU it serves, what it produces, and which inputs are sources.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/fpu_kind.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/host_context.hpp"
#include "asm/src/driver/output_kind.hpp"
#include "asm/src/driver/ui_settings.hpp"

namespace asm_tool {

// The quiet modes of the console: --json, --quiet, and the dependency forms
// printed on standard output. No colour, tables, progress or banner then.
// (The report itself exists only with --json.)
bool is_quiet_console(const Cli& cli);

UiSettings compute_ui_settings(const Cli& cli, bool is_terminal, bool no_colour);

// Whether the environment asks for no colour under --color=auto: NO_COLOR
// set to anything, or TERM=dumb (a terminal that draws no escapes).
bool environment_refuses_colour(const host::Environment& env);

// The same with the terminal facts taken from the process's standard error
// and environment, from a lookup of environment variables, or from a
// context's terminal and environment.
UiSettings ui_settings_for_host(const Cli& cli);
UiSettings ui_settings_with_env(const Cli& cli, bool is_terminal,
                                const std::function<bool(std::string_view name)>& is_set);
UiSettings ui_settings_with_context(const Cli& cli, const AsmContext& context);
// The settings with the colour field replaced by whether a banner is due.
UiSettings colour_or_banner(UiSettings settings);
// Whether tables are shown on the process's console.
bool tables_for_host(const Cli& cli);

// --cpu, else -m, else the DSP56001 when an input has a DSP extension.
std::optional<CpuChoice> resolve_cpu_choice(const Cli& cli);
bool is_dsp_run(const Cli& cli);

// The CPU of cycle tables and the linked summary.
m68k::CpuKind cpu_kind_for_run(const Cli& cli, asm_core::Dialect dialect);
// The CPUs of --listing-cpus in the order given; the DSP56001 costs as the 68000.
std::vector<m68k::CpuKind> listing_cpu_kinds(const Cli& cli);

DspOutputFormat resolve_dsp_output_format(const Cli& cli);

// The FPU of the run: the integrated one of a 68040 or 68060 (a named FPU is
// then reported as ignored on standard error), else the one named, else the
// dialect's.
asm_core::FpuKind resolve_fpu_choice(const Cli& cli, asm_core::Dialect dialect);

struct InputPartition {
    std::vector<std::string_view> sources;
    std::vector<std::string_view> objects;
};

// Sources by extension (s, i, q, asm, mac in any case); everything else is
// an object input. Both keep command-line order.
InputPartition partition_inputs(std::span<const std::string> inputs);

// A message when the kind cannot take object inputs but some are given.
std::optional<std::string> check_inputs_for_kind(OutputKind kind,
                                                 std::span<const std::string_view> objects);

OutputKind resolve_output_kind(const Cli& cli);
// The same rule under a second name, for callers that hold the alternate
// entry; and a copy of the --listing path (":stdout:" when bare).
OutputKind resolve_output_kind_alt(const Cli& cli);
std::optional<std::string> listing_path_copy(const Cli& cli);

// "raw", "object" or "executable" for a 680x0 run; "raw" or "dsp" for a
// DSP56000 run.
std::string_view run_kind_label(const Cli& cli, bool dsp_run);

}  // namespace asm_tool
