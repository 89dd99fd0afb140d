// The process entry of re-rov.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef RE_ROV_MIMALLOC
#include <mimalloc.h>
#endif

#include "asm/src/driver/host_context.hpp"
#include "asm/src/driver/run.hpp"

namespace {

constexpr int kFaultExitCode = 101;

// A fault that escapes the driver, on any thread, ends the process with its
// own exit code after one line on standard error.
[[noreturn]] void end_on_fault() {
    std::string line = "re-rov: internal: unexpected fault";
    if (const std::exception_ptr fault = std::current_exception()) {
        try {
            std::rethrow_exception(fault);
        } catch (const std::exception& error) {
            line.append(": ").append(error.what());
        } catch (...) {
        }
    }
    line.push_back('\n');
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(kFaultExitCode);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef RE_ROV_MIMALLOC
    // A large source holds hundreds of megabytes of small records: 2 MiB
    // pages cut the page faults and address translation misses they cost.
    // Where the system has no such pages the allocator falls back quietly.
    mi_option_enable(mi_option_large_os_pages);
#endif
    // A closed reader is reported as a failed write, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(end_on_fault);

    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

    try {
        const asm_tool::AsmContext context = asm_tool::new_host_context();
        return asm_tool::run(std::move(args), context);
    } catch (...) {
        end_on_fault();
    }
}
