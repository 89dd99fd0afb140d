#pragma once

// Named tuning switches of the bus-timing model. A caller supplies the knob
// values as a map from environment-style name to value text; the model asks
// whether each switch is on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m68k {

using KnobMap = std::map<std::string, std::string, std::less<>>;

// True when the knob is present and its value, blanks around it removed, is
// neither empty nor "0" nor "false" in any case.
bool knob_is_set(const KnobMap& knobs, std::string_view name);

std::optional<std::string_view> knob_value(const KnobMap& knobs, std::string_view name);

// The kebab names of the active knobs of the fixed list, in list order. Most
// knobs are active when set; those whose names switch a default behaviour
// off are active when not set.
std::vector<std::string_view> active_knob_names(const KnobMap& knobs);

// active_knob_names of an empty map.
std::vector<std::string_view> default_knob_names();

// The switches the model reads directly.
enum class KnobFlag : std::uint8_t {
    FlushovCensus = 0,       // HX_FLUSHOV_CENSUS is set
    FlushovAllTaken = 1,     // HX_FLUSHOV_ALL_TAKEN is set
    MfpPosNoPreExt = 2,      // HX_MFP_POS_NO_PRE_EXT is set
    JmpExtPipeOff = 3,       // HX_JMP_EXT_PIPE_OFF is set
    HostportLongSpanOn = 4,  // HX_HOSTPORT_LONG_SPAN_ON is set
    MfpPosRefConst = 5,      // HX_MFP_POS_REF_CONST_OFF is not set
    TasPrimeAfterStore = 6,  // HX_NO_TAS_PRIME_AFTER_STORE is not set
    JmpFlushedOv = 7,        // HX_JMP_FLUSHED_OV_OFF is not set
    HostportWrSeq = 8,       // HX_NO_HOSTPORT_WR_SEQ is not set
};

// The flag's answer; without a map every knob counts as not set.
bool knob_flag(KnobFlag flag, const KnobMap* knobs);

struct AddressRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool operator==(const AddressRange&) const = default;
};

// The range of the HXARM knob: none when absent; "START-END" in hexadecimal
// (a part that does not parse counts as 0); one hexadecimal address for a
// range of one; "1" or an unparsable value for the default range.
std::optional<AddressRange> address_range_knob(const KnobMap* knobs);

inline constexpr AddressRange default_address_range{0xE7D480, 0xE7D4D0};

// Whether `number` is one of the comma-separated decimal numbers of `list`
// (blanks around each item ignored; an item that is no u32 never matches).
// Each distinct list is parsed once per process; safe from any thread.
bool listed_in_number_list(std::string_view list, std::uint32_t number);

}  // namespace m68k
