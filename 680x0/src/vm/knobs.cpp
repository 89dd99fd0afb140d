/*
 * Answers questions about named text settings held in a KnobMap that the caller supplies. Map
 * lookups go through knob_value for the raw text, and the on/off questions through knob_is_set,
 * which decides what text counts as set. Two constant tables turn that into answers: knob_rows
 * into the list of active names, flag_rows into single flags, each row carrying its own polarity.
 * Compile-time checks guard both tables. The only shared mutable state is the cache of parsed
 * lists in listed_in_number_list, kept under a mutex.
 */
#include "680x0/src/vm/knobs.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace m68k {
namespace {

// One row pairs a lookup name with the name reported for it. A knob is active when its set state
// differs from default_on, so setting a default_on knob removes it from the list.
struct KnobRow {
    std::string_view env_name;
    std::string_view kebab_name;
    // Active when not set: the environment name switches a default off.
    bool default_on = false;
};

// Row order is the output order of active_knob_names. The size is spelled out, so an extra row
// fails to compile and a missing one leaves empty names for every_knob_named to catch.
constexpr std::array<KnobRow, 53> knob_rows{{
    {"HX_NO_WIDE_BRANCH_RESOLVE", "extword-drain", true},
    {"HX_NO_TAS_PRIME_AFTER_STORE", "tas-prime-after-store", true},
    {"HX_NO_HOSTPORT_WR_SEQ", "hostport-wr-seq", true},
    {"HX_JMP_EXT_PIPE_OFF", "jmp-ext-encoding", true},
    {"HX_JMP_FLUSHED_OV_OFF", "jmp-always-taken-flush", true},
    {"HX_INS_ALLOC_ALWAYS", "ins-alloc-always"},
    {"HX_STORE_PRIME_CLASS", "store-prime-class"},
    {"HX_NO_TRAP_HEAD_INTERNAL", "trap-head-internal", true},
    {"HX_NO_TRAP_REFILL_INTERNAL", "trap-refill-internal", true},
    {"HX_FLUSHOV_ALL_TAKEN", "flushov-all-taken"},
    {"HX_HOSTPORT_LONG_SPAN_ON", "hostport-long-span"},
    {"HX_FILL_OV_ONCE", "fill-ov-once"},
    {"HX_WIN_OV_ONCE", "win-ov-once"},
    {"HX_FILL_OV_WORD", "fill-ov-word"},
    {"HX_CHIP16_ODD_PHASE", "chip16-odd-phase"},
    {"HX_CHIP16_LONG_WAIT", "chip16-long-wait"},
    {"HX_CACR_CLEAR_ENTRY", "cacr-clear-entry"},
    {"HX_INS_ALLOC_ALLOWLIST", "ins-alloc-allowlist"},
    {"HX_FILL_WORDS_ALIGNED", "fill-words-aligned"},
    {"HX_FILL_WORDS_PRIME", "fill-words-prime"},
    {"HX_FILL_PHASE_MCLK", "fill-phase-mclk"},
    {"HX_FILL_PHASE_ENTRY", "fill-phase-entry"},
    {"HX_NO_READ_WIN_SEED", "read-win-seed-rca", true},
    {"HX_READ_WIN_SEED_RCB", "read-win-seed-rcb"},
    {"HX_CACR_FREEZE_GATE", "cacr-freeze-gate"},
    {"HX_READ_POS_MCLK", "read-pos-mclk"},
    {"HX_SEED_ALL_INTERNALS", "seed-all-internals"},
    {"HX_WARM_MISS_SEED_ZERO", "warm-miss-seed-zero"},
    {"HX_STORE_CLK_WARM_MISS_SEED_ZERO", "store-clk-warm-miss-seed-zero"},
    {"HX_IRQ_DELIVERY_KEEP_WINDOW", "irq-delivery-keep-window"},
    {"HX_EXC_WIN_NO_BLANKET_FILL", "exc-win-no-blanket-fill"},
    {"HX_WARM_HIT_PREFETCH_2X", "warm-hit-prefetch-2x"},
    {"HX_WARM_HIT_PRIME_UNCHARGED", "warm-hit-prime-uncharged"},
    {"HX_RETURN_TARGET_REFILL", "return-target-refill"},
    {"HX_READ_WIN_PER_ACCESS", "read-win-per-access"},
    {"HX_STORE_SEED_READ_EXIT", "store-seed-read-exit"},
    {"HX_RMW_ALL_PRE_DELIVERY", "rmw-all-pre-delivery"},
    {"HX_EXC_WIN_AUTOVECTOR_ONLY", "exc-win-autovector-only"},
    {"HX_EXC_WIN_LAST_PUSH", "exc-win-last-push"},
    {"HX_EXC_WIN_PUSH_WALK", "exc-win-push-walk"},
    {"HX_EXC_WIN_PUSH_SEQUENCE", "exc-win-push-sequence"},
    {"HX_EXC_WIN_PUSH_CHARGE", "exc-win-push-charge"},
    {"HX_EXC_WIN_PUSH_CARRY0", "exc-win-push-carry0"},
    {"HX_IRQ_VECTOR_READ_COST", "irq-vector-read-cost"},
    {"HX_IRQ_VECTOR_READ_INTERNAL", "irq-vec-read-internal"},
    {"HX_IRQ_ENTRY_REFILL", "irq-entry-refill"},
    {"HX_IRQ_ENTRY_VECTOR_ADVANCE", "irq-entry-vector-advance"},
    {"HX_PRE_READ_INTERNAL_NEEDS_FETCH", "pre-read-internal-needs-fetch"},
    {"HX_WARM_HEAD_CARRY0_ABSORBS", "warm-head-carry0-absorbs"},
    {"HX_PRE_READ_WALK_SEES_CLEARED_WIN", "pre-read-walk-sees-cleared-win"},
    {"HX_EXC_WIN_FETCH_OUTCOME", "exc-win-fetch-outcome"},
    {"HX_MFP_POS_NO_PRE_EXT", "mfp-pos-no-pre-ext"},
    {"HX_MFP_POS_REF_CONST_OFF", "mfp-pos-ref-const-off"},
}};

constexpr bool every_knob_named() {
    for (const KnobRow& row : knob_rows) {
        if (row.env_name.empty() || row.kebab_name.empty()) return false;
    }
    return true;
}
static_assert(every_knob_named(), "the knob list has exactly 53 rows");

constexpr std::size_t default_on_count() {
    std::size_t count = 0;
    for (const KnobRow& row : knob_rows) count += row.default_on ? 1 : 0;
    return count;
}
// Pins the length of default_knob_names: with an empty map exactly the default_on rows are active,
// so adding one means raising this number.
static_assert(default_on_count() == 8);

// Independent of knob_rows: HX_FLUSHOV_CENSUS has a row only here, so it can be queried as a flag
// but never appears among the active names.
struct FlagRow {
    KnobFlag flag;
    std::string_view env_name;
    // The flag is on when the knob is set (otherwise when it is not set).
    bool on_when_set;
};

// knob_flag uses the enumerator's value as index, so the row for value i must stand at position i,
// for example MfpPosRefConst, value 5, in the sixth row.
constexpr std::array<FlagRow, 9> flag_rows{{
    {KnobFlag::FlushovCensus, "HX_FLUSHOV_CENSUS", true},
    {KnobFlag::FlushovAllTaken, "HX_FLUSHOV_ALL_TAKEN", true},
    {KnobFlag::MfpPosNoPreExt, "HX_MFP_POS_NO_PRE_EXT", true},
    {KnobFlag::JmpExtPipeOff, "HX_JMP_EXT_PIPE_OFF", true},
    {KnobFlag::HostportLongSpanOn, "HX_HOSTPORT_LONG_SPAN_ON", true},
    {KnobFlag::MfpPosRefConst, "HX_MFP_POS_REF_CONST_OFF", false},
    {KnobFlag::TasPrimeAfterStore, "HX_NO_TAS_PRIME_AFTER_STORE", false},
    {KnobFlag::JmpFlushedOv, "HX_JMP_FLUSHED_OV_OFF", false},
    {KnobFlag::HostportWrSeq, "HX_NO_HOSTPORT_WR_SEQ", false},
}};

constexpr bool flag_rows_in_order() {
    for (std::size_t i = 0; i < flag_rows.size(); ++i) {
        if (static_cast<std::size_t>(flag_rows[i].flag) != i) return false;
    }
    return true;
}
static_assert(flag_rows_in_order());

constexpr std::string_view address_range_name = "HXARM";

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

constexpr bool is_false_word(std::string_view text) {
    constexpr std::string_view word = "false";
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        // Lowercases ASCII letters by hand, independent of locale and usable in constexpr: 'F' -
        // 'A' + 'a' gives 'f', so "FALSE" and "False" both match.
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) return false;
    }
    return true;
}

// The whole text as a u32 in the given base; digits only, no sign.
std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
    std::uint32_t value = 0;
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, base);
    // from_chars stops at the first character it cannot use, so "12x" yields 12 with end before
    // last, which the end check rejects. Overflow, as in 4294967296, comes back as an error.
    if (text.empty() || error != std::errc{} || end != last) return std::nullopt;
    return value;
}

std::string_view drop_prefix(std::string_view text, std::string_view prefix) {
    // Case-sensitive and removed once: "0X10" keeps its prefix and then fails to parse.
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::uint32_t parse_range_bound(std::string_view text) {
    return parse_u32(drop_prefix(text, "0x"), 16).value_or(0);
}

std::vector<std::uint32_t> parse_number_list(std::string_view list) {
    std::vector<std::uint32_t> numbers;
    // The last item has no comma after it; npos then makes substr take the rest. "3, x,9" gives 3
    // and 9, and an empty list gives no numbers.
    while (true) {
        const std::size_t comma = list.find(',');
        if (const auto number = parse_u32(trim_blanks(list.substr(0, comma)), 10)) {
            numbers.push_back(*number);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return numbers;
}

// Together with std::equal_to<>, is_transparent lets the cache be searched by string_view without
// building a std::string first.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

}  // namespace

bool knob_is_set(const KnobMap& knobs, std::string_view name) {
    const auto value = knob_value(knobs, name);
    if (!value) return false;
    const std::string_view trimmed = trim_blanks(*value);
    // Any other text counts as set, "00" and "off" included.
    return !trimmed.empty() && trimmed != "0" && !is_false_word(trimmed);
}

// The view points into the map's own string, so it lasts only while that entry stays in place and
// unchanged.
std::optional<std::string_view> knob_value(const KnobMap& knobs, std::string_view name) {
    const auto found = knobs.find(name);
    if (found == knobs.end()) return std::nullopt;
    return std::string_view(found->second);
}

std::vector<std::string_view> active_knob_names(const KnobMap& knobs) {
    std::vector<std::string_view> names;
    for (const KnobRow& row : knob_rows) {
        // Acts as an exclusive or: when set and default_on agree, the name is left out. The names
        // are constants, so the result may outlive the map.
        if (knob_is_set(knobs, row.env_name) != row.default_on) names.push_back(row.kebab_name);
    }
    return names;
}

std::vector<std::string_view> default_knob_names() { return active_knob_names(KnobMap{}); }

bool knob_flag(KnobFlag flag, const KnobMap* knobs) {
    const FlagRow& row = flag_rows[static_cast<std::size_t>(flag)];
    const bool set = knobs != nullptr && knob_is_set(*knobs, row.env_name);
    // With a null map, set is false, so the rows with on_when_set false, flags 5 to 8, answer
    // true.
    return set == row.on_when_set;
}

std::optional<AddressRange> address_range_knob(const KnobMap* knobs) {
    if (knobs == nullptr) return std::nullopt;
    const auto value = knob_value(*knobs, address_range_name);
    if (!value) return std::nullopt;

    // The dash is looked for first, so "1-2" is a range and not the "1" case. Only the first dash
    // splits: "10-20-30" gives start 0x10 and end 0.
    if (const std::size_t dash = value->find('-'); dash != std::string_view::npos) {
        return AddressRange{parse_range_bound(value->substr(0, dash)),
                            parse_range_bound(value->substr(dash + 1))};
    }
    const std::string_view trimmed = trim_blanks(*value);
    // Must come before the parse, which would take "1" as address 1.
    if (trimmed == "1") return default_address_range;
    const auto address = parse_u32(drop_prefix(drop_prefix(trimmed, "+"), "0x"), 16);
    if (!address) return default_address_range;
    return AddressRange{*address, *address};
}

bool listed_in_number_list(std::string_view list, std::uint32_t number) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::vector<std::uint32_t>, StringHash, std::equal_to<>>
        parsed_lists;

    // Held until the search ends: another thread's emplace could rehash the map while find runs,
    // or invalidate found.
    const std::scoped_lock guard(lock);
    auto found = parsed_lists.find(list);
    if (found == parsed_lists.end()) {
        // The key is copied because the caller's text may not outlive the call. Entries are never
        // removed, so the cache grows with each distinct text; "1,2" and "1, 2" are two entries.
        found = parsed_lists.emplace(std::string(list), parse_number_list(list)).first;
    }
    return std::ranges::find(found->second, number) != found->second.end();
}

}  // namespace m68k
