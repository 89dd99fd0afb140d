#pragma once

// Parsed sources run through pass 1 and the final pass, for the tests of
// what statements execute.

#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core::execution_testing {

using testing_support::parse_source;
using testing_support::ParsedSource;
using testing_support::ParseSetup;

inline PassSettings block_execution_settings(Dialect dialect) {
    AssembleOptions options;
    options.dialect = dialect;
    options.build_date = 0;
    options.build_time = 0;
    return resolve_build_timestamp(options);
}

// Parser heuristics are reported as warnings, so that the tests see them.
inline Diagnostics block_sink() {
    CategoryLevels levels = default_category_levels();
    levels[WarningCategory::ParserHeuristic] = category_warning;
    return new_diagnostics(levels);
}

// A parsed source, its pass state and one sink per pass.
struct BlockRun {
    std::unique_ptr<ParsedSource> source;
    PassState state;
    Diagnostics pass1 = block_sink();
    Diagnostics pass2 = block_sink();
};

inline std::unique_ptr<BlockRun> block_run(std::string text, Dialect dialect = Dialect::Vasm) {
    auto run = std::make_unique<BlockRun>();
    ParseSetup setup;
    setup.dialect = dialect;
    run->source = parse_source(std::move(text), setup);
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                block_execution_settings(dialect));
    return run;
}

inline void run_block_passes(BlockRun& run) {
    run_statement_pass(run.state, false, run.pass1);
    run_statement_pass(run.state, true, run.pass2);
}

inline std::vector<std::string> block_messages(const Diagnostics& sink) {
    std::vector<std::string> messages;
    for (const Diagnostic& record : sink.records) {
        messages.push_back(record.message);
    }
    return messages;
}

// The texts queued for the message hook, in order.
inline std::vector<std::string> queued_host_texts(const PassState& state) {
    std::vector<std::string> texts;
    for (const HostOutputItem& item : state.control.host_output) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            texts.push_back(*text);
        }
    }
    return texts;
}

template <typename Decisions>
std::size_t count_decisions(const Decisions& decisions, std::uint32_t kind) {
    std::size_t count = 0;
    for (const PassDecision& decision : decisions) {
        count += decision.kind == kind ? 1 : 0;
    }
    return count;
}

} // namespace asm_core::execution_testing
