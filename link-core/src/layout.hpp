#pragma once

// Where every kept section of every loaded object lives in the linked
// program: three segments, text, data and bss, in one address space from a
// base address. Also the address arithmetic every later step shares (symbol
// and relocation target addresses, placed symbols, the placement index) and
// the small-data base choice. Address arithmetic saturates at 0xFFFFFFFF
// instead of wrapping, so an impossible layout shows as a size above the
// image limit.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// One section of one object of the link.
struct SectionRef {
    std::uint32_t object = 0;
    std::uint32_t section = 0;

    friend bool operator==(const SectionRef&, const SectionRef&) = default;
};

struct SectionRefHash {
    std::size_t operator()(const SectionRef& ref) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{ref.object} << 32) | ref.section);
    }
};

using SectionSet = std::unordered_set<SectionRef, SectionRefHash>;
using SizeOverrides = std::unordered_map<SectionRef, std::uint32_t, SectionRefHash>;

// The largest image a link may produce, and its size in MiB for messages.
inline constexpr std::uint32_t image_size_limit = 0x10000000;
inline constexpr std::uint32_t image_size_limit_mib = 256;

enum class PlacementKind : std::uint8_t { Text = 0, Data = 1, Bss = 2 };

struct LayoutConfig {
    std::optional<std::uint32_t> data_address;
    std::optional<std::uint32_t> bss_address;
    std::optional<SectionRef> entry_section;  // moved to the front of the text
    std::uint32_t min_align = 2;
    std::uint32_t bss_align_floor = 4;
    std::uint32_t base = 0;
    std::uint32_t tag_shift = 6;  // bytes reserved before the text for the provenance tag
    bool tag = false;
    bool small_data = false;
};

struct Placement {
    std::uint32_t object = 0;
    std::uint32_t section = 0;
    std::uint32_t address = 0;  // from the start of its segment
    std::uint32_t size = 0;
    std::uint32_t align = 1;
    PlacementKind kind = PlacementKind::Text;

    friend bool operator==(const Placement&, const Placement&) = default;
};

struct SectionLayout {
    std::vector<Placement> placements;  // object order, then section order
    std::uint32_t text_size = 0;
    std::uint32_t data_size = 0;
    std::uint32_t bss_size = 0;
    std::uint32_t data_start = 0;  // from the base
    std::uint32_t bss_start = 0;
    std::uint32_t base = 0;
};

// The placements of object k are placements[starts[k] .. starts[k + 1]).
struct PlacementIndex {
    std::vector<std::uint32_t> starts;
    std::span<const Placement> placements;
};

enum class SymbolClass : std::uint8_t { Text = 0, Data = 1, Bss = 2, Absolute = 3, AbsoluteData = 4 };

struct PlacedSymbol {
    std::string_view name;
    std::uint32_t address = 0;
    SymbolClass symbol_class = SymbolClass::Absolute;

    friend bool operator==(const PlacedSymbol&, const PlacedSymbol&) = default;
};

// No base register position reaches the whole small-data window.
struct SdaBaseError {
    enum class Kind : std::uint8_t { WindowTooWide, NoEvenAddress };
    Kind kind = Kind::WindowTooWide;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t min_base = 0;  // NoEvenAddress only
    std::uint32_t max_base = 0;

    friend bool operator==(const SdaBaseError&, const SdaBaseError&) = default;
};

// x rounded up to a multiple of a (a below 2 leaves x); 0xFFFFFFFF on overflow.
std::uint32_t align_up(std::uint32_t x, std::uint32_t a);
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);

SectionLayout compute_layout(std::span<const LinkObject> objects, const LayoutConfig& config,
                             const SectionSet* discarded, const SizeOverrides& overrides);

// The core placement, base 0, without the entry section, base or tag.
SectionLayout layout_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                              std::uint32_t bss_align_floor, const SectionSet* discarded,
                              const SizeOverrides& overrides, bool small_data);

// The same placement without size overrides or small-data grouping: over
// every section, or over those `discarded` leaves. The `_default` forms take
// the bss alignment floor of 4 that program links use.
SectionLayout layout_all_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                                  std::uint32_t bss_align_floor);
SectionLayout layout_kept_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                                   std::uint32_t bss_align_floor, const SectionSet* discarded);
SectionLayout layout_all_sections_default(std::span<const LinkObject> objects,
                                          std::uint32_t min_align);
SectionLayout layout_kept_sections_default(std::span<const LinkObject> objects,
                                           std::uint32_t min_align, const SectionSet* discarded);

// The largest alignment among the placed data or bss sections; 0 when there
// are none. The span forms answer for any run of placements, such as one
// object's run of a `PlacementIndex`.
std::uint32_t largest_data_align(std::span<const Placement> placements);
std::uint32_t largest_bss_align(std::span<const Placement> placements);
std::uint32_t largest_data_align(const SectionLayout& layout);
std::uint32_t largest_bss_align(const SectionLayout& layout);

// Moves one text section to the front of the text.
void place_entry_first(SectionLayout& layout, SectionRef entry, std::uint32_t bss_align_floor);

PlacementIndex build_placement_index(std::span<const Placement> placements,
                                     std::uint32_t object_count);

// The placement of one section, or none when it was not placed.
const Placement* find_placement(const PlacementIndex& index, SectionRef ref);

// Absolute address of a placement's first byte.
std::uint32_t placement_start(const SectionLayout& layout, const Placement& placement);

std::pair<std::uint32_t, SymbolClass> symbol_address(const SymDef& def,
                                                     const SectionLayout& layout,
                                                     const PlacementIndex& index);

struct TargetAddress {
    std::uint32_t address = 0;
    bool absolute = false;
};

// The address a relocation's symbol stands for: the object's own section
// symbols directly, names through the symbol state.
TargetAddress relocation_target_address(const LinkSymbol& symbol, const LinkSymbolTable& table,
                                        const SectionLayout& layout, const PlacementIndex& index,
                                        std::uint32_t object_index);

// The entries defined in a placed section or absolute, each (name, address)
// once, in list order.
std::vector<PlacedSymbol> placed_symbols(std::span<const SymbolEntry> entries,
                                         const SectionLayout& layout, const PlacementIndex& index);

// (absolute start, size) of every placement, in placement order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> placed_extents(const SectionLayout& layout);

bool is_small_data_section(std::string_view name);

// (lowest start, highest end) over the placed small-data sections.
std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_span(
    const SectionLayout& layout, std::span<const LinkObject> objects);

// An even base from which a signed 16-bit displacement reaches [low, high),
// inside one of the spans and as close to the window's middle as possible.
std::expected<std::uint32_t, SdaBaseError> choose_sda_base(
    std::uint32_t low, std::uint32_t high,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> spans);

struct ContainingSection {
    std::uint32_t object = 0;
    std::uint32_t section = 0;
    std::uint32_t start = 0;
};

// The first placed section of non-zero size whose span holds the address.
std::optional<ContainingSection> section_containing(const SectionLayout& layout,
                                                    std::uint32_t address);

} // namespace link_core
