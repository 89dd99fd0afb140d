/*
 * Builds the printed label of a check site from its number, taking the name from a fixed table in
 * which the position is the identifier.
 */
#include "680x0/src/decode/liveness_site.hpp"

#include <array>
#include <string_view>

namespace m68k {

namespace {

// Indexed by identifier 0 to 40; empty where the site has no name.
constexpr std::array<std::string_view, 41> liveness_site_names = {
    "plain-read",                     // 0
    "dcache-fill-read",               // 1
    "flat-cost(pre-swap)",            // 2
    "PHASED-cost(tarnel)",            // 3
    "seed-terms",                     // 4
    "window-clear",                   // 5
    "window-clear-predicate",         // 6
    "pipe-sites",                     // 7
    "",                               // 8
    "",                               // 9
    "elapsed-hidden-summand",         // 10
    "elapsed-terms",                  // 11
    "",                               // 12
    "guard-inputs-at-walk",           // 13
    "warm-entry-state",               // 14
    "walk-counts",                    // 15
    "guard-fire-site",                // 16
    "guard-terms",                    // 17
    "occurrence-discriminator",       // 18
    "first-read-cost-at-cost-block",  // 19
    "pipe-word-spans",                // 20
    "", "", "", "", "", "", "", "", "", "",  // 21 to 30
    "", "", "", "", "", "", "", "", "",      // 31 to 39
    "encoding",                       // 40
};

}  // namespace

// The number is written even when the site has a name, so two sites without one still give
// different texts: "8=UNNAMED" and "9=UNNAMED".
std::string liveness_site_text(LivenessSite site) {
    std::string text = std::to_string(site.id);
    text += '=';
    // The bound is tested before the table is read, so an identifier of 41 or more gives an empty
    // name, not a read past the end. It then prints like a gap in the table: 41 becomes
    // "41=UNNAMED".
    const std::string_view name =
        site.id < liveness_site_names.size() ? liveness_site_names[site.id] : std::string_view{};
    text += name.empty() ? std::string_view("UNNAMED") : name;
    return text;
}

}  // namespace m68k
