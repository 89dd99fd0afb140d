#pragma once

// A map from names to small plain values for a table that grows to hundreds
// of thousands of names and is searched on almost every line (the symbol
// table). A node-based hash map spends a search on three or four cache
// misses: the bucket, the node before the one wanted, the node, and the text
// of a long name. Here a search reads one slot of a flat index and then the
// record, which holds the value and the name's bytes side by side.
//
// Records are appended to chunks that never move, so a reference to a value
// stays valid for the life of the map. A name taken out keeps its record,
// marked absent, and gets it back when it returns: the index never has to
// delete, and a walk visits the present names in the order their records
// were made, the same on every run and every host.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// Whether the `size` bytes at `a` and at `b` are equal, reading no byte past
// either. Names are mostly a few bytes: words loaded in place (overlapping at
// the tail) compare them without a call into the library.
inline bool same_name_bytes(const char* a, const char* b, std::size_t size) noexcept {
    if (size > 16) {
        return std::memcmp(a, b, size) == 0;
    }
    const auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (size >= 8) {
        return word(a) == word(b) && word(a + size - 8) == word(b + size - 8);
    }
    if (size >= 4) {
        return half(a) == half(b) && half(a + size - 4) == half(b + size - 4);
    }
    return size == 0 ||
           (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

template <typename Value>
class FlatNameMap {
    static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>,
                  "records are copied as bytes and dropped without destructors");

public:
    // One name's record. The name's bytes follow it in the chunk, from the
    // next multiple of the record's alignment. The presence flag shares a
    // word with the size, so that a record of a 32-byte value of 4-byte
    // alignment and a name of up to eight bytes takes 44 bytes. The name's
    // hash is kept in the index alone, which is grown from its own slots.
    struct Record {
        Value value;
        std::uint32_t name_size : 31 = 0;
        std::uint32_t present : 1 = 0;

        std::string_view name() const noexcept {
            return {reinterpret_cast<const char*>(this + 1), name_size};
        }
    };

    // A present name as a walk answers it.
    template <bool Const>
    struct EntryRef {
        std::string_view name;
        std::conditional_t<Const, const Value&, Value&> value;
    };

private:
    // Records are placed in units of their alignment, four or eight bytes; a
    // record's reference is its chunk's number above the unit's offset in
    // the chunk.
    using Unit = std::conditional_t<(alignof(Record) > 4), std::uint64_t, std::uint32_t>;
    static constexpr std::uint32_t offset_bits = sizeof(Unit) == 8 ? 15 : 16;
    static constexpr std::uint32_t chunk_units = std::uint32_t{1} << offset_bits;  // 256 KiB
    static constexpr std::uint32_t first_chunk_units = 64;
    static constexpr std::uint32_t no_record = 0xFFFFFFFFu;
    // Chunk numbers stop below the one whose last unit would read as
    // `no_record`; with full-size chunks that is 32 GiB of records.
    static constexpr std::size_t chunk_limit = no_record >> offset_bits;

    static_assert(alignof(Record) <= alignof(Unit));

    struct Chunk {
        std::unique_ptr<Unit[]> units;
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
    };

    // An index entry: the low half of the name's hash, compared before the
    // record is read (its bits above the index's mask tell names apart) and
    // read again to place the entry in a grown index, and the record's
    // reference.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t record = no_record;
    };

    // Whether the record is the name's.
    static bool holds_name(const Record& record, std::string_view name) noexcept {
        return record.name_size == name.size() &&
               same_name_bytes(reinterpret_cast<const char*>(&record + 1), name.data(),
                               name.size());
    }

    static std::uint32_t units_of(std::size_t name_size) noexcept {
        return static_cast<std::uint32_t>((sizeof(Record) + name_size + sizeof(Unit) - 1) /
                                          sizeof(Unit));
    }

    template <bool Const>
    class Iterator {
        using Map = std::conditional_t<Const, const FlatNameMap, FlatNameMap>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntryRef<Const>;
        using difference_type = std::ptrdiff_t;
        using reference = EntryRef<Const>;

        Iterator() = default;
        Iterator(Map* map, std::size_t chunk, std::uint32_t offset)
            : map_(map), chunk_(chunk), offset_(offset) {
            skip_absent();
        }

        reference operator*() const {
            auto* record = map_->record_at(chunk_, offset_);
            return {record->name(), record->value};
        }
        Iterator& operator++() {
            step();
            skip_absent();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.chunk_ == b.chunk_ && a.offset_ == b.offset_;
        }

    private:
        void step() {
            offset_ += units_of(map_->record_at(chunk_, offset_)->name_size);
            if (offset_ >= map_->chunks_[chunk_].used) {
                ++chunk_;
                offset_ = 0;
            }
        }
        void skip_absent() {
            while (chunk_ < map_->chunks_.size() && !map_->record_at(chunk_, offset_)->present) {
                step();
            }
        }

        Map* map_ = nullptr;
        std::size_t chunk_ = 0;
        std::uint32_t offset_ = 0;
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    FlatNameMap() = default;
    FlatNameMap(FlatNameMap&&) noexcept = default;
    FlatNameMap& operator=(FlatNameMap&&) noexcept = default;
    ~FlatNameMap() = default;

    // A copy lays its records out exactly as the original does, so the
    // index is copied as it stands.
    FlatNameMap(const FlatNameMap& other)
        : slots_(other.slots_), records_(other.records_), present_(other.present_) {
        chunks_.reserve(other.chunks_.size());
        for (const Chunk& chunk : other.chunks_) {
            Chunk& copy = chunks_.emplace_back();
            copy.units = std::make_unique_for_overwrite<Unit[]>(chunk.capacity);
            copy.capacity = chunk.capacity;
            copy.used = chunk.used;
            std::memcpy(copy.units.get(), chunk.units.get(), std::size_t{chunk.used} * sizeof(Unit));
        }
    }
    FlatNameMap& operator=(const FlatNameMap& other) {
        if (this != &other) {
            FlatNameMap copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    std::size_t size() const noexcept { return present_; }
    bool empty() const noexcept { return present_ == 0; }
    // The slots of the index: room for three quarters as many records.
    std::size_t index_size() const noexcept { return slots_.size(); }

    // Drops every record and the index.
    void clear() noexcept {
        chunks_.clear();
        slots_.clear();
        records_ = 0;
        present_ = 0;
    }

    // A map of the present names alone, its index sized for them: a copy
    // of a map many of whose names were taken out holds none of their
    // records.
    FlatNameMap present_copy() const {
        FlatNameMap copy;
        copy.reserve(present_);
        for_each_present([&](std::uint32_t, const Record& record) {
            copy.set_present(*copy.claim(record.name(), record.value).first, true);
        });
        return copy;
    }

    // Sizes the index for `count` names, so that filling it rehashes nothing.
    void reserve(std::size_t count) {
        if (count * 4 > slots_.size() * 3) {
            rebuild_index(count);
        }
    }

    Value* find(std::string_view name) {
        Record* record = find_record(name);
        return record != nullptr && record->present ? &record->value : nullptr;
    }
    const Value* find(std::string_view name) const {
        const Record* record = find_record(name);
        return record != nullptr && record->present ? &record->value : nullptr;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The record of a present name, whose name() is the map's own copy.
    const Record* find_present(std::string_view name) const {
        const Record* record = find_record(name);
        return record != nullptr && record->present ? record : nullptr;
    }
    Record* find_present(std::string_view name) {
        Record* record = find_record(name);
        return record != nullptr && record->present ? record : nullptr;
    }

    // The lasting reference of a present name's record (see reference_of),
    // found by the one search that finds the record.
    std::optional<std::uint32_t> find_present_reference(std::string_view name) const {
        const std::uint32_t reference = find_slot_record(name);
        if (reference == no_record || !record_of(reference)->present) {
            return std::nullopt;
        }
        return reference;
    }

    // Starts loading the index entry a search for the name begins at, for a
    // search made soon after: the index of a map of many names lies outside
    // the cache, and a walk that knows its next names ahead waits for it
    // once instead of at every search.
    void prefetch(std::string_view name) const noexcept {
        if (!slots_.empty()) {
            const auto tag = static_cast<std::uint32_t>(IndexNameHash{}(name));
            const Slot* slot = &slots_[tag & (slots_.size() - 1)];
            __builtin_prefetch(slot);
            // GCC 12 drops a prefetch of an address worked out from the
            // name's bytes as if it did nothing, unless the address is seen
            // to be used.
            asm volatile("" : : "r"(slot));
        }
    }

    // The name's record, present or absent; null when the name never had one.
    Record* find_record(std::string_view name) {
        return const_cast<Record*>(std::as_const(*this).find_record(name));
    }
    const Record* find_record(std::string_view name) const {
        const std::uint32_t reference = find_slot_record(name);
        return reference == no_record ? nullptr : record_of(reference);
    }

    // The name's record; a new one is absent and holds `blank`. The flag
    // tells whether the record was made by this call.
    std::pair<Record*, bool> claim(std::string_view name, const Value& blank) {
        if (records_ + 1 > slots_.size() / 4 * 3) {
            rebuild_index(records_ + 1);
        }
        const auto tag = static_cast<std::uint32_t>(IndexNameHash{}(name));
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = tag & mask;
        for (;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.record == no_record) {
                break;
            }
            if (slot.tag == tag) {
                Record* record = record_of(slot.record);
                if (holds_name(*record, name)) {
                    return {record, false};
                }
            }
        }
        const std::uint32_t reference = append(name, blank);
        slots_[i] = {tag, reference};
        ++records_;
        return {record_of(reference), true};
    }

    // A record's lasting reference: unlike its address, it names the same
    // record in a copy of the map. Records are found from the newest chunk
    // back, where the record just made lies.
    std::uint32_t reference_of(const Record& record) const noexcept {
        const auto* unit = reinterpret_cast<const Unit*>(&record);
        const std::less<const Unit*> before;
        for (std::size_t c = chunks_.size(); c-- > 0;) {
            const Unit* first = chunks_[c].units.get();
            if (!before(unit, first) && before(unit, first + chunks_[c].used)) {
                return static_cast<std::uint32_t>((c << offset_bits) |
                                                  static_cast<std::uint32_t>(unit - first));
            }
        }
        return no_record;
    }
    const Record& record(std::uint32_t reference) const noexcept { return *record_of(reference); }
    Record& record(std::uint32_t reference) noexcept { return *record_of(reference); }

    void set_present(Record& record, bool present) noexcept {
        if (record.present != present) {
            record.present = present;
            present_ = present ? present_ + 1 : present_ - 1;
        }
    }

    // Every record, present or absent, in the order they were made.
    template <typename Visit>
    void for_each_record(Visit&& visit) {
        for (Chunk& chunk : chunks_) {
            for (std::uint32_t offset = 0; offset < chunk.used;) {
                auto* record = reinterpret_cast<Record*>(chunk.units.get() + offset);
                offset += units_of(record->name_size);
                visit(*record);
            }
        }
    }

    // Every present record with its lasting reference, in the order a walk
    // visits them.
    template <typename Visit>
    void for_each_present(Visit&& visit) const {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const Chunk& chunk = chunks_[c];
            for (std::uint32_t offset = 0; offset < chunk.used;) {
                const Record* record = record_at(c, offset);
                if (record->present) {
                    visit(static_cast<std::uint32_t>((c << offset_bits) | offset), *record);
                }
                offset += units_of(record->name_size);
            }
        }
    }

    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, chunks_.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks_.size(), 0}; }

private:
    // The reference the index holds for the name, or `no_record`.
    std::uint32_t find_slot_record(std::string_view name) const {
        if (records_ == 0) {
            return no_record;
        }
        const auto tag = static_cast<std::uint32_t>(IndexNameHash{}(name));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.record == no_record) {
                return no_record;
            }
            if (slot.tag == tag && holds_name(*record_of(slot.record), name)) {
                return slot.record;
            }
        }
    }

    Record* record_at(std::size_t chunk, std::uint32_t offset) noexcept {
        return reinterpret_cast<Record*>(chunks_[chunk].units.get() + offset);
    }
    const Record* record_at(std::size_t chunk, std::uint32_t offset) const noexcept {
        return reinterpret_cast<const Record*>(chunks_[chunk].units.get() + offset);
    }
    Record* record_of(std::uint32_t reference) noexcept {
        return record_at(reference >> offset_bits, reference & (chunk_units - 1));
    }
    const Record* record_of(std::uint32_t reference) const noexcept {
        return record_at(reference >> offset_bits, reference & (chunk_units - 1));
    }

    // Places a new record after the last one; chunks double in size up to
    // the full size, and a name too long for one gets a chunk of its own.
    std::uint32_t append(std::string_view name, const Value& blank) {
        const std::uint32_t units = units_of(name.size());
        if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < units) {
            if (chunks_.size() == chunk_limit) {
                throw std::bad_alloc();
            }
            const std::uint32_t grown =
                chunks_.empty() ? first_chunk_units
                                : std::min(chunks_.back().capacity * 2, chunk_units);
            Chunk& chunk = chunks_.emplace_back();
            chunk.capacity = std::max(grown, units);
            chunk.units = std::make_unique_for_overwrite<Unit[]>(chunk.capacity);
        }
        Chunk& chunk = chunks_.back();
        const std::uint32_t offset = chunk.used;
        chunk.used += units;
        auto* record = ::new (static_cast<void*>(chunk.units.get() + offset)) Record{blank};
        record->name_size = static_cast<std::uint32_t>(name.size());
        if (!name.empty()) {
            std::memcpy(record + 1, name.data(), name.size());
        }
        return static_cast<std::uint32_t>(((chunks_.size() - 1) << offset_bits) | offset);
    }

    // Makes an index with room for `count` records at most three quarters
    // full and enters every entry of the old index in it, by the tags they
    // hold.
    void rebuild_index(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity / 4 * 3 < count) {
            capacity *= 2;
        }
        std::vector<Slot> old(capacity, Slot{});
        old.swap(slots_);
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.record == no_record) {
                continue;
            }
            std::size_t i = slot.tag & mask;
            while (slots_[i].record != no_record) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    std::vector<Chunk> chunks_;
    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t records_ = 0;
    std::size_t present_ = 0;
};

} // namespace asm_core
