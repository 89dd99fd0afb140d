/*
 * Writes final addresses and displacements into the text and data images and gathers the image
 * offsets that the loader must adjust. For a relocation it finds the placement of its section,
 * checks the symbol, works out the place P and the value S + A in 64 bits, then checks the range
 * and stores by type. An error goes to the diagnostics and work continues with the next
 * relocation, so the caller has to look at the diagnostics before using the images. The order of
 * an object's relocations matters, because a SUB16 takes its other half from the one before it.
 */
#include "link-core/src/relocate.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"

namespace link_core {

namespace {

// How a message names a relocation's target: a section symbol has no name
// of its own, and '' would name nothing.
std::string reference_target(const LinkSymbol& symbol) {
    return symbol.name.empty() ? std::string("a section address")
                               : fmt::format("'{}'", symbol.name);
}

// The last relocation that reached the pairing step: a SUB16 pairs with it.
struct PairingRecord {
    RelocType kind = RelocType::None;
    std::uint32_t offset = 0;
    std::int64_t value = 0;  // S + A
};

// A value passes a 16- or 8-bit absolute field when its low 32 bits are a
// zero- or sign-extended value of that width.
bool fits_absolute(std::int64_t value, std::uint32_t bits) {
    // For 16 bits, top is 0xFFFF and sign_extended is 0xFFFF8000, so 0x00008000 and 0xFFFF8000
    // pass while 0x00012345 fails. Only the low 32 bits count, so −1 passes as 0xFFFFFFFF.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    const std::uint32_t top = (1u << bits) - 1;
    const std::uint32_t sign_extended = ~(top >> 1);
    return low <= top || low >= sign_extended;
}

bool fits_signed(std::int64_t value, std::uint32_t bits) {
    // For 8 bits the limit is 128, so −128 passes and 128 does not.
    const std::int64_t limit = std::int64_t{1} << (bits - 1);
    return value >= -limit && value < limit;
}

// Reduces the value modulo 2 to the power 32, so a negative displacement keeps its two's
// complement form: −2 gives 0xFFFFFFFE.
std::uint32_t low32(std::int64_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
}

// The declared branch whose displacement field a relocation patches, if any.
const BranchField* declared_branch(const LinkObject& object, const LinkReloc& reloc) {
    if (object.branches.empty()) {
        return nullptr;
    }
    // The binary search relies on the branches being sorted by section and then by offset; in
    // another order a declared branch could be missed and would get only the general range check.
    const auto found = std::lower_bound(
        object.branches.begin(), object.branches.end(), reloc,
        [](const BranchField& field, const LinkReloc& key) {
            return field.section != key.section ? field.section < key.section
                                                : field.offset < key.offset;
        });
    // The search answers the first entry not less than the key, which may be a later field, so an
    // exact match has to be tested separately.
    if (found == object.branches.end() || found->section != reloc.section ||
        found->offset != reloc.offset) {
        return nullptr;
    }
    return &*found;
}

// Why a linked branch cannot say its displacement, or nothing when it can.
// Its form was chosen when the distance was unknown; the link keeps it.
std::optional<std::string> branch_displacement_problem(const BranchField& branch,
                                                       std::int64_t displacement) {
    // A width other than 2 is handled as the byte form. That form also has values within its range
    // that it cannot carry, 0 and on some processors −1, hence the extra tests after the range
    // check.
    if (branch.width == 2) {
        if (fits_signed(displacement, 16)) {
            return std::nullopt;
        }
        return fmt::format("branch displacement {} does not fit the 16-bit word form "
                           "(-32768..=32767) once the sections are linked — write the branch as "
                           ".L on the 68020 and later, or reach the target with JMP or JSR",
                           displacement);
    }
    if (!fits_signed(displacement, 8)) {
        return fmt::format("short branch (.S/.B) displacement {} is out of range (-128..=127) once "
                           "the sections are linked — write the branch as .W",
                           displacement);
    }
    if (displacement == 0) {
        return std::string(
            "short branch (.S/.B) displacement 0 cannot be written: once the sections are linked "
            "the target is the next instruction, and a displacement byte of 0 makes the branch "
            "read the next word as a 16-bit displacement — write the branch as .W");
    }
    if (displacement == -1 && branch.long_escape) {
        return std::string(
            "short branch (.S/.B) displacement -1 cannot be written on this CPU: once the "
            "sections are linked the displacement is -1, and a displacement byte of $FF "
            "announces a 32-bit displacement on the 68020 and later and on ColdFire — write "
            "the branch as .W");
    }
    return std::nullopt;
}

// Keeps only references and spans to its inputs, so the layout, table and images must outlive it.
// One instance serves the whole link, because fixups_ collects across the objects.
class Relocator {
public:
    Relocator(const SectionLayout& layout, const PlacementIndex& index,
              const LinkSymbolTable& table, std::span<std::uint8_t> text,
              std::span<std::uint8_t> data, LinkDiagnostics& diagnostics,
              const NameViewSet& program_addresses)
        : layout_(layout), index_(index), table_(table), text_(text), data_(data),
          diagnostics_(diagnostics), program_addresses_(program_addresses) {}

    void relocate_object(const LinkObject& object, std::uint32_t k);
    std::vector<std::uint32_t> take_fixups() {
        // Relocations are visited object by object, so the data of one object can come before the
        // text of the next, and the offsets are not in ascending order until sorted here. The list
        // is moved out, so call this once, after the last object.
        std::sort(fixups_.begin(), fixups_.end());
        return std::move(fixups_);
    }

private:
    void error(const LinkObject& object, std::string message) {
        push_link_error(diagnostics_, object.name, std::move(message));
    }
    // The field's bytes, or none (with an error) when it leaves its section.
    std::uint8_t* field(const LinkObject& object, const Placement& placement, const LinkReloc& reloc,
                        std::uint32_t width, std::string_view type_name);

    const SectionLayout& layout_;
    const PlacementIndex& index_;
    const LinkSymbolTable& table_;
    std::span<std::uint8_t> text_;
    std::span<std::uint8_t> data_;
    LinkDiagnostics& diagnostics_;
    // Names whose undefined references count as program addresses even when the lookup answers an
    // absolute target.
    const NameViewSet& program_addresses_;
    std::vector<std::uint32_t> fixups_;
};

std::uint8_t* Relocator::field(const LinkObject& object, const Placement& placement,
                               const LinkReloc& reloc, std::uint32_t width,
                               std::string_view type_name) {
    std::span<std::uint8_t> image = placement.kind == PlacementKind::Text ? text_ : data_;
    const std::uint64_t at = std::uint64_t{placement.address} + reloc.offset;
    // The field must lie within its own section, or it would overwrite a neighbour, and also
    // within the image. In a placement of 10 bytes a 4-byte field fits at offset 6, but at 7 it is
    // refused because 11 exceeds 10. The sums are 64-bit, so a huge offset cannot wrap around.
    if (std::uint64_t{reloc.offset} + width > placement.size || at + width > image.size()) {
        error(object, fmt::format("{} offset {} out of section bounds", type_name, reloc.offset));
        return nullptr;
    }
    return image.data() + at;
}

void Relocator::relocate_object(const LinkObject& object, std::uint32_t k) {
    // Starts empty for each object, so a SUB16 cannot pair with a relocation of the object before.
    std::optional<PairingRecord> record;
    for (std::size_t i = 0; i < object.relocs.size(); ++i) {
        const LinkReloc& reloc = object.relocs[i];
        if (reloc.kind == RelocType::None) {
            continue;
        }
        const Placement* placement = find_placement(index_, {k, reloc.section});
        // A section without a placement has no bytes to patch. The test comes before the symbol
        // checks, so a bad symbol index in such a section raises no error.
        if (placement == nullptr) {
            continue;
        }
        if (reloc.symbol >= object.symbols.size()) {
            error(object, fmt::format("relocation at offset {:#x} names symbol index {}, which is "
                                      "past the end of the symbol table; the object is malformed",
                                      reloc.offset, reloc.symbol));
            continue;
        }
        const LinkSymbol& symbol = object.symbols[reloc.symbol];
        if (symbol.kind == LinkSymbolKind::Undefined && symbol.name.empty()) {
            error(object, fmt::format("relocation at offset {:#x} is against the null symbol, "
                                      "which names nothing and cannot be resolved; the object is "
                                      "malformed",
                                      reloc.offset));
            continue;
        }
        TargetAddress target = relocation_target_address(symbol, table_, layout_, index_, k);
        // Such a name moves with the program, so its longwords need a fixup and its shorter
        // absolute fields a warning; clearing the flag brings both about below. A symbol of
        // another kind keeps its flag.
        if (target.absolute && symbol.kind == LinkSymbolKind::Undefined &&
            program_addresses_.contains(symbol.name)) {
            target.absolute = false;
        }
        // A placement's address counts from the start of its own region, so the base and the
        // region's start are added. With base 0, data_start 0x200, placement address 0x10 and
        // offset 4, P is 0x214.
        const std::uint64_t p64 =
            std::uint64_t{layout_.base} +
            (placement->kind == PlacementKind::Data  ? layout_.data_start
             : placement->kind == PlacementKind::Bss ? layout_.bss_start
                                                     : 0u) +
            placement->address + reloc.offset;
        if (p64 > std::numeric_limits<std::uint32_t>::max()) {
            error(object, fmt::format("relocation offset {:#x} overflows the image address "
                                      "space; the object is malformed",
                                      reloc.offset));
            continue;
        }
        const auto p = static_cast<std::uint32_t>(p64);
        const std::int64_t value = std::int64_t{target.address} + reloc.addend;
        // The old record must be read before it is replaced, since the SUB16 case compares against
        // it. Replacing it ahead of the stores means that a field failing its range check still
        // counts as the preceding relocation.
        const std::optional<PairingRecord> previous = record;
        record = PairingRecord{reloc.kind, reloc.offset, value};
        // Bss has no bytes in either image, so nothing is written, but the relocation has been
        // recorded.
        if (placement->kind == PlacementKind::Bss) {
            continue;
        }

        switch (reloc.kind) {
        case RelocType::Abs32: {
            std::uint8_t* at = field(object, *placement, reloc, 4, "R_68K_32");
            if (at == nullptr) break;
            fs::store_be32(at, low32(value));
            // An absolute target does not move with the program, so the field needs no fixup and
            // may also sit at an odd address.
            if (target.absolute) break;
            if ((p & 1) == 0) {
                // Records where the longword is, not what it holds; the loader adds the program's
                // load address to the value stored there.
                fixups_.push_back(p);
                break;
            }
            const std::string what =
                symbol.name.empty() ? std::string("a pointer") : fmt::format("`{}`", symbol.name);
            error(object,
                  fmt::format("cannot relocate {} at image offset {:#x}: a 32-bit relocation must "
                              "land on an even address, and this one is odd. GEMDOS applies each "
                              "fixup as a longword read-modify-write, which is an Address Error "
                              "on 68000 at an odd address — the program would fault inside the "
                              "loader, before its first instruction. A "
                              "`__attribute__((packed))` struct holding a pointer is the usual "
                              "cause; give the pointer member an even offset, or drop `packed` "
                              "from that struct.",
                              what, p));
            break;
        }
        case RelocType::Abs16:
        case RelocType::Abs8: {
            const bool word = reloc.kind == RelocType::Abs16;
            const std::uint32_t bits = word ? 16 : 8;
            std::uint8_t* at = field(object, *placement, reloc, bits / 8, word ? "R_68K_16" : "R_68K_8");
            if (at == nullptr) break;
            // This is the first half of a symbol difference. Its value alone may be too large for
            // 16 bits although the difference is small, as in 0x12340 − 0x12300 = 0x40, so the
            // range check is skipped along with the store.
            if (word && i + 1 < object.relocs.size() &&
                object.relocs[i + 1].kind == RelocType::Sub16 &&
                object.relocs[i + 1].offset == reloc.offset) {
                break;  // the SUB16 that follows writes the difference
            }
            if (!fits_absolute(value, bits)) {
                error(object, fmt::format("absolute reference to {} resolves to {:#x}, which "
                                          "does not fit the {}-bit field (it is neither zero- nor "
                                          "sign-extendable to 32 bits)",
                                          reference_target(symbol), low32(value), bits));
                break;
            }
            if (word) {
                fs::store_be16(at, static_cast<std::uint16_t>(low32(value)));
            } else {
                *at = static_cast<std::uint8_t>(low32(value));
            }
            if (!target.absolute) {
                // The loader relocates only longwords: such a field keeps its
                // link-time address, which is wrong once the program is
                // loaded anywhere but address 0.
                push_link_warning(
                    diagnostics_, object.name,
                    fmt::format("{}-bit absolute reference to {} resolves to the program "
                                "address {:#x}, which GEMDOS does not relocate at load time; "
                                "the field keeps its link-time value",
                                bits, reference_target(symbol), low32(value)));
            }
            break;
        }
        case RelocType::Pc32: {
            std::uint8_t* at = field(object, *placement, reloc, 4, "R_68K_PC32");
            // There is no range check: the low 32 bits are stored, and address arithmetic wraps at
            // that width.
            if (at != nullptr) fs::store_be32(at, low32(value - p));
            break;
        }
        case RelocType::Pc16:
        case RelocType::Pc8: {
            const bool word = reloc.kind == RelocType::Pc16;
            const std::uint32_t bits = word ? 16 : 8;
            std::uint8_t* at =
                field(object, *placement, reloc, bits / 8, word ? "R_68K_PC16" : "R_68K_PC8");
            if (at == nullptr) break;
            // Measured from the field itself. An 8-bit branch counts from the byte behind its
            // field, so its addend has to carry a −1 to make up for it.
            const std::int64_t displacement = value - p;
            // A declared branch gets a message about its own form, reported at its origin, and
            // refuses values that the plain range would allow. One that passes still goes through
            // the general test below, which also covers fields without a declared branch.
            if (const BranchField* branch = declared_branch(object, reloc)) {
                if (auto problem = branch_displacement_problem(*branch, displacement)) {
                    push_link_error_at(diagnostics_, branch->origin, std::move(*problem));
                    break;
                }
            }
            if (!fits_signed(displacement, bits)) {
                error(object, fmt::format("PC-relative displacement to {} is {} bytes, which "
                                          "does not fit in the {}-bit field the instruction "
                                          "reserved for it",
                                          reference_target(symbol), displacement, bits));
                break;
            }
            if (word) {
                fs::store_be16(at, static_cast<std::uint16_t>(low32(displacement)));
            } else {
                *at = static_cast<std::uint8_t>(low32(displacement));
            }
            break;
        }
        case RelocType::Sub16: {
            if (!previous || previous->kind != RelocType::Abs16 ||
                previous->offset != reloc.offset) {
                error(object,
                      fmt::format("R_68K_SUB16 at offset {:#x} against '{}' is not immediately "
                                  "preceded by an R_68K_16 at the same offset. The pair encodes "
                                  "one symbol difference and is meaningless apart; the object is "
                                  "malformed or its relocations were reordered.",
                                  reloc.offset, symbol.name));
                break;
            }
            std::uint8_t* at = field(object, *placement, reloc, 2, "R_68K_SUB16");
            if (at == nullptr) break;
            // For two program addresses the load address cancels out of the difference, so no
            // fixup is recorded. With 0x12340 from the R_68K_16 and 0x12300 here, 0x40 is stored.
            const std::int64_t difference = previous->value - value;
            if (!fits_signed(difference, 16)) {
                error(object,
                      fmt::format("the displacement is {} bytes, which a 16-bit field cannot "
                                  "hold (-32768..=32767). '{}' and the symbol it is measured "
                                  "from ended up too far apart; move them into the same region "
                                  "or use absolute addressing.",
                                  difference, symbol.name));
                break;
            }
            fs::store_be16(at, static_cast<std::uint16_t>(low32(difference)));
            break;
        }
        case RelocType::None: break;
        case RelocType::Unsupported:
        // Nothing is written, so the field keeps the bytes it had in the image.
        default:
            error(object, fmt::format("relocation type {} against '{}' is not supported by this "
                                      "linker; the field would be left at its placeholder value",
                                      reloc.raw_type, symbol.name));
            break;
        }
    }
}

} // namespace

std::vector<std::uint32_t> apply_relocations(std::span<const LinkObject> objects,
                                             const SectionLayout& layout,
                                             const PlacementIndex& index,
                                             const LinkSymbolTable& table,
                                             std::span<std::uint8_t> text_image,
                                             std::span<std::uint8_t> data_image,
                                             LinkDiagnostics& diagnostics,
                                             const NameViewSet& program_addresses) {
    Relocator relocator(layout, index, table, text_image, data_image, diagnostics,
                        program_addresses);
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        // Object k needs an entry at k + 1 in starts, so an index that covers fewer objects, or is
        // empty, ends the loop before a lookup could run past it.
        if (std::size_t{k} + 1 >= index.starts.size()) {
            break;
        }
        relocator.relocate_object(objects[k], k);
    }
    return relocator.take_fixups();
}

} // namespace link_core
