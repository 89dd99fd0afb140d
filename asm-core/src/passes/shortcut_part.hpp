#pragma once

// The shortcuts' part of the pass state. Their record (the kept bytes, the
// watched calls, the dropped runs, the runs handed on with a restart) is
// fast/'s own: the passes hold it without reading it, and reach the
// shortcuts only through the steps fast/ connects (pass_shortcuts.hpp). A
// state nobody connected runs the plain road alone.

#include <memory>

namespace asm_core {

struct SettledEncodings;
struct ShortcutSteps;

// Frees the record the way fast/ made it.
struct SettledRelease {
    void (*release)(SettledEncodings*) noexcept = nullptr;
    void operator()(SettledEncodings* record) const noexcept {
        if (release != nullptr) {
            release(record);
        }
    }
};

struct ShortcutPart {
    // The steps of the shortcuts, or null: none run.
    const ShortcutSteps* steps = nullptr;
    // Made by fast/ when a step first needs it.
    std::unique_ptr<SettledEncodings, SettledRelease> settled;
};

} // namespace asm_core
