/*
 * Turns a comma-separated list of names into a set of bits, one per switched-off shortcut, and
 * keeps that set in one process-wide atomic. Names are matched against a constant table, whose
 * rows also say what each shortcut needs; the resulting set is then widened until no shortcut is
 * left on without its needs. The atomic starts as `unread` and is filled by the first reader,
 * while an override swaps its own set in and later puts the former value back.
 */
#include "asm-core/src/util/shortcuts.hpp"

#include <cstdlib>

#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

constexpr std::string_view shortcuts_variable = "RE_ROV_SHORTCUTS_OFF";

constexpr ShortcutRow shortcut_table[] = {
    {.shortcut = Shortcut::Settled, .name = "settled"},
    // Operands go back only for lines whose kept bytes stand for them, and
    // only the typed final pass emits kept bytes without the operands.
    {.shortcut = Shortcut::GiveBack,
     .name = "give-back",
     .needs = static_cast<ShortcutSet>(shortcut_bit(Shortcut::Settled) |
                                       shortcut_bit(Shortcut::TypedFinalPass))},
    {.shortcut = Shortcut::DirectLines, .name = "direct-lines"},
    {.shortcut = Shortcut::TypedFinalPass, .name = "typed-final-pass"},
    {.shortcut = Shortcut::LargePages, .name = "large-pages"},
};
static_assert(std::size(shortcut_table) == shortcut_count);

// Rows are compared with their own index at compile time, so a row added out of place stops the
// build.
constexpr bool shortcut_rows_in_order() {
    for (std::size_t at = 0; at < shortcut_count; ++at) {
        if (static_cast<std::size_t>(shortcut_table[at].shortcut) != at) {
            return false;
        }
    }
    return true;
}
static_assert(shortcut_rows_in_order());

}  // namespace

std::span<const ShortcutRow> shortcut_rows() noexcept {
    return shortcut_table;
}

ShortcutSet with_dependents_off(ShortcutSet off) noexcept {
    off &= all_shortcuts;
    // A need may itself be needed: go round until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ShortcutRow& row : shortcut_table) {
            const ShortcutSet bit = shortcut_bit(row.shortcut);
            // With only Settled off (1), GiveBack's needs (1 | 8 = 9) meet it, so the set becomes
            // 3.
            if ((off & bit) == 0 && (off & row.needs) != 0) {
                off = static_cast<ShortcutSet>(off | bit);
                changed = true;
            }
        }
    }
    return off;
}

ShortcutSet shortcuts_off_in(std::string_view text) noexcept {
    ShortcutSet off = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view name = trim_line_blanks(text.substr(0, comma));
        // At the last name `comma` is npos, and npos + 1 would wrap to 0 and read the same text
        // forever.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (name == "all") {
            off = all_shortcuts;
            continue;
        }
        for (const ShortcutRow& row : shortcut_table) {
            if (name == row.name) {
                off = static_cast<ShortcutSet>(off | shortcut_bit(row.shortcut));
            }
        }
    }
    return with_dependents_off(off);
}

ShortcutSet shortcuts_off_in_environment(char* const* environment) noexcept {
    for (; environment != nullptr && *environment != nullptr; ++environment) {
        const std::string_view entry(*environment);
        // The '=' test keeps out variables whose longer names merely begin with this one.
        if (entry.size() > shortcuts_variable.size() && entry.starts_with(shortcuts_variable) &&
            entry[shortcuts_variable.size()] == '=') {
            return shortcuts_off_in(entry.substr(shortcuts_variable.size() + 1));
        }
    }
    return 0;
}

namespace shortcut_state {

std::uint32_t read_environment() noexcept {
    const char* text = std::getenv(shortcuts_variable.data());
    const std::uint32_t read = text == nullptr ? 0 : shortcuts_off_in(text);
    // Another thread may have read it first, or a test set it: theirs holds.
    std::uint32_t expected = unread;
    // On failure the exchange loads the stored set into `expected`, so racing callers agree on one
    // answer.
    if (!off.compare_exchange_strong(expected, read, std::memory_order_relaxed)) {
        return expected;
    }
    return read;
}

}  // namespace shortcut_state

// `before_` may be `unread`; restoring it lets the next query read the environment.
ShortcutOverride::ShortcutOverride(ShortcutSet off) noexcept
    : before_(shortcut_state::off.exchange(with_dependents_off(off), std::memory_order_relaxed)) {}

ShortcutOverride::~ShortcutOverride() {
    // Nested overrides must end in reverse order, or an older set would overwrite a live one.
    shortcut_state::off.store(before_, std::memory_order_relaxed);
}

}  // namespace asm_core
