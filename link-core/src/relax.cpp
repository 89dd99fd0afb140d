/*
 * Widens short PC-relative fields whose targets lie too far away once the sections are laid out.
 * Candidates are collected once, then repeated passes measure each distance in the current layout
 * and widen what does not fit; growth moves later code, so a pass that widened something is
 * followed by another. New bytes and sizes go to the outcome, while relocations, symbols and the
 * table change in place. After a run the objects' offsets therefore match the outcome's bytes and
 * not section.data.
 */
#include "link-core/src/relax.hpp"

#include <fmt/format.h>

#include "fs/src/big_endian.hpp"

namespace link_core {

namespace {

constexpr std::uint8_t ea_pc_displacement = 0x3A;  // mode 7, register 2: (d16,PC)
constexpr std::uint8_t ea_absolute_long = 0x39;    // mode 7, register 1: (xxx).L
constexpr std::uint16_t bra_w = 0x6000;
constexpr std::uint16_t bsr_w = 0x6100;
constexpr std::uint16_t jmp_absolute_long = 0x4EF9;
constexpr std::uint16_t jsr_absolute_long = 0x4EB9;
constexpr std::uint16_t cmpi_l_pc_displacement = 0x0CBA;

// Does no bounds check: the caller must make sure that both bytes at the offset lie within data.
std::uint16_t word_at(std::span<const std::uint8_t> data, std::uint32_t offset) {
    return fs::load_be16(data.data() + offset);
}

bool fits_i8(std::int64_t value) { return value >= -128 && value <= 127; }

// An opcode word that reads its (d16,PC) operand as a source, with the
// operand's displacement directly behind it.
bool is_pc_source_opcode(std::uint16_t w) {
    // The low six bits hold the operand's mode and register. For LEA (d16,PC),A0, 0x41FA & 0x3F
    // gives 0x3A, and 0x41FA & 0xF1C0 gives 0x41C0, the mask having dropped the number of the
    // address register.
    if ((w & 0x3F) != ea_pc_displacement) {
        return false;
    }
    if ((w & 0xF1C0) == 0x41C0) return true;  // LEA
    if ((w & 0xF1C0) == 0x4180) return true;  // CHK.W
    const std::uint16_t upper = w & 0xFFC0;
    if (upper == 0x4840 || upper == 0x4EC0 || upper == 0x4E80) return true;  // PEA, JMP, JSR
    // MOVE has 00 in its top two bits and a nonzero size behind them; the immediate and bit
    // instructions have 00 in both places. MOVE.L (d16,PC),D0 is 0x203A and passes.
    if ((w & 0xC000) == 0 && (w & 0x3000) != 0) return true;  // MOVE, MOVEA
    // <ea>,Dn and <ea>,An forms: opmodes 0 to 2 (to Dn) and 3 and 7 (word
    // and long to An, or MULU/MULS/DIVU/DIVS.W on the AND and OR lines).
    switch (w & 0xF000) {
    case 0x8000:  // OR, DIVU.W, DIVS.W
    case 0x9000:  // SUB, SUBA
    case 0xB000:  // CMP, CMPA
    case 0xC000:  // AND, MULU.W, MULS.W
    case 0xD000: {  // ADD, ADDA
        const unsigned opmode = (w >> 6) & 7;
        return opmode <= 3 || opmode == 7;
    }
    default: return false;
    }
}

// Holds the state of one run: grown_ runs parallel to candidates_, and layout_ with index_ caches
// the addresses for the sizes in outcome_. An instance is good for a single run, as run() moves
// the outcome out.
class Relaxation {
public:
    Relaxation(std::vector<LinkObject>& objects, LinkSymbolTable& table,
               const SectionSet* discarded, const LayoutConfig& config, bool widen_all)
        : objects_(objects), table_(table), discarded_(discarded), config_(config),
          widen_all_(widen_all) {}

    std::expected<RelaxOutcome, DidNotConverge> run() {
        // The stored positions stay valid throughout, since widening edits relocations but never
        // adds, removes or reorders them.
        candidates_ = collect_relax_candidates(objects_);
        grown_.assign(candidates_.size(), false);
        for (const RelaxCandidate& c : candidates_) {
            if (c.mode == CandidateMode::PcDisplacement) {
                ++outcome_.summary.pc_displacement_candidates;
            } else {
                ++outcome_.summary.branch_candidates;
            }
        }
        if (candidates_.empty()) {
            return std::move(outcome_);
        }
        // A candidate is taken at most once, so n candidates allow at most n passes that widen and
        // one that finds nothing. With 3 candidates that makes 4 passes, within the bound of 5.
        const std::uint64_t bound = candidates_.size() + 2;
        std::uint64_t passes = 0;
        bool widened = true;
        while (widened) {
            if (passes == bound) {
                return std::unexpected(DidNotConverge{bound});
            }
            ++passes;
            widened = false;
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                // Evaluated even with widen_all_, so a candidate whose section has no placement or
                // whose symbol index is out of range is left alone.
                const std::optional<std::int64_t> distance = evaluate(i);
                if (!distance) continue;
                const bool fits = candidates_[i].mode == CandidateMode::ShortBranch
                                      ? fits_i8(*distance)
                                      : fits_i16(*distance);
                if (widen_all_ || !fits) {
                    widen(i);
                    widened = true;
                }
            }
        }
        return std::move(outcome_);
    }

private:
    std::vector<LinkObject>& objects_;
    LinkSymbolTable& table_;
    const SectionSet* discarded_;
    const LayoutConfig& config_;
    bool widen_all_;
    std::vector<RelaxCandidate> candidates_;
    std::vector<bool> grown_;
    RelaxOutcome outcome_;
    // The layout of the current sizes; rebuilt after every widening.
    std::optional<SectionLayout> layout_;
    PlacementIndex index_;

    // T − P of a candidate in the current layout; none when it cannot be
    // evaluated (relocation reports what is wrong with it).
    std::optional<std::int64_t> evaluate(std::size_t i) {
        const RelaxCandidate& c = candidates_[i];
        if (grown_[i]) return std::nullopt;
        const LinkObject& object = objects_[c.object];
        if (c.reloc >= object.relocs.size()) return std::nullopt;
        const LinkReloc& reloc = object.relocs[c.reloc];
        if (reloc.symbol >= object.symbols.size()) return std::nullopt;
        // Rebuilt only on the first evaluation after a widening, so the candidates tested in
        // between share one layout. The size overrides have to be passed, because the sections
        // themselves keep their old size.
        if (!layout_) {
            layout_ = compute_layout(objects_, config_, discarded_, outcome_.sizes);
            index_ = build_placement_index(layout_->placements,
                                           static_cast<std::uint32_t>(objects_.size()));
        }
        const Placement* p = find_placement(index_, {c.object, c.section});
        if (p == nullptr) return std::nullopt;
        const std::int64_t place = std::int64_t{placement_start(*layout_, *p)} + reloc.offset;
        const TargetAddress target = relocation_target_address(
            object.symbols[reloc.symbol], table_, *layout_, index_, c.object);
        return std::int64_t{target.address} + reloc.addend - place;
    }

    bool is_section_symbol_of(const LinkObject& object, std::uint32_t symbol,
                              std::uint16_t section) const {
        if (symbol >= object.symbols.size()) return false;
        const LinkSymbol& s = object.symbols[symbol];
        return s.kind == LinkSymbolKind::Section && s.name.empty() && s.section == section;
    }

    void widen(std::size_t i) {
        const RelaxCandidate& c = candidates_[i];
        // Marked before the checks below, so a candidate they turn away is not tried again and the
        // bound on passes holds.
        grown_[i] = true;
        LinkObject& object = objects_[c.object];
        LinkSection& section = object.sections[c.section];
        const SectionRef ref{c.object, c.section};
        // The first widening in a section starts from a copy of its input bytes; later ones edit
        // the same copy, which the moved relocation offsets already match.
        auto [it, fresh] = outcome_.contents.try_emplace(ref);
        std::vector<std::uint8_t>& bytes = it->second;
        if (fresh) bytes.assign(section.data.begin(), section.data.end());

        LinkReloc& own = object.relocs[c.reloc];
        const std::uint32_t o = own.offset;
        std::uint32_t insertion = 0;
        switch (c.mode) {
        case CandidateMode::PcDisplacement:
            if (o < 2 || std::size_t{o} + 2 > bytes.size() ||
                (bytes[o - 1] & 0x3F) != ea_pc_displacement) {
                return;
            }
            // The upper ten bits of the opcode stay and only the operand mode changes: LEA
            // (d16,PC),A0 goes from 0x41FA to 0x41F9.
            insertion = widen_operand_field(
                bytes, o,
                static_cast<std::uint16_t>(bytes[o - 2] << 8 | (bytes[o - 1] & 0xC0) |
                                           ea_absolute_long));
            break;
        case CandidateMode::ShortBranch:
            if (o < 1 || o >= bytes.size() || (bytes[o - 1] & 0xF0) != 0x60) {
                return;
            }
            // A displacement byte of 0 makes the processor read a 16-bit displacement from the
            // next word, which is the one inserted here. With o at 1, the bytes 66 10 become 66 00
            // 00 00 and the insertion point is 2.
            bytes[o] = 0;
            bytes.insert(bytes.begin() + o + 1, 2, 0);
            insertion = o + 1;
            break;
        case CandidateMode::WordBranch: {
            if (o < 2 || std::size_t{o} + 2 > bytes.size()) return;
            const std::uint16_t opcode = word_at(bytes, o - 2);
            if (opcode != bra_w && opcode != bsr_w) return;
            insertion = widen_operand_field(bytes, o,
                                            opcode == bra_w ? jmp_absolute_long
                                                            : jsr_absolute_long);
            break;
        }
        }

        const std::uint32_t old_size =
            outcome_.sizes.contains(ref) ? outcome_.sizes[ref] : section.size;
        outcome_.sizes[ref] = old_size + 2;
        if (c.mode == CandidateMode::PcDisplacement) {
            ++outcome_.summary.pc_displacements_widened;
        } else {
            ++outcome_.summary.branches_widened;
        }
        layout_.reset();

        for (std::size_t r = 0; r < object.relocs.size(); ++r) {
            LinkReloc& reloc = object.relocs[r];
            if (r == c.reloc) continue;
            // An offset equal to the insertion point belongs to what follows the widened
            // instruction, so it moves too.
            if (reloc.section == c.section && reloc.offset >= insertion) reloc.offset += 2;
            if (is_section_symbol_of(object, reloc.symbol, c.section)) {
                // The addend of a nameless section symbol is an offset into the section and must
                // move like a label. An 8-bit branch field sits one byte before the address the
                // processor counts from, so its addend is one less than the target: addend 9 means
                // offset 10, which moves for an insertion at 10.
                const std::int64_t reach =
                    std::int64_t{reloc.addend} + (reloc.kind == RelocType::Pc8 ? 1 : 0);
                if (insertion <= reach) {
                    reloc.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(reloc.addend) + 2u);
                }
            }
        }
        for (LinkSymbol& symbol : object.symbols) {
            if (symbol.kind == LinkSymbolKind::Section && symbol.section == c.section &&
                symbol.value >= insertion) {
                symbol.value += 2;
            }
        }
        shift_symbols_after(table_, c.object, c.section, insertion);

        const bool own_section_symbol = is_section_symbol_of(object, own.symbol, c.section);
        const auto grow_addend = [&own](std::uint32_t by) {
            own.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(own.addend) + by);
        };
        // The relocation has to follow the new instruction, or the later patch would write the
        // wrong width and form. In the two absolute forms the offset stays, as the long address
        // begins where the displacement was.
        switch (c.mode) {
        case CandidateMode::WordBranch:
            if (own_section_symbol && insertion <= std::int64_t{own.addend}) grow_addend(2);
            own.kind = RelocType::Abs32;
            own.raw_type = 1;
            break;
        case CandidateMode::ShortBranch:
            // The field moves one byte on, from the opcode's low byte to the word behind it, so
            // the addend grows by 1 to keep S + A − P unchanged. That must happen before the
            // comparison below, which needs the true target offset. With o at 11 and addend 19,
            // the addend becomes 20, and the insertion at 12 then makes it 22.
            own.kind = RelocType::Pc16;
            own.raw_type = 5;
            own.offset = o + 1;
            grow_addend(1);
            // Only an offset into this very section moves with the
            // insertion; a name or another section's offset does not.
            if (own_section_symbol && insertion <= std::int64_t{own.addend}) grow_addend(2);
            break;
        // The addend needs no shift, because collection leaves out operands whose symbol lies in
        // their own section.
        case CandidateMode::PcDisplacement:
            own.kind = RelocType::Abs32;
            own.raw_type = 1;
            break;
        }
    }
};

} // namespace

std::string did_not_converge_text(const DidNotConverge& failure) {
    return fmt::format("DidNotConverge {{ bound: {} }}", failure.bound);
}

LinkDiagnostic relax_failure_diagnostic(const DidNotConverge& failure) {
    return {"<linker>",
            fmt::format("PC-relative relaxation did not converge: {}",
                        did_not_converge_text(failure)),
            LinkSeverity::Error};
}

bool fits_i16(std::int64_t value) { return value >= -32768 && value <= 32767; }

bool is_widenable_pc_operand(std::span<const std::uint8_t> data, std::uint32_t offset) {
    if (offset < 2 || std::size_t{offset} + 2 > data.size()) {
        return false;
    }
    if (!is_pc_source_opcode(word_at(data, offset - 2))) {
        return false;
    }
    // If the word before the supposed opcode itself ends in the (d16,PC) mode, it is taken as the
    // real opcode and the word between as its extension. A MOVEM.L of 0x4CFA with the mask 0x41FA
    // would otherwise pass for LEA.
    if (offset >= 4 && (word_at(data, offset - 4) & 0x3F) == ea_pc_displacement) {
        return false;
    }
    // CMPI.L carries a two-word immediate, so its opcode lies three words before the field, and
    // the low half of the immediate could look like an opcode.
    return offset < 6 || word_at(data, offset - 6) != cmpi_l_pc_displacement;
}

std::vector<RelaxCandidate> collect_relax_candidates(std::span<const LinkObject> objects) {
    std::vector<RelaxCandidate> candidates;
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        const LinkObject& object = objects[k];
        for (std::uint32_t r = 0; r < object.relocs.size(); ++r) {
            const LinkReloc& reloc = object.relocs[r];
            if (reloc.section >= object.sections.size()) continue;
            const ByteView data = object.sections[reloc.section].data;
            const std::uint32_t o = reloc.offset;
            if (reloc.kind == RelocType::Pc8) {
                if (o >= 1 && o < data.size() && (data[o - 1] & 0xF0) == 0x60) {
                    candidates.push_back({r, k, reloc.section, CandidateMode::ShortBranch});
                }
                continue;
            }
            if (reloc.kind != RelocType::Pc16 || o < 2 || std::size_t{o} + 2 > data.size()) {
                continue;
            }
            const std::uint16_t opcode = word_at(data, o - 2);
            // A conditional word branch is not matched here, and its low six bits are zero, so it
            // fails the operand test below as well; it keeps its 16-bit field whatever the
            // distance.
            if (opcode == bra_w || opcode == bsr_w) {
                candidates.push_back({r, k, reloc.section, CandidateMode::WordBranch});
                continue;
            }
            const bool same_section =
                reloc.symbol < object.symbols.size() &&
                object.symbols[reloc.symbol].kind == LinkSymbolKind::Section &&
                object.symbols[reloc.symbol].section == reloc.section;
            if (!same_section && is_widenable_pc_operand(data, o)) {
                candidates.push_back({r, k, reloc.section, CandidateMode::PcDisplacement});
            }
        }
    }
    return candidates;
}

std::uint32_t widen_operand_field(std::vector<std::uint8_t>& bytes, std::uint32_t offset,
                                  std::uint16_t opcode) {
    // The offset must be at least 2, with two bytes present from there on. With offset 2, the
    // bytes 60 00 00 00 become 4E F9 00 00 00 00 for JMP and the answer is 4.
    fs::store_be16(bytes.data() + offset - 2, opcode);
    bytes.insert(bytes.begin() + offset + 2, 2, 0);
    return offset + 2;
}

std::expected<RelaxOutcome, DidNotConverge> relax_pc_relative(std::vector<LinkObject>& objects,
                                                              LinkSymbolTable& table,
                                                              const SectionSet* discarded,
                                                              const LayoutConfig& config,
                                                              bool widen_all) {
    return Relaxation(objects, table, discarded, config, widen_all).run();
}

} // namespace link_core
