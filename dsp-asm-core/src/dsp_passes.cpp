/*
 * Turns parsed statements into a memory image in two stages. Layout passes walk the statements to
 * give labels their values, reading names from the table of the pass before, and repeat until a
 * pass reproduces that table. The emitter then walks the statements once more, with an undefined
 * name now an error, and stores the words. Both walks keep one counter for each of P, X and Y plus
 * a current space, so a change to how a directive moves a counter has to be made in both, or words
 * land away from their labels.
 */
#include "dsp-asm-core/src/dsp_passes.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_eval.hpp"
#include "dsp-asm-core/src/dsp_lower.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core {

namespace {

// The highest address of a space. Its 64-bit type makes sums with a 32-bit counter 64 bits wide,
// so they can be compared with it before they are narrowed.
constexpr std::uint64_t dsp_counter_limit = 0xFFFFFFFF;
// Holds the addresses, counts and boundaries written in directives; a counter may still pass $FFFF
// as words are added to it.
constexpr std::uint64_t dsp_layout_value_limit = 0xFFFF;
// A memory word has 24 bits. Masking keeps the low ones, so -1 is stored as $FFFFFF.
constexpr std::uint32_t dsp_word_mask = 0xFFFFFF;

// What expressions see while the passes run: the table of the pass before
// (layout, where unknown names read as 0) or the final table (emission, where
// they have no value), and the location counter of the space in use.
class DspPassScope final : public DspSymbolScope {
public:
    // The table is held by reference: it must outlive the scope, and later changes to it are seen.
    DspPassScope(const DspSymbolTable& table, bool lenient) : table_(table), lenient_(lenient) {}

    std::optional<std::int64_t> resolve(std::string_view name) const override {
        // The location counter is answered before the table is searched, so at() has to be called
        // for the right space before an expression is evaluated.
        if (name == "*") return static_cast<std::int64_t>(location_);
        const auto found = table_.find(std::string(name));
        if (found != table_.end()) return found->second.value;
        // A forward reference has no entry in the first pass. Reading it as 0 lets the pass
        // finish, and the next pass finds the value recorded by this one.
        if (lenient_) return 0;
        return std::nullopt;
    }
    bool short_addressing() const override { return short_addressing_; }
    void fraction_saturated(std::int64_t value) const override {
        // Only the first value is kept until it is taken. The layout passes do not take it, so the
        // warning comes from the emission alone and is not repeated for each pass.
        if (!saturated_) saturated_ = value;
    }

    // The first fraction held at an end of its range since the last call.
    std::optional<std::int64_t> take_saturated() { return std::exchange(saturated_, std::nullopt); }

    // Sets what the following evaluations see. The emitter's counters may run past the limit, so
    // the location is held to it here.
    void at(std::uint64_t location, bool short_addressing) {
        location_ = std::min(location, dsp_counter_limit);
        short_addressing_ = short_addressing;
    }

private:
    const DspSymbolTable& table_;
    bool lenient_;
    std::uint64_t location_ = 0;
    bool short_addressing_ = false;
    mutable std::optional<std::int64_t> saturated_;
};

// The result indexes the counters, which are ordered P, X, Y. L has no counter of its own, so
// callers deal with it first.
std::uint8_t space_index(DspMemorySpace space) { return static_cast<std::uint8_t>(space); }

// The space a data directive writes: as written, the current one for L or none.
std::uint8_t data_space(const std::optional<DspMemorySpace>& space, std::uint8_t current) {
    // Layout lets L pass as the current space so that it can go on; the emitter reports it as an
    // error in data_space_of.
    if (!space || *space == DspMemorySpace::L) return current;
    return space_index(*space);
}

// The sum is made in 64 bits, so a counter near the top stops at $FFFFFFFF instead of wrapping to
// low addresses.
std::uint32_t saturating_add(std::uint32_t counter, std::uint64_t amount) {
    return static_cast<std::uint32_t>(std::min(counter + amount, dsp_counter_limit));
}

// The next multiple of `boundary` from `counter` on (the counter itself when it
// is one).
std::uint64_t round_up(std::uint64_t counter, std::uint64_t boundary) {
    // The boundary must not be 0; callers round only for 2 or more. For counter 5 and boundary 4
    // this is (5 + 3) / 4 * 4 = 8, and 8 itself stays 8.
    return (counter + boundary - 1) / boundary * boundary;
}

// Gives 1 for 0 and 1, 8 for 5 and 8 for 8. Callers pass at most $FFFF, so the shift ends at
// $10000 or before.
std::uint64_t power_of_two_not_below(std::uint64_t n) {
    std::uint64_t power = 1;
    while (power < n) power <<= 1;
    return power;
}

// A layout value: absent counts as 0, and it is held to 0..$FFFF.
std::uint64_t layout_value(const DspExpr& expr, const DspPassScope& scope) {
    const auto value = eval_dsp_expr(expr, scope);
    // Nothing is reported here, since the value may rest on names that are not settled yet. The
    // emitter checks again with the final table and reports through in_range_value.
    if (!value || *value < 0) return 0;
    return std::min(static_cast<std::uint64_t>(*value), dsp_layout_value_limit);
}

template <typename T>
const T* directive_form(const DspStatement& statement) {
    const auto* directive = std::get_if<DspDirective>(&statement.body);
    return directive == nullptr ? nullptr : std::get_if<T>(&directive->form);
}

// Equal sizes and every entry of one found unchanged in the other mean equal tables, whatever
// order the entries are stored in. A moved label or a changed space counts as a difference.
bool same_table(const DspSymbolTable& a, const DspSymbolTable& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, symbol] : a) {
        const auto found = b.find(name);
        if (found == b.end() || !(found->second == symbol)) return false;
    }
    return true;
}

struct DspOrigins {
    std::array<std::uint32_t, 3> counters;
};

// One layout pass: a new table from the constants of `previous`, every
// statement placed with unknown names read as 0.
DspSymbolTable layout_pass(std::span<const DspStatement> statements, const DspOptions& options,
                           const DspSymbolTable& previous) {
    DspSymbolTable table;
    table.reserve(previous.size());
    for (const auto& [name, symbol] : previous) {
        // Constants are carried over because a define has no statement that would create it again.
        // Address labels are left out and placed anew. An equ or rs label copied here is
        // overwritten when its statement is reached.
        if (symbol.space == dsp_space_none) table.emplace(name, symbol);
    }
    std::array<std::uint32_t, 3> counters = {options.org_p, options.org_x, options.org_y};
    std::uint8_t current = dsp_space_p;
    std::int64_t rs_counter = 0;
    // Names are looked up in the table of the pass before, not in the one being built, so the
    // order of definitions within the source does not affect what an expression sees.
    DspPassScope scope(previous, true);
    const bool instruction_short = !options.short_immediates;

    for (const DspStatement& statement : statements) {
        const auto* directive = std::get_if<DspDirective>(&statement.body);
        std::uint8_t label_space = current;
        std::optional<std::int64_t> label_value;

        // Effects that come before the label.
        if (directive != nullptr) {
            // Alignment comes before the label, so a label on the same line names the aligned
            // address: with the counter at 5 and a boundary of 4, both become 8. Boundaries 0 and
            // 1 change nothing.
            if (const auto* align = std::get_if<DspDirective::Align>(&directive->form)) {
                scope.at(counters[current], false);
                const std::uint64_t boundary = layout_value(align->boundary, scope);
                if (boundary >= 2) {
                    counters[current] = static_cast<std::uint32_t>(
                        std::min(round_up(counters[current], boundary), dsp_counter_limit));
                }
            } else if (const auto* dsm = std::get_if<DspDirective::Dsm>(&directive->form)) {
                // The buffer starts at a multiple of the power of two that holds it. A size of 5
                // with the counter at 9 gives 8 as the power and 16 as the start; the label reads
                // 16, and the step after the label moves the counter to 21.
                const std::uint8_t space = data_space(dsm->space, current);
                scope.at(counters[space], false);
                const std::uint64_t size = layout_value(dsm->size, scope);
                if (size >= 2) {
                    counters[space] = static_cast<std::uint32_t>(std::min(
                        round_up(counters[space], power_of_two_not_below(size)), dsp_counter_limit));
                }
            } else if (const auto* org = std::get_if<DspDirective::Org>(&directive->form)) {
                // An L origin sets X and Y to the same address, then goes on in X. From there the
                // two counters move independently.
                if (org->space == DspMemorySpace::L) {
                    scope.at(counters[dsp_space_x], false);
                    const auto address = static_cast<std::uint32_t>(layout_value(org->address, scope));
                    counters[dsp_space_x] = address;
                    counters[dsp_space_y] = address;
                    current = dsp_space_x;
                } else {
                    const std::uint8_t space = space_index(org->space);
                    scope.at(counters[space], false);
                    counters[space] = static_cast<std::uint32_t>(layout_value(org->address, scope));
                    current = space;
                }
            }
        }

        // The label.
        label_space = current;
        if (directive != nullptr) {
            std::visit(
                [&](const auto& form) {
                    using Form = std::decay_t<decltype(form)>;
                    // An equ label is a constant without a space. A name still unknown counts as 0
                    // in this pass, which is why chains of forward references need several passes.
                    if constexpr (std::is_same_v<Form, DspDirective::Equ>) {
                        scope.at(counters[current], false);
                        label_value = eval_dsp_expr(form.value, scope).value_or(0);
                        label_space = dsp_space_none;
                    } else if constexpr (std::is_same_v<Form, DspDirective::Rs>) {
                        // The label takes the offset before this statement adds to it. After rsset
                        // 10, a label on rs 2 is 10 and one on the next rs is 12.
                        label_value = rs_counter;
                        label_space = dsp_space_none;
                    } else if constexpr (std::is_same_v<Form, DspDirective::Dc> ||
                                         std::is_same_v<Form, DspDirective::Ds> ||
                                         std::is_same_v<Form, DspDirective::Dsm> ||
                                         std::is_same_v<Form, DspDirective::Bsc>) {
                        // A data directive may name another space than the current one; its label
                        // then takes that space's counter.
                        label_space = data_space(form.space, current);
                    }
                },
                directive->form);
        }
        if (statement.label) {
            const std::int64_t value =
                label_value ? *label_value : static_cast<std::int64_t>(counters[label_space]);
            // A label with the name of a define replaces the define. Two labels cannot meet here,
            // because duplicates are refused before the first pass.
            table.insert_or_assign(*statement.label, DspSymbol{value, label_space, false});
        }

        // Effects after the label.
        if (const auto* instruction = std::get_if<DspStatement::Instruction>(&statement.body)) {
            (void)instruction;
            scope.at(counters[current], instruction_short);
            // The length is found by encoding the instruction with the values known so far. If
            // that fails it counts as one word and the pass goes on; the emitter encodes it again
            // and reports the reason.
            const auto words = encode_dsp_instruction(statement, scope, options.short_immediates);
            counters[current] = saturating_add(counters[current], words ? words->size() : 1);
            continue;
        }
        if (directive == nullptr) continue;
        bool stop = false;
        std::visit(
            [&](const auto& form) {
                using Form = std::decay_t<decltype(form)>;
                if constexpr (std::is_same_v<Form, DspDirective::Dc>) {
                    const std::uint8_t space = data_space(form.space, current);
                    // Each value takes one word, whether or not it can be evaluated. The emitter
                    // keeps to this by stepping over a value it could not store.
                    counters[space] = saturating_add(counters[space], form.values.size());
                } else if constexpr (std::is_same_v<Form, DspDirective::Ds>) {
                    const std::uint8_t space = data_space(form.space, current);
                    scope.at(counters[space], false);
                    if (!form.count.empty()) {
                        counters[space] =
                            saturating_add(counters[space], layout_value(form.count, scope));
                    }
                } else if constexpr (std::is_same_v<Form, DspDirective::Dsm>) {
                    const std::uint8_t space = data_space(form.space, current);
                    scope.at(counters[space], false);
                    if (!form.size.empty()) {
                        counters[space] =
                            saturating_add(counters[space], layout_value(form.size, scope));
                    }
                } else if constexpr (std::is_same_v<Form, DspDirective::Bsc>) {
                    const std::uint8_t space = data_space(form.space, current);
                    scope.at(counters[space], false);
                    if (!form.count.empty()) {
                        counters[space] =
                            saturating_add(counters[space], layout_value(form.count, scope));
                    }
                } else if constexpr (std::is_same_v<Form, DspDirective::RsSet>) {
                    scope.at(counters[current], false);
                    rs_counter = form.value ? eval_dsp_expr(*form.value, scope).value_or(0) : 0;
                } else if constexpr (std::is_same_v<Form, DspDirective::Rs>) {
                    scope.at(counters[current], false);
                    const auto words = eval_dsp_expr(form.words, scope).value_or(0);
                    // Added as unsigned, so that an overflow wraps around instead of being
                    // undefined as it is for signed integers.
                    rs_counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(rs_counter) +
                                                           static_cast<std::uint64_t>(words));
                } else if constexpr (std::is_same_v<Form, DspDirective::End>) {
                    stop = true;
                }
            },
            directive->form);
        // The label on the end line has been recorded by now; statements after it are not placed,
        // and the emitter stops at the same point.
        if (stop) break;
    }
    return table;
}

// The emission pass: directives evaluated strictly, instructions encoded,
// words stored. Counters here do not saturate, so a word past $FFFFFFFF is
// seen and refused instead of overwriting the last address.
class DspEmitter {
public:
    // The scope reads image.symbols by reference, so the settled table must be in the image before
    // statements are run.
    DspEmitter(const DspOptions& options, std::string_view file, DspDiagnosticSink& sink,
               DspImage& image)
        : options_(options), file_(file), sink_(sink), image_(image),
          scope_(image.symbols, false) {
        counters_ = {options.org_p, options.org_x, options.org_y};
    }

    void run(std::span<const DspStatement> statements) {
        for (const DspStatement& statement : statements) {
            line_ = statement.line;
            // Overflow is reported once per statement; otherwise a bsc could give an error for
            // each of its words.
            overflow_reported_ = false;
            if (std::holds_alternative<DspStatement::Instruction>(statement.body)) {
                instruction(statement);
            } else if (const auto* directive = std::get_if<DspDirective>(&statement.body)) {
                if (std::holds_alternative<DspDirective::End>(directive->form)) break;
                // The local pointer hides the method of the same name, hence the explicit this.
                // Overloading picks the handler, and forms without their own overload fall to the
                // empty template: a new form that moves a counter would compile there and silently
                // do nothing.
                std::visit([&](const auto& form) { this->directive(form); }, directive->form);
            }
            report_saturation();
        }
        // A space that was not written ends where it began, at its origin from the options.
        image_.end_p = clamp_counter(counters_[dsp_space_p]);
        image_.end_x = clamp_counter(counters_[dsp_space_x]);
        image_.end_y = clamp_counter(counters_[dsp_space_y]);
    }

private:
    static std::uint32_t clamp_counter(std::uint64_t counter) {
        return static_cast<std::uint32_t>(std::min(counter, dsp_counter_limit));
    }

    void error(std::string message) { push_dsp_error(sink_, file_, line_, std::move(message)); }

    // What has no value in an expression: its first undefined name, or
    // something else when every name has one.
    void unresolved(const DspExpr& expr) {
        error(dsp_lower_error_text(DspLowerError{DspLowerErrorKind::UnresolvedSymbol,
                                                dsp_first_unresolved_name(expr, scope_), {}}));
    }

    void warning(std::string message) {
        push_dsp_diagnostic(sink_, DspDiagnostic{std::string(file_), std::move(message), line_, true});
    }

    // One warning per statement, however many of its fractions were held.
    void report_saturation() {
        if (const auto value = scope_.take_saturated()) {
            warning(fmt::format("fraction out of range (-1.0 <= x < 1.0), saturated to ${:06X}",
                                static_cast<std::uint64_t>(*value) & dsp_word_mask));
        }
    }

    // A value of the emission: none after reporting it absent or out of range.
    std::optional<std::uint64_t> in_range_value(const DspExpr& expr, std::uint64_t location) {
        scope_.at(location, false);
        const auto value = eval_dsp_expr(expr, scope_);
        if (!value) {
            unresolved(expr);
            return std::nullopt;
        }
        const auto unsigned_value = static_cast<std::uint64_t>(*value);
        // The unsigned cast lets one comparison reject both ends: -1 becomes a huge number and
        // fails like $10000. Layout held such values to 0 or $FFFF without a word.
        if (unsigned_value > dsp_layout_value_limit) {
            error("address/count out of 16-bit range");
            return std::nullopt;
        }
        return unsigned_value;
    }

    // The space of dc, ds, dsm and bsc; none after reporting L:.
    std::optional<std::uint8_t> data_space_of(const std::optional<DspMemorySpace>& space) {
        if (space == DspMemorySpace::L) {
            error("L: space is not supported here");
            return std::nullopt;
        }
        return space ? space_index(*space) : current_;
    }

    // Stores one word at the counter of `space`, then moves the counter on.
    void store(std::uint8_t space, std::uint64_t value) {
        // The counter moves on even when the word is refused, so the rest of the statement is
        // counted as usual. Where two statements write the same address, the later word replaces
        // the earlier one.
        const std::uint64_t address = counters_[space];
        if (address > dsp_counter_limit) {
            if (!overflow_reported_) {
                static constexpr std::array<char, 3> letters = {'P', 'X', 'Y'};
                error(std::string("location counter overflow in ") + letters[space] +
                      " space (past $FFFFFFFF)");
                overflow_reported_ = true;
            }
        } else {
            image_.words(space).insert_or_assign(static_cast<std::uint32_t>(address),
                                                 static_cast<std::uint32_t>(value) & dsp_word_mask);
        }
        ++counters_[space];
    }

    void instruction(const DspStatement& statement) {
        // The location stays at the instruction's first address while its words are stored, so the
        // loop count check below still reads * as that address.
        scope_.at(counters_[current_], !options_.short_immediates);
        const auto words = encode_dsp_instruction(statement, scope_, options_.short_immediates);
        if (!words) {
            error(dsp_lower_error_text(words.error()));
            return;
        }
        for (const std::uint32_t word : *words) store(current_, word);
        warn_zero_loop_count(statement);
    }

    // The chip reads an immediate loop count of 0 as 65536 repetitions, which
    // is seldom what was meant; a count held in a register or in memory is
    // not known here.
    void warn_zero_loop_count(const DspStatement& statement) {
        // The parser keeps mnemonics lower-cased; comparing the text spares
        // every other instruction a table lookup.
        const auto& instruction = std::get<DspStatement::Instruction>(statement.body);
        if (instruction.mnemonic != "do" && instruction.mnemonic != "rep") return;
        if (instruction.groups.empty() || instruction.groups[0].empty()) return;
        const auto* immediate = std::get_if<DspOperand::Immediate>(&instruction.groups[0][0].form);
        if (immediate == nullptr) return;
        // The comparison is with an optional: a count without a value is not equal to 0 and gives
        // no warning.
        if (eval_dsp_expr(immediate->value, scope_) == 0) {
            warning("loop count 0 means 65536 repetitions");
        }
    }

    // An org's second address would load the words elsewhere than they run;
    // only the first is kept, and a differing second one is named.
    void warn_ignored_load(const DspDirective::Org& org, std::uint64_t address) {
        if (org.load.empty()) return;
        const auto load = eval_dsp_expr(org.load, scope_);
        // Without a space of its own the load address takes the org's. A first address of P:$100
        // with a second of P:$100 stays silent, while X:$100 is named because the space differs.
        const DspMemorySpace load_space = org.load_space.value_or(org.space);
        if (!load || (load_space == org.space && static_cast<std::uint64_t>(*load) == address)) {
            return;
        }
        warning(fmt::format("org load address {}:${:X} ignored; words are placed at {}:${:X}",
                            space_letter(load_space),
                            static_cast<std::uint64_t>(*load) & 0xFFFFFFFFu,
                            space_letter(org.space), address));
    }

    static char space_letter(DspMemorySpace space) {
        switch (space) {
        case DspMemorySpace::X: return 'X';
        case DspMemorySpace::Y: return 'Y';
        case DspMemorySpace::L: return 'L';
        case DspMemorySpace::P: break;
        }
        return 'P';
    }

    void directive(const DspDirective::Org& org) {
        if (org.space == DspMemorySpace::L) {
            current_ = dsp_space_x;
            // The address is evaluated with * at the X counter before the move. On failure both
            // counters stay, but the current space has already changed.
            if (const auto address = in_range_value(org.address, counters_[dsp_space_x])) {
                counters_[dsp_space_x] = *address;
                counters_[dsp_space_y] = *address;
                warn_ignored_load(org, *address);
            }
            return;
        }
        const std::uint8_t space = space_index(org.space);
        current_ = space;
        if (const auto address = in_range_value(org.address, counters_[space])) {
            counters_[space] = *address;
            warn_ignored_load(org, *address);
        }
    }

    void directive(const DspDirective::Dc& dc) {
        const auto space = data_space_of(dc.space);
        if (!space) return;
        for (const DspExpr& expr : dc.values) {
            // Set anew for each value, since store moves the counter: two values of * starting at
            // $10 give $10 and $11.
            scope_.at(counters_[*space], false);
            const auto value = eval_dsp_expr(expr, scope_);
            if (value) {
                store(*space, static_cast<std::uint64_t>(*value));
            } else {
                unresolved(expr);
                ++counters_[*space];
            }
        }
    }

    void directive(const DspDirective::Ds& ds) {
        const auto space = data_space_of(ds.space);
        if (!space) return;
        if (const auto count = in_range_value(ds.count, counters_[*space])) {
            counters_[*space] += *count;
        }
    }

    void directive(const DspDirective::Dsm& dsm) {
        const auto space = data_space_of(dsm.space);
        if (!space) return;
        const auto size = in_range_value(dsm.size, counters_[*space]);
        if (!size) return;
        // The size is read before the counter is rounded up, then the rounding and the size are
        // applied in that order, as the layout does around the label.
        if (*size >= 2) counters_[*space] = round_up(counters_[*space], power_of_two_not_below(*size));
        counters_[*space] += *size;
    }

    void directive(const DspDirective::Bsc& bsc) {
        const auto space = data_space_of(bsc.space);
        if (!space) return;
        // Kept because store moves the counter, while the value expression and the block record
        // both need the first address.
        const std::uint64_t start = counters_[*space];
        const auto count = in_range_value(bsc.count, start);
        if (!count) return;
        scope_.at(start, false);
        const auto value = eval_dsp_expr(bsc.value, scope_);
        if (!value) {
            unresolved(bsc.value);
            return;
        }
        const std::uint32_t word = static_cast<std::uint32_t>(*value) & dsp_word_mask;
        for (std::uint64_t i = 0; i < *count; ++i) store(*space, word);
        // Only the words that were stored belong to the record.
        const std::uint64_t stored =
            start > dsp_counter_limit ? 0 : std::min(*count, dsp_counter_limit + 1 - start);
        if (stored > 0) {
            image_.blocks.push_back(DspBlockData{*space, static_cast<std::uint32_t>(start),
                                                 static_cast<std::uint32_t>(stored), word});
        }
    }

    void directive(const DspDirective::Align& align) {
        const auto boundary = in_range_value(align.boundary, counters_[current_]);
        // The test for more than 1 also keeps a boundary of 0 out of the division in round_up.
        if (boundary && *boundary > 1) counters_[current_] = round_up(counters_[current_], *boundary);
    }

    // The layout settled the value; it is read again only so that a held
    // fraction in it is reported.
    void directive(const DspDirective::Equ& equ) {
        scope_.at(counters_[current_], false);
        (void)eval_dsp_expr(equ.value, scope_);
    }

    // rsset, rsreset, rs and ignored directives leave the spaces alone;
    // their values were settled by the layout.
    template <typename Form>
    void directive(const Form&) {}

    const DspOptions& options_;
    std::string_view file_;
    DspDiagnosticSink& sink_;
    DspImage& image_;
    DspPassScope scope_;
    // Wider than the layout's counters, so that a value past $FFFFFFFF stays visible and store can
    // refuse it.
    std::array<std::uint64_t, 3> counters_{};
    std::uint8_t current_ = dsp_space_p;
    std::uint32_t line_ = 0;
    bool overflow_reported_ = false;
};

// Compares labels exactly and looks at the whole list, statements after an end included. The set
// holds views into the labels, so the statements must stay unchanged meanwhile.
bool report_duplicate_labels(std::span<const DspStatement> statements, std::string_view file,
                             DspDiagnosticSink& sink) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(statements.size());
    bool duplicate = false;
    for (const DspStatement& statement : statements) {
        if (!statement.label) continue;
        if (!seen.insert(*statement.label).second) {
            push_dsp_error(sink, file, statement.line,
                           "duplicate label '" + *statement.label + "'");
            duplicate = true;
        }
    }
    return duplicate;
}

} // namespace

std::optional<DspImage> assemble_dsp(std::span<const DspStatement> statements,
                                     const DspOptions& options, std::string_view file,
                                     DspDiagnosticSink& sink, DspPassStats* stats) {
    report_duplicate_labels(statements, file, sink);
    // The count covers the whole sink, so an error pushed by an earlier step with the same sink
    // also stops the assembly here.
    if (sink.error_count() != 0) return std::nullopt;

    DspSymbolTable previous;
    for (const DspDefine& define : options.defines) {
        previous.insert_or_assign(define.name, DspSymbol{define.value, dsp_space_none, false});
    }
    int pass = 1;
    for (;; ++pass) {
        DspSymbolTable table = layout_pass(statements, options, previous);
        // Suppose a equ b stands before b equ 5. Pass 1 gives a = 0 and b = 5, pass 2 gives both
        // 5, and pass 3 gives the same table again, so it settles after three passes. Emission may
        // rely on the table only once it reproduces itself.
        const bool settled = same_table(table, previous);
        previous = std::move(table);
        if (settled) break;
        if (pass == max_dsp_layout_passes) {
            if (stats != nullptr) stats->layout_passes = pass;
            push_dsp_error(sink, file, 0, "symbol layout did not converge (internal limit)");
            return std::nullopt;
        }
    }
    if (stats != nullptr) stats->layout_passes = pass;

    DspImage image;
    image.symbols = std::move(previous);
    DspEmitter emitter(options, file, sink, image);
    emitter.run(statements);
    if (sink.error_count() != 0) return std::nullopt;
    return image;
}

} // namespace dsp_asm_core
