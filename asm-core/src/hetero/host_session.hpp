#pragma once

// The host-frontier session of mixed 680x0 + DSP56000 assembly. While the
// mixed pass walks a source it feeds the 680x0 lines here; the session
// executes them with first-pass semantics in a live pass state (no object,
// no relaxation, no final pass) and keeps a replayable host text in which
// every host conditional of the source is a constant one (" if 0" or
// " if 1"), with the number of such conditionals still open. Frontier runs
// and assembly rounds (host_round.hpp) assemble that text again.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

struct HostSession {
    // The live host state; replaced as a whole when a conditional line
    // rebuilds it from the host text.
    PassState pass_state;
    // Host lines fed but not yet executed, each followed by a line feed.
    std::string pending_text;
    // Every host line fed, each followed by a line feed, with the constant
    // conditional texts between them.
    std::string host_text;
    // Fatal host diagnostics; one marks the session as failed.
    std::vector<Diagnostic> host_diagnostics;
    // Constant conditionals opened in host_text and not yet closed.
    std::uint64_t open_conditionals = 0;
    ParseOptions parse_options;
    // The flag given with the first line of the current pending text.
    bool pending_in_conditional = false;

    // What a fresh host pass state is built from again.
    const fs::FileSystem* files = nullptr;
    AssembleOptions options;
    // The texts registered in pass_state and the statements parsed from
    // them: the state refers to both while it lives.
    std::deque<ParsedStatements> executed;
};

// Kinds of a host line head.
inline constexpr std::uint8_t host_head_else = 0;
inline constexpr std::uint8_t host_head_elseif = 1;
inline constexpr std::uint8_t host_head_endif = 2;
inline constexpr std::uint8_t host_head_none = 255;

struct HostLineHead {
    std::uint8_t kind = host_head_none;
    // The line from the end of the head word on, unchanged; empty for none.
    std::string rest;
};

// Answers of execute_host_text.
inline constexpr std::uint8_t host_condition_false = 0;
inline constexpr std::uint8_t host_condition_true = 1;
inline constexpr std::uint8_t host_not_conditional = 2;

// A host pass state ready for first-pass execution of fed text: nothing
// parsed yet, the predefined symbols defined, notifications silenced.
PassState fresh_host_pass_state(const fs::FileSystem& files, std::string_view file_name,
                                const AssembleOptions& options);

// A session over the options' dialect with its predefined symbols (__G2 in
// Devpac and Brainstorm, then the options' definitions) and nothing fed.
HostSession open_host_session(const fs::FileSystem& files, std::string_view file_name,
                              const AssembleOptions& options);

// Appends a line to the host text and to the pending text; once the pending
// text parses as complete (no block left open) it is executed. A line with
// a syntax error is kept in the text but not executed. Does nothing once
// the session has failed.
void feed_host_text(HostSession& session, std::string_view text, bool in_conditional);
void feed_host_text(HostSession& session, std::string_view text);

// Evaluates a line that may open a conditional, inside the current arm
// (`active` when every enclosing arm is assembled): 0 false, 1 true, 2 not
// a conditional (nothing changes). Opens one constant conditional in the
// host text.
std::uint8_t execute_host_text(HostSession& session, std::string_view line, bool active);

// Whether a statement evaluates as a true conditional; the host text and
// the open count are left as they were.
bool probe_host_statement(HostSession& session, std::string_view statement);

// Ends the current arm of the innermost constant conditional and opens the
// next, assembled when `take` is set; nothing when none is open.
void flip_host_conditional(HostSession& session, bool take);

// Closes the innermost constant conditional; answers the count left open
// (0, appending nothing, when none was open).
std::uint64_t close_host_conditional(HostSession& session);

// The ELSE / ELSEIF / ENDIF head of a line after its labels. With `feed`,
// the labels before the head word are fed to the session (as "name: ").
HostLineHead parse_host_line(HostSession& session, std::string_view line, bool feed);

} // namespace asm_core
