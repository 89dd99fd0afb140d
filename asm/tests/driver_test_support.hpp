/*
 * Lets tests run the driver on an in-memory file system, a mock environment and a scripted
 * terminal. MemoryHost keeps the parts its context is built from, so a test can write a source,
 * run a command line and read the output back. ReporterTest serves tests that call driver code
 * directly: it ties a RunReporter to such a host and captures the thread's output during each
 * test.
 */
#pragma once

// Runs of the driver over an in-memory host, with their console output
// captured.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "asm/src/driver/captured_run.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/reporter.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "host/src/mock_environment.hpp"
#include "host/src/scripted_terminal.hpp"

namespace asm_tool::test {

// context must stay the last member: its initializer uses fs, env and terminal, and members are
// initialized in declaration order.
struct MemoryHost {
    std::shared_ptr<fs::MemFs> fs;
    std::shared_ptr<host::MockEnvironment> env;
    std::shared_ptr<host::ScriptedTerminal> terminal;
    AsmContext context;

    explicit MemoryHost(host::ScriptedTerminalSetup setup = {},
                        host::MockEnvironmentState state = {})
        : fs(std::make_shared<fs::MemFs>(fs::new_mem_fs())),
          env(std::make_shared<host::MockEnvironment>(std::move(state))),
          terminal(std::make_shared<host::ScriptedTerminal>(std::move(setup))),
          context(host_context_from_parts(fs, env, terminal)) {}

    void write(std::string_view path, std::string_view text) const {
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        (void)fs->write_file(path, bytes);
    }

    // A failed read gives "<missing>", so a comparison shows the lack of a file in its failure
    // text.
    std::string read(std::string_view path) const {
        auto text = fs->read_file(path);
        if (!text) return "<missing>";
        return std::string(text->begin(), text->end());
    }

    CapturedRun run(std::initializer_list<std::string_view> words) const {
        std::vector<std::string> args{"re-rov"};
        for (std::string_view word : words) args.emplace_back(word);
        return run_captured(std::move(args), context);
    }
};

// A reporter over a memory host, with the thread's output captured.
struct ReporterTest : ::testing::Test {
    MemoryHost host;
    RunReporter reporter;

    void SetUp() override {
        reporter.fs = host.context.fs;
        begin_output_capture();
    }
    // Ends the capture even after a failed test; otherwise the next test on this thread would
    // start captured.
    void TearDown() override { (void)take_captured_output(); }

    void machine_mode() {
        reporter.json = true;
        reporter.report.emplace();
    }
};

}  // namespace asm_tool::test
