/*
 * Finds the known name that most resembles a mistyped one. Both texts are split into whole
 * characters, so a multi-byte character counts once, and compared by Jaro similarity, which runs
 * from 0 to 1. closest_match scores each candidate this way and returns one only above a fixed
 * threshold.
 */
#include "asm/src/cli/similarity.hpp"

#include <algorithm>
#include <vector>

#include "asm/src/cli/characters.hpp"

namespace asm_tool {
namespace {

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = character_end(text, pos);
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace

// For "martha" and "marhta" the window is 6 / 2 - 1 = 2 and all 6 characters match. The swapped
// "t" and "h" give 2 halves, so t is 1 and the result is (1 + 1 + 5/6) / 3, about 0.944.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
    const std::vector<std::string_view> a = characters(a_text);
    const std::vector<std::string_view> b = characters(b_text);
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;

    const std::size_t longer = std::max(a.size(), b.size());
    // The test keeps the unsigned subtraction from wrapping when the longer text has a single
    // character.
    const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;

    std::vector<bool> b_matched(b.size(), false);
    std::vector<bool> a_matched(a.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t lo = i > window ? i - window : 0;
        const std::size_t hi = std::min(b.size(), i + window + 1);
        for (std::size_t j = lo; j < hi; ++j) {
            // Each character of b can be matched once, so repeated letters are not counted twice.
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    // Without this return the last term below would divide by zero.
    if (matches == 0) return 0.0;

    // Matched characters that stand in a different order, counted in halves.
    std::size_t half_transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        // Both sides hold equally many matched characters, so j always finds a partner for each
        // matched i.
        if (a[i] != b[j]) ++half_transpositions;
        ++j;
    }
    const double m = static_cast<double>(matches);
    const double t = static_cast<double>(half_transpositions / 2);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
           3.0;
}

std::optional<std::string_view> closest_match(std::string_view typed,
                                              std::span<const std::string_view> candidates) {
    if (typed.empty()) return std::nullopt;
    constexpr double kThreshold = 0.7;
    std::optional<std::string_view> best;
    double best_score = kThreshold;
    for (std::string_view candidate : candidates) {
        const double score = jaro_similarity(typed, candidate);
        // ">=" once a candidate is held: the later of equal ones wins.
        if (score > kThreshold && (!best || score >= best_score)) {
            best = candidate;
            best_score = score;
        }
    }
    return best;
}

}  // namespace asm_tool
