/*
 * Groups the mergeable string sections by key, then builds one pool per group and rewrites
 * whatever pointed into the old contents. Within a group each section is cut into strings, every
 * string gets a pool offset, and symbols, the symbol table and relocation addends are moved
 * through that mapping. The section contents are replaced last, because the strings are views into
 * them until then. Layout follows, and apply_merge_redirects then copies the addresses of the
 * first sections to the emptied ones.
 */
#include "link-core/src/string_merge.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace link_core {

namespace {

// Sections pool together only when all three fields are equal. The entry size has to match because
// it decides where a string ends and which tails may be shared.
struct PoolKey {
    std::uint32_t entsize = 1;
    std::uint32_t align = 1;
    SectionClass section_class = SectionClass::Data;

    friend auto operator<=>(const PoolKey&, const PoolKey&) = default;
};

// One string of a member section, with the place it takes in the pool.
struct Piece {
    // `start` counts from the start of the member section, `pooled` from the start of the pool;
    // `pooled` stays 0 until merge_pool has placed every string.
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t pooled = 0;
};

// The pieces cover the section from its first byte to its last without gaps, which the offset
// lookup relies on.
struct Member {
    SectionRef ref;
    std::vector<Piece> pieces;  // ascending by start
};

// The result views the section's own bytes, so it is valid only while those contents are in place.
std::string_view bytes_of(ByteView data, const Piece& piece) {
    return {reinterpret_cast<const char*>(data.data()) + piece.start, piece.length};
}

// Cuts contents into pieces, each ending after the first all-zero unit of
// `entsize` bytes; an unterminated rest is a piece of its own.
std::vector<Piece> cut_pieces(ByteView data, std::uint32_t entsize) {
    // `entsize` must be at least 1: with 0 the pieces would have no length and the loop would not
    // end.
    std::vector<Piece> pieces;
    const auto size = static_cast<std::uint32_t>(data.size());
    std::uint32_t start = 0;
    while (start < size) {
        std::uint32_t end = size;
        // Units are counted from the section start, so zeros that straddle two units end nothing.
        // With `entsize` 2, the bytes 41 00 00 00 make one piece of four bytes, ended by the
        // second unit. Comparing `size - unit` avoids an overflowing sum.
        for (std::uint32_t unit = start; size - unit >= entsize; unit += entsize) {
            if (std::all_of(data.begin() + unit, data.begin() + unit + entsize,
                            [](std::uint8_t b) { return b == 0; })) {
                end = unit + entsize;
                break;
            }
        }
        pieces.push_back({start, end - start, 0});
        start = end;
    }
    return pieces;
}

// Finds the first piece that starts past the offset and steps back one. The result is null when
// there are no pieces or the offset lies at or past the end of the last one.
const Piece* covering_piece(const std::vector<Piece>& pieces, std::uint64_t offset) {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                               [](std::uint64_t o, const Piece& p) { return o < p.start; });
    if (it == pieces.begin()) {
        return nullptr;
    }
    --it;
    return offset - it->start < it->length ? &*it : nullptr;
}

// Keeps the distance into the string: offset 5 in a piece starting at 3 and pooled at 10 becomes
// 12. An offset that no piece covers is returned unchanged.
std::uint32_t remap_merged_offset(const std::vector<Piece>& pieces, std::uint32_t offset) {
    const Piece* piece = covering_piece(pieces, offset);
    return piece == nullptr ? offset : offset - piece->start + piece->pooled;
}

// Finds, for a string, the first appended string that ends with it at a
// whole number of units from its start. Every unit-aligned suffix of an
// appended string is entered under a hash of its bytes and its length;
// candidates are confirmed against the pool's bytes.
class TailIndex {
public:
    explicit TailIndex(std::uint32_t entsize) : entsize_(entsize) {}

    // The string must already be in `pool`. Walking from its last byte lets one pass yield the
    // hash of every suffix; the arithmetic wraps modulo 2^64, the same way as in find().
    void add(const std::vector<std::uint8_t>& pool, std::uint32_t offset, std::uint32_t length) {
        // Suffix hashes from the end: h(i) = b[i] * P^(length-1-i) + h(i+1).
        std::uint64_t hash = 0;
        std::uint64_t power = 1;
        for (std::uint32_t i = length; i-- > 0;) {
            hash += pool[offset + i] * power;
            power *= prime;
            // Only suffixes starting on a unit boundary are entered. With `entsize` 2 and a length
            // of 6, those start at 4, 2 and 0; the last is the whole string.
            if (i % entsize_ == 0) {
                auto& slots = suffixes_[{hash, length - i}];
                slots.push_back(offset + i);
            }
        }
    }

    std::optional<std::uint32_t> find(const std::vector<std::uint8_t>& pool,
                                      std::string_view bytes) const {
        // Must compute the same hash as add(), byte for byte, or no stored suffix would be found.
        std::uint64_t hash = 0;
        std::uint64_t power = 1;
        for (std::size_t i = bytes.size(); i-- > 0;) {
            hash += static_cast<std::uint8_t>(bytes[i]) * power;
            power *= prime;
        }
        auto it = suffixes_.find({hash, static_cast<std::uint32_t>(bytes.size())});
        if (it == suffixes_.end()) {
            return std::nullopt;
        }
        // Equal hash and length do not prove equal bytes, so each candidate is compared. The read
        // stays inside the pool because a stored suffix runs to the end of its string and has this
        // same length.
        for (std::uint32_t offset : it->second) {
            if (std::memcmp(pool.data() + offset, bytes.data(), bytes.size()) == 0) {
                return offset;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint64_t prime = 0x100000001B3ull;

    struct KeyHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& key) const {
            return static_cast<std::size_t>(key.first ^ (std::uint64_t{key.second} << 40));
        }
    };

    std::uint32_t entsize_;
    // Offsets in order of appending, so the first match is the first string.
    std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::uint32_t>,
                       KeyHash>
        suffixes_;
};

void merge_pool(std::vector<LinkObject>& objects, LinkSymbolTable& table, SectionSet* removed,
                const PoolKey& key, std::vector<Member>& members, MergeResult& result) {
    const std::uint32_t e = key.entsize;
    auto section_of = [&objects](SectionRef ref) -> LinkSection& {
        return objects[ref.object].sections[ref.section];
    };
    bool any_piece = false;
    for (Member& member : members) {
        member.pieces = cut_pieces(section_of(member.ref).data, e);
        any_piece = any_piece || !member.pieces.empty();
    }
    // When all members are empty they are left as they are, flags included, and no pool or
    // redirect is made.
    if (!any_piece) {
        return;
    }

    // Distinct strings in order of first occurrence, then longest first and
    // by bytes among equals.
    std::vector<std::string_view> distinct;
    // The set compares the viewed bytes, not their addresses, so equal strings from different
    // objects count as one.
    std::unordered_set<std::string_view> seen;
    for (const Member& member : members) {
        for (const Piece& piece : member.pieces) {
            const std::string_view bytes = bytes_of(section_of(member.ref).data, piece);
            if (seen.insert(bytes).second) {
                distinct.push_back(bytes);
            }
        }
    }
    // A string can only be the tail of one at least as long, so going longest first means its host
    // is already in the pool when it is looked up. The byte order among equals makes the layout
    // independent of the order of the inputs.
    std::sort(distinct.begin(), distinct.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });

    std::vector<std::uint8_t> pool;
    TailIndex tails(e);
    std::unordered_map<std::string_view, std::uint32_t> pooled_offset;
    for (std::string_view bytes : distinct) {
        // For "ab" and "b", both zero-terminated, "ab" is appended at 0 and "b" is found inside it
        // at 1, adding no bytes.
        if (auto tail = tails.find(pool, bytes)) {
            pooled_offset.emplace(bytes, *tail);
            continue;
        }
        const auto offset = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), bytes.begin(), bytes.end());
        tails.add(pool, offset, static_cast<std::uint32_t>(bytes.size()));
        pooled_offset.emplace(bytes, offset);
    }
    // All offsets must be set before any symbol is remapped below, since the remapping reads
    // `pooled`.
    for (Member& member : members) {
        for (Piece& piece : member.pieces) {
            piece.pooled = pooled_offset.at(bytes_of(section_of(member.ref).data, piece));
        }
    }

    // Holds pointers into `members`, which must not grow or shrink from here on.
    std::unordered_map<SectionRef, const Member*, SectionRefHash> member_of;
    for (const Member& member : members) {
        member_of.emplace(member.ref, &member);
    }

    // The objects' own section symbols, remembering their old values for the
    // relocations.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> old_values;
    // Every section symbol has to be moved before the relocation pass, which subtracts the new
    // symbol value from the new target.
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        std::vector<LinkSymbol>& symbols = objects[k].symbols;
        for (std::uint32_t i = 0; i < symbols.size(); ++i) {
            LinkSymbol& symbol = symbols[i];
            if (symbol.kind != LinkSymbolKind::Section) {
                continue;
            }
            auto found = member_of.find({k, symbol.section});
            if (found == member_of.end()) {
                continue;
            }
            // Keyed by object and symbol index, the pair by which a relocation finds its symbol.
            old_values.emplace(std::pair{k, i}, symbol.value);
            symbol.value = remap_merged_offset(found->second->pieces, symbol.value);
        }
    }
    // One walk over the symbol state for all members of the pool.
    remap_section_symbols(table, [&member_of](std::uint32_t object, std::uint16_t section,
                                              std::uint32_t value) -> std::optional<std::uint32_t> {
        auto found = member_of.find({object, section});
        if (found == member_of.end()) {
            return std::nullopt;
        }
        return remap_merged_offset(found->second->pieces, value);
    });
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        LinkObject& object = objects[k];
        // All relocations of the object are looked at, whichever section they patch. Those whose
        // symbol is not a remapped section symbol keep their addend.
        for (LinkReloc& reloc : object.relocs) {
            auto old = old_values.find({k, reloc.symbol});
            if (old == old_values.end()) {
                continue;
            }
            const LinkSymbol& symbol = object.symbols[reloc.symbol];
            const std::vector<Piece>& pieces = member_of.at({k, symbol.section})->pieces;
            // The string meant is the one at old value plus addend, not the one at the symbol
            // itself, so the sum is formed before the lookup. Clamping at 0 keeps the cast to
            // unsigned below from producing a huge offset.
            const std::int64_t target = std::max<std::int64_t>(
                0, std::int64_t{old->second} + std::int64_t{reloc.addend});
            std::int64_t new_target = target;
            if (const Piece* piece = covering_piece(pieces, static_cast<std::uint64_t>(target))) {
                new_target = target - piece->start + piece->pooled;
            }
            // Symbol and target may move by different amounts, so the addend is the new distance
            // between them. In a section holding "b" at 0 and "ab" at 2, a symbol at 0 moves to 1;
            // an addend of 2 meant "ab", now at 0, so it becomes 0 - 1 = -1.
            reloc.addend = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(new_target - symbol.value)));
        }
    }

    // From here the sections view the pool's heap buffer, which survives moves of the vector and
    // of the result. The result has to outlive every use of those sections.
    result.pools.push_back(std::move(pool));
    const std::vector<std::uint8_t>& contents = result.pools.back();
    const std::uint32_t cleared = shf_alloc | shf_merge | shf_strings;
    for (std::size_t m = 0; m < members.size(); ++m) {
        LinkSection& section = section_of(members[m].ref);
        // With the merge and strings flags gone, another run of merge_strings would pass these
        // sections over.
        section.flags = (section.flags & ~cleared) | shf_alloc;
        if (m == 0) {
            section.data = contents;
            section.size = static_cast<std::uint32_t>(contents.size());
            continue;
        }
        section.data = {};
        section.size = 0;
        if (removed != nullptr) {
            removed->insert(members[m].ref);
        }
        // Recorded even when `removed` is null, so the emptied sections can still be given an
        // address.
        result.redirects.emplace(members[m].ref, members[0].ref);
    }
}

} // namespace

MergeResult merge_strings(std::vector<LinkObject>& objects, LinkSymbolTable& table,
                          SectionSet* removed) {
    std::map<PoolKey, std::vector<Member>> pools;
    // The map iterates in key order; this list keeps the order in which the keys were first met,
    // so the pools come out in input order.
    std::vector<PoolKey> pool_order;
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        const std::vector<LinkSection>& sections = objects[k].sections;
        for (std::uint32_t s = 0; s < sections.size(); ++s) {
            const LinkSection& section = sections[s];
            // A section needs both flags; one marked merge without strings is left alone.
            if ((removed != nullptr && removed->contains({k, s})) ||
                (section.flags & shf_merge) == 0 || (section.flags & shf_strings) == 0) {
                continue;
            }
            // An entry size of 0 is taken as 1, which the cutting loop and the modulo in TailIndex
            // depend on. An alignment of 0 also becomes 1, so such sections share a pool with
            // those aligned to 1.
            const PoolKey key{std::max<std::uint32_t>(section.entsize, 1),
                              std::max<std::uint32_t>(section.align, 1), section.section_class};
            auto [it, inserted] = pools.try_emplace(key);
            if (inserted) {
                pool_order.push_back(key);
            }
            // Members are added by object, then by section index, so the lowest one becomes the
            // first section that receives the contents.
            it->second.push_back({{k, s}, {}});
        }
    }
    MergeResult result;
    result.pools.reserve(pool_order.size());
    for (const PoolKey& key : pool_order) {
        merge_pool(objects, table, removed, key, pools[key], result);
    }
    return result;
}

void apply_merge_redirects(std::span<Placement> placements, const RedirectMap& redirects) {
    if (redirects.empty()) {
        return;
    }
    // All addresses are gathered before any is changed. One lookup is enough, because a redirect
    // leads to a pool's first section, which is never redirected itself.
    std::unordered_map<SectionRef, std::uint32_t, SectionRefHash> address_of;
    for (const Placement& p : placements) {
        address_of.emplace(SectionRef{p.object, p.section}, p.address);
    }
    for (Placement& p : placements) {
        auto redirect = redirects.find({p.object, p.section});
        if (redirect == redirects.end()) {
            continue;
        }
        auto target = address_of.find(redirect->second);
        // If the first section has no placement, the emptied one keeps the address it had.
        if (target != address_of.end()) {
            p.address = target->second;
        }
    }
}

} // namespace link_core

