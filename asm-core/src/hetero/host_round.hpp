#pragma once

// Assembling host text to learn what the 680x0 side knows: the frontier run
// takes a session's host text up to its end in a fresh pass state, and the
// assembly round takes a whole 680x0 text through every pass, capturing the
// definitions at each checkpoint passed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm-core/src/hetero/host_session.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/frontier_capture.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// A statement start in a round's text and the id its captures carry.
struct HostCheckpoint {
    std::uint32_t offset = 0;
    std::uint64_t id = 0;
};

struct HostRoundResult {
    std::vector<HostCapture> captures;  // in the order taken
    std::vector<Diagnostic> diagnostics;
};

// Maps the head label of every statement (nested ones too) that starts at a
// checkpoint offset to that checkpoint's id.
void collect_checkpoint_labels(std::span<const Statement> statements,
                               const std::unordered_map<std::uint32_t, std::uint64_t>& offsets,
                               NameMap<std::uint64_t>& labels);

// The label a frontier run ends the host text with: "__vz_host_frontier"
// with as many "_" appended as it takes to occur nowhere in the text.
std::string host_frontier_label(std::string_view host_text);

// The macros, marks and symbols at the end of the session's host text. With
// nothing pending these are the session's own; a run that never reaches
// the end (a block left open) also answers them. Only a spent expansion
// budget changes the session (its host diagnostics).
HostDefinitions run_host_to_frontier(HostSession& session);

// The macro names the session knew after its last execution, lower-cased.
NameSet snapshot_host_macro_names(HostSession& session);

// The macro names at the end of the host text, lower-cased; pending text
// is run to the frontier first.
NameSet collect_host_macro_names(HostSession& session);

// Assembles the text through every pass and answers the definitions taken
// at each passage of a checkpoint (a statement starting at a checkpoint
// offset, or labelled like one) with every diagnostic of the round. A round
// that fails, or whose parse reported an error, has no captures.
HostRoundResult assemble_host_round(std::string_view text, std::string_view file_name,
                                    const AssembleOptions& options, const fs::FileSystem& files,
                                    const std::vector<HostCheckpoint>& checkpoints);

} // namespace asm_core
