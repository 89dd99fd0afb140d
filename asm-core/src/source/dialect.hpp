#pragma once

// The 24 source dialects, the content-based guess used for automatic
// detection, and the command-line arguments that reproduce a dialect's usual
// invocation of the historical tool.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

// The numbering indexes every per-dialect table and is stored in pass state.
enum class Dialect : std::uint8_t {
    Vasm = 0,
    Devpac1 = 1,
    Devpac2 = 2,
    Devpac3 = 3,
    Lattice = 4,
    PureC = 5,
    TurboAsm = 6,
    Gas = 7,
    Madmac = 8,
    Rmac = 9,
    Alcyon = 10,
    Sozobon = 11,
    Josy = 12,
    Mwc = 13,
    AssemPro = 14,
    GfaAsm = 15,
    Brainstorm = 16,
    Metacomco = 17,
    GstAsm = 18,
    Seka = 19,
    Aztec = 20,
    Mri = 21,
    Genpc = 22,
    Easyrider = 23,
};

inline constexpr std::size_t dialect_count = 24;

constexpr std::size_t dialect_index(Dialect dialect) noexcept {
    return static_cast<std::size_t>(dialect);
}

// True when row i of a per-dialect table belongs to the dialect numbered i;
// the tables check it with static_assert.
template <typename Row, std::size_t N>
constexpr bool rows_in_dialect_order(const Row (&rows)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (dialect_index(rows[i].id) != i) return false;
    }
    return true;
}

struct DialectInfo {
    Dialect id;
    std::string_view variant_name;  // the printed name, e.g. "PureC"
    std::string_view option_value;  // what --dialect= takes, e.g. "purec"
    std::string_view description;   // help text of that option value
};

// All 24 rows in id order.
std::span<const DialectInfo> dialect_table() noexcept;
const DialectInfo& dialect_info(Dialect dialect) noexcept;
std::string_view dialect_name(Dialect dialect) noexcept;
std::string_view dialect_option_value(Dialect dialect) noexcept;
std::string_view dialect_description(Dialect dialect) noexcept;

// Devpac1, Devpac2, Devpac3 and Brainstorm.
bool is_devpac_family(Dialect dialect) noexcept;

// Guesses the dialect of a source text; Vasm when nothing matches.
Dialect detect_dialect(std::string_view text);

// The EasyRider test, also run on its own by the driver before detection.
bool looks_like_easyrider(std::string_view text);

// `detect_dialect` of a text that already failed the EasyRider test, which
// then is not run over the whole text again.
Dialect detect_dialect_not_easyrider(std::string_view text);

// "--dialect=<value>" followed by the dialect's usual output options.
std::vector<std::string> dialect_equivalent_args(Dialect dialect);

}  // namespace asm_core
