#pragma once

// The host context of a run: the file system, environment, terminal and
// clock that every part of the program borrows. Built once and never
// changed; copies share the four handles.

#include <cstdint>
#include <memory>
#include <string>

#include "fs/src/traits.hpp"
#include "host/src/dos_clock.hpp"
#include "host/src/environment.hpp"
#include "host/src/terminal.hpp"

namespace asm_tool {

struct AsmContext {
    std::shared_ptr<fs::FileSystem> fs;
    std::shared_ptr<host::Environment> env;
    std::shared_ptr<host::Terminal> terminal;
    host::DosClockHandle clock;
};

// "AsmContext { .. }"
std::string debug_string(const AsmContext& context);

// The real host: RealFs, HostEnvironment, HostTerminal and the host clock.
AsmContext new_host_context();
AsmContext host_context();  // the same

// The given handles with the host clock.
AsmContext host_context_from_parts(std::shared_ptr<fs::FileSystem> fs,
                                   std::shared_ptr<host::Environment> env,
                                   std::shared_ptr<host::Terminal> terminal);

// An empty Posix MemFs, the default MockEnvironment, a ScriptedTerminal in
// its initial state (not interactive, no colour) and the host clock.
AsmContext new_memory_host_context();

// How heritage translation treats the invocation, from VO_VAD_EVAVOZ.
enum class CompatMode : std::uint8_t {
    Auto = 0,    // unset, or not valid text
    Off = 1,     // exactly "0"
    Forced = 2,  // any other value, the empty text included
};

inline constexpr std::string_view compat_mode_variable = "VO_VAD_EVAVOZ";

CompatMode read_compat_mode(const host::Environment& env);

}  // namespace asm_tool
