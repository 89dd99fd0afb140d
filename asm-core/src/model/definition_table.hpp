#pragma once

// The parse-time table of numeric and string definitions (EQU, SET, '=',
// command-line equates, SETSTR), shared by reference count between the
// assembler entry, the parsers and the pass driver behind one lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/util/flat_name_map.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

class DefinitionState;

// Numeric definitions by key. A source may define tens of thousands of
// equates, each written once and read on many lines: a flat map finds one
// without walking nodes, and fills without a node per name.
using NumberDefinitions = FlatNameMap<std::int64_t>;

// The record behind the lock. Keys are definition keys (see
// `definition_key`).
struct DefinitionRecord {
    NameMap<StringValue> string_definitions;
    NumberDefinitions number_definitions;
    // Set by whoever takes the lock and finds it poisoned.
    bool lock_poisoned_seen = false;
    // Writes to the maps so far; every writer below counts, as does a
    // parser restoring its maps.
    std::uint64_t writes = 0;
    // The copy handed to the last parser that must not change this table,
    // and this table's write count when it was made (see `parser_copy_of`).
    std::shared_ptr<DefinitionState> parser_copy;
    std::uint64_t parser_copy_made_at = 0;
};

// The lock and the record. The lock is poisoned when a holder's guard is
// released while a failure that started under it is unwinding; later holders
// are not refused: they note the poisoning in the record and go on. The
// record's write count is published as each guard is released, so that it
// is read without the lock (a parse cache asks it at every expansion).
class DefinitionState {
public:
    DefinitionState() = default;
    explicit DefinitionState(DefinitionRecord record)
        : record_(std::move(record)), published_writes_(record_.writes) {}

    DefinitionState(const DefinitionState&) = delete;
    DefinitionState& operator=(const DefinitionState&) = delete;

private:
    friend class DefinitionGuard;

    friend std::uint64_t definition_writes(const std::shared_ptr<DefinitionState>& table);

    std::mutex mutex_;
    bool poisoned_ = false;
    DefinitionRecord record_;
    std::atomic<std::uint64_t> published_writes_{0};
};

// The shared handle.
using DefinitionTable = std::shared_ptr<DefinitionState>;

// Exclusive access to the record for one operation or one lookup sequence.
class DefinitionGuard {
public:
    explicit DefinitionGuard(DefinitionState& state);
    ~DefinitionGuard();

    DefinitionGuard(const DefinitionGuard&) = delete;
    DefinitionGuard& operator=(const DefinitionGuard&) = delete;

    DefinitionRecord& operator*() const { return state_->record_; }
    DefinitionRecord* operator->() const { return &state_->record_; }

    // Whether a failure was already unwinding when the lock was taken; only a
    // failure that starts while the guard is held poisons the lock.
    bool failure_in_progress() const { return unwinding_at_entry_ > 0; }

private:
    DefinitionState* state_;
    int unwinding_at_entry_;
};

// Takes the lock; a poisoned lock sets `lock_poisoned_seen` and is used anyway.
DefinitionGuard lock_definitions(const DefinitionTable& table);

// A new shared table with both maps empty.
DefinitionTable new_definition_table();

// A new shared table holding the given maps (copies of another table's maps,
// for a parser that must not change the driver's table).
DefinitionTable share_setstr_state(NameMap<StringValue> strings, NumberDefinitions numbers);

// A table with the definitions of `table` for a parser whose own writes must
// not reach `table`. The copy made for the previous such parser is handed out
// again while neither table has been written since, so parsing an expansion
// text or a line again does not copy every definition of the program.
DefinitionTable parser_copy_of(const DefinitionTable& table);

// The write count of the table's record (see `DefinitionRecord::writes`) as
// the last guard released left it; the lock is not taken.
std::uint64_t definition_writes(const DefinitionTable& table);

// The key of a name whose leading dots the caller has already dropped:
// upper-cased (ASCII); for a local name the upper-cased scope, " .", and the
// upper-cased name.
std::string definition_key(std::string_view name, bool local, std::string_view scope);

// Operations below are called with the lock held, on the guarded record.

// Lookups treat a name as local exactly when it begins with '.', and drop
// that one dot.
const StringValue* find_definition(const DefinitionRecord& table, std::string_view name,
                                   std::string_view scope);
std::optional<std::int64_t> find_number_definition(const DefinitionRecord& table,
                                                   std::string_view name,
                                                   std::string_view scope);

// Writes treat a name as local when `local` is set or it begins with '.',
// and drop every leading dot.
void record_value_definition(DefinitionRecord& table, std::string_view name, bool local,
                             std::string_view scope, StringValue value);
void forget_value_definition(DefinitionRecord& table, std::string_view name, bool local,
                             std::string_view scope);
void record_definition(DefinitionRecord& table, std::string_view name, bool local,
                       std::string_view scope, std::int64_t value);
void forget_definition(DefinitionRecord& table, std::string_view name, bool local,
                       std::string_view scope);

void clear_definitions(DefinitionRecord& table);
bool lock_was_poisoned(const DefinitionRecord& table);

// Forms with an empty scope; the name is local when it begins with '.'.
void record_definition_unscoped(DefinitionRecord& table, std::string_view name,
                                std::int64_t value);
void record_value_definition_unscoped(DefinitionRecord& table, std::string_view name,
                                      StringValue value);
const StringValue* find_definition_unscoped(const DefinitionRecord& table,
                                            std::string_view name);
std::optional<std::int64_t> find_number_definition_unscoped(const DefinitionRecord& table,
                                                            std::string_view name);

// Whether either map holds exactly this key.
bool is_recorded(const DefinitionRecord& table, std::string_view key);

// Removes every entry whose key is missing from `other` or whose value
// differs there.
void intersect_definitions(DefinitionRecord& table, const DefinitionRecord& other);

// True as soon as one name has neither a string nor a numeric definition.
bool any_name_undefined(const DefinitionRecord& table, std::span<const std::string_view> names,
                        std::string_view scope);

} // namespace asm_core
