/*
 * Builds the bundle of file system, environment, terminal and clock that a run works with, either
 * from the real host, from given handles or in memory. All the builders take the host clock, so
 * even an in-memory context does not have a fixed time.
 */
#include "asm/src/driver/host_context.hpp"

#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/real_fs.hpp"
#include "host/src/host_environment.hpp"
#include "host/src/host_terminal.hpp"
#include "host/src/mock_environment.hpp"
#include "host/src/scripted_terminal.hpp"

namespace asm_tool {

std::string debug_string(const AsmContext&) { return "AsmContext { .. }"; }

AsmContext new_host_context() {
    return AsmContext{fs::new_shared_real_fs(), std::make_shared<host::HostEnvironment>(),
                      std::make_shared<host::HostTerminal>(), host::host_dos_clock()};
}

AsmContext host_context() { return new_host_context(); }

AsmContext host_context_from_parts(std::shared_ptr<fs::FileSystem> fs,
                                   std::shared_ptr<host::Environment> env,
                                   std::shared_ptr<host::Terminal> terminal) {
    // The handles arrive by value and are moved on, so the context takes over the caller's share
    // instead of adding another.
    return AsmContext{std::move(fs), std::move(env), std::move(terminal), host::host_dos_clock()};
}

AsmContext new_memory_host_context() {
    return AsmContext{std::make_shared<fs::MemFs>(fs::new_mem_fs()), host::new_mock_environment(),
                      std::make_shared<host::ScriptedTerminal>(), host::host_dos_clock()};
}

CompatMode read_compat_mode(const host::Environment& env) {
    auto value = env.var(compat_mode_variable);
    if (!value) return CompatMode::Auto;
    // The whole text is compared, so "00" counts as forced.
    return *value == "0" ? CompatMode::Off : CompatMode::Forced;
}

}  // namespace asm_tool
