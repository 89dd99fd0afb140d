#pragma once

// One text for the result of an in-memory assembly: the output bytes in
// hex and every message (and, when asked, the listing), or the messages of
// the failure. Two ways of assembling one source agree when their texts
// are equal.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"

namespace asm_core::testing_support {

// An ELF object for `cpu` in `dialect`, with a fixed build time so that two
// assemblies of one source give the same bytes.
inline AssembleOptions object_options(m68k::CpuKind cpu, Dialect dialect) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    options.cpu = cpu;
    options.dialect = dialect;
    return options;
}

// A raw image with a fixed build time, in the default dialect or in
// `dialect`.
inline AssembleOptions raw_options() {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    return options;
}
inline AssembleOptions raw_options(Dialect dialect) {
    AssembleOptions options = raw_options();
    options.dialect = dialect;
    return options;
}

// Every message, one a line, with its line and column.
inline std::string message_text(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& record : diagnostics) {
        text += fmt::format("{}:{}: {}\n", record.line, record.col, record.message);
    }
    return text;
}

// The messages of a failed assembly, one a line, with their file, line and
// column.
inline std::string failure_text(const AssemblyFailure& failure) {
    std::string text;
    for (const Diagnostic& record : failure.diagnostics) {
        text += fmt::format("{}:{}:{}: {}\n", record.file, record.line, record.col, record.message);
    }
    return text;
}

inline std::string assembly_outcome(const std::string& source, const AssembleOptions& options,
                                    bool with_listing = false) {
    auto result = assemble_in_memory(source, "t.s", options);
    if (!result) return "failed\n" + message_text(result.error().diagnostics);
    std::string text;
    for (std::uint8_t byte : result->bytes) {
        text += fmt::format("{}{:02X}", text.empty() ? "" : " ", byte);
    }
    text += "\n" + message_text(result->diagnostics);
    if (with_listing) text += result->listing.value_or("");
    return text;
}

}  // namespace asm_core::testing_support
