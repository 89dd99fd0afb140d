#pragma once

// Developer switches for the shortcuts of the passes and the allocator.
//
// Each shortcut stands beside a plain road that makes the same bytes and
// the same messages; switched off, the plain road runs alone, so that what
// a shortcut earns can be measured and the plain road checked by itself.
// Not a user option: the environment variable RE_ROV_SHORTCUTS_OFF names
// the shortcuts to switch off, separated by commas, or "all"; a name it
// does not know is passed over. It is read once per process, the first
// time a shortcut asks, and kept as a set of bits, so that the question a
// shortcut asks at its entry costs a load and a test. A shortcut that needs
// another is off whenever that one is.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace asm_core {

enum class Shortcut : std::uint8_t {
    // Pass 1 encoding final bytes and keeping them for the final pass, and
    // REPT bodies of such instructions replayed.
    Settled = 0,
    // Pass 1 giving back the operands of lines it settled, run while the
    // source is parsed, and taking such lines out of the list.
    GiveBack = 1,
    // Plain instruction lines read from their characters, without tokens.
    DirectLines = 2,
    // The record-driven final pass.
    TypedFinalPass = 3,
    // Large pages offered for big blocks of memory.
    LargePages = 4,
};
inline constexpr std::size_t shortcut_count = 5;

// One bit per shortcut, by its number.
using ShortcutSet = std::uint16_t;

constexpr ShortcutSet shortcut_bit(Shortcut shortcut) noexcept {
    return static_cast<ShortcutSet>(ShortcutSet{1} << static_cast<unsigned>(shortcut));
}

inline constexpr ShortcutSet all_shortcuts =
    static_cast<ShortcutSet>((ShortcutSet{1} << shortcut_count) - 1);

struct ShortcutRow {
    Shortcut shortcut;
    std::string_view name;
    // The shortcuts it cannot run without.
    ShortcutSet needs = 0;
};

// One row per shortcut, in Shortcut order.
std::span<const ShortcutRow> shortcut_rows() noexcept;

// `off` with every shortcut that needs one of them added.
ShortcutSet with_dependents_off(ShortcutSet off) noexcept;

// The shortcuts the variable's text switches off, dependents included.
ShortcutSet shortcuts_off_in(std::string_view text) noexcept;

// The same for the variable in an environment block (the third argument of
// an entry point). For code that runs before the C library has set up its
// environment, where the variable cannot be read yet: nothing is kept.
ShortcutSet shortcuts_off_in_environment(char* const* environment) noexcept;

namespace shortcut_state {
// The shortcuts off, or `unread` before the variable was read.
inline constexpr std::uint32_t unread = std::uint32_t{1} << 31;
inline constinit std::atomic<std::uint32_t> off{unread};
// Reads the variable and keeps what it says; returns the set.
std::uint32_t read_environment() noexcept;
}  // namespace shortcut_state

inline bool shortcut_enabled(Shortcut shortcut) noexcept {
    std::uint32_t off = shortcut_state::off.load(std::memory_order_relaxed);
    if (off == shortcut_state::unread) [[unlikely]] {
        off = shortcut_state::read_environment();
    }
    return (off & shortcut_bit(shortcut)) == 0;
}

// For tests: the shortcuts in `off` (with their dependents) are off, the
// others on, whatever the environment says, until the object goes; then
// the set before it holds again.
class ShortcutOverride {
public:
    explicit ShortcutOverride(ShortcutSet off) noexcept;
    ShortcutOverride(const ShortcutOverride&) = delete;
    ShortcutOverride& operator=(const ShortcutOverride&) = delete;
    ~ShortcutOverride();

private:
    std::uint32_t before_;
};

}  // namespace asm_core
