/*
 * Records the macros and symbols visible at chosen statements while a pass runs. The capture in
 * the pass state works in one of two modes: with a frontier label it captures once in pass 1 and
 * passes over what follows, and without one it captures at each checkpoint met in the final pass.
 * Marks gathered between captures travel with the next capture taken.
 */
#include "asm-core/src/passes/frontier_capture.hpp"

#include <utility>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

namespace {

// Compares addresses, not characters: checkpoint offsets mean something only within that one
// buffer, so an equal copy elsewhere must not match.
bool is_watched_text(std::string_view current, std::string_view watched) noexcept {
    return current.data() == watched.data() && current.size() == watched.size();
}

void take_capture(PassState& state, std::uint64_t id) {
    FrontierCapture& capture = *state.captures.frontier_capture;
    HostDefinitions definitions = snapshot_frontier_definitions(state);
    // Taking the marks leaves an empty list, so each capture holds only the marks made since the
    // one before.
    definitions.marks = std::exchange(capture.marks, {});
    capture.captures.push_back({id, std::move(definitions)});
}

// The checkpoint id a statement stands at, by offset in the watched text
// or by label.
std::optional<std::uint64_t> checkpoint_of(const PassState& state, const Statement& statement) {
    const FrontierCapture& capture = *state.captures.frontier_capture;
    // A statement with an empty range is not matched by offset, only by its label.
    if (statement.start < statement.end &&
        is_watched_text(state.progress.current_text, capture.watched_text)) {
        auto at = capture.checkpoint_offsets.find(statement.start);
        if (at != capture.checkpoint_offsets.end()) {
            return at->second;
        }
    }
    if (statement.head().present()) {
        auto named = capture.checkpoint_labels.find(statement.head().text);
        if (named != capture.checkpoint_labels.end()) {
            return named->second;
        }
    }
    return std::nullopt;
}

} // namespace

HostSymbolValues visible_symbol_names(const PassState& state) {
    const SymbolTable& table = state.model.symbols;
    std::string prefix = join_scope_name(state.model.global_scope, "");
    HostSymbolValues names;
    names.reserve(table.symbols.size());
    for (const auto& [name, symbol] : table.symbols) {
        if (symbol.register_alias || symbol.register_list) {
            continue;
        }
        // A symbol's own name wins over the scope-stripped form of another
        // name, whichever the walk meets first.
        names.insert_or_assign(std::string(name), symbol.value);
        // The strict comparison keeps a name equal to the prefix from adding an empty name.
        if (name.size() > prefix.size() && name.starts_with(prefix)) {
            names.try_emplace(std::string(name.substr(prefix.size())), symbol.value);
        }
    }
    return names;
}

HostDefinitions snapshot_frontier_definitions(const PassState& state) {
    return {copy_macro_definitions(state.model.macros), {}, visible_symbol_names(state)};
}

bool frontier_stop(const PassState& state) noexcept {
    const auto& capture = state.captures.frontier_capture;
    return capture && capture->frontier_label && !capture->captures.empty();
}

// Returns true when the statement is to be skipped. In label mode that is the labelled statement
// itself and, once a capture exists, each one after it.
bool frontier_passes_over(PassState& state, const Statement& statement, bool pass2) {
    if (!state.captures.frontier_capture) {
        return false;
    }
    FrontierCapture& capture = *state.captures.frontier_capture;
    if (!capture.frontier_label) {
        // A checkpoint is captured in the final pass only; pass 1 skips its
        // statement as well.
        if (auto id = checkpoint_of(state, statement)) {
            if (pass2) {
                take_capture(state, *id);
            }
            return true;
        }
        return false;
    }
    if (!pass2 && statement.head().present() && statement.head().text == *capture.frontier_label) {
        take_capture(state, 0);
        return true;
    }
    return !capture.captures.empty();
}

void note_frontier_mark(PassState& state, const Statement& statement, bool pass2) {
    if (!pass2 || !state.captures.frontier_capture) {
        return;
    }
    // Two pushes and a pop give the marks 0, 0, 1.
    if (statement.kind() == StatementKind::PushCpu) {
        state.captures.frontier_capture->marks.push_back(0);
    } else if (statement.kind() == StatementKind::PopCpu) {
        state.captures.frontier_capture->marks.push_back(1);
    }
}

std::optional<FrontierCapture> carry_frontier_capture(std::optional<FrontierCapture>& capture) {
    std::optional<FrontierCapture> carried = std::move(capture);
    // Moving from an optional leaves it engaged, so it must be reset to read as absent. The
    // settings carry over; the results do not.
    capture.reset();
    if (carried) {
        carried->captures.clear();
        carried->marks.clear();
    }
    return carried;
}

} // namespace asm_core
