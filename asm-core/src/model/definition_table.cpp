/*
 * Builds upper-cased keys for names and uses them to store, find, forget and compare string and
 * numeric definitions in one record guarded by a mutex. A caller takes a guard first, works on the
 * record through it, and lets its release publish the write count. The functions that change the
 * two maps raise that count, by which parser_copy_of tells whether its cached copy is still
 * current. The maps are independent: recording a number leaves a string under the same key in
 * place.
 */
#include "asm-core/src/model/definition_table.hpp"

#include <array>
#include <exception>
#include <utility>

namespace asm_core {

namespace {

// The 2 is for the space and dot between scope and name: scope "main" with local name "loop" gives
// 4 + 2 + 4 = 10 bytes for "MAIN .LOOP". A name that is not local ignores the scope.
std::size_t key_length(std::string_view name, bool local, std::string_view scope) {
    return local ? scope.size() + 2 + name.size() : name.size();
}

// Writes the key of (name, local, scope) to `out`, which holds
// `key_length` bytes.
void fill_key(char* out, std::string_view name, bool local, std::string_view scope) {
    if (local) {
        for (char c : scope) {
            *out++ = to_ascii_upper(c);
        }
        *out++ = ' ';
        *out++ = '.';
    }
    for (char c : name) {
        *out++ = to_ascii_upper(c);
    }
}

std::string_view drop_leading_dots(std::string_view name) {
    while (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    return name;
}

// The key of a name as a lookup or a write reads it, built on the stack
// when of usual length, so that neither allocates for it.
class KeyText {
public:
    KeyText(std::string_view name, bool local, std::string_view scope) {
        const std::size_t length = key_length(name, local, scope);
        char* out = buffer_.data();
        if (length > buffer_.size()) {
            long_key_.resize(length);
            out = long_key_.data();
        }
        fill_key(out, name, local, scope);
        view_ = std::string_view(out, length);
    }
    // view_ points into this object's own storage, so a copy would view the old object's bytes.
    // The helpers below return a KeyText that is built in place and needs no copy.
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;

    std::string_view view() const noexcept { return view_; }

private:
    std::array<char, 128> buffer_;
    std::string long_key_;
    std::string_view view_;
};

// The key a lookup builds: a leading '.' makes the name local, and only
// that one dot is dropped.
KeyText lookup_key(std::string_view name, std::string_view scope) {
    const bool local = !name.empty() && name.front() == '.';
    if (local) {
        name.remove_prefix(1);
    }
    return KeyText(name, local, scope);
}

// The key a write builds: local by flag or by a leading '.', every leading
// dot dropped.
KeyText write_key(std::string_view name, bool local, std::string_view scope) {
    // The dot is tested before drop_leading_dots removes it; otherwise ".x" without the flag would
    // become the global "X".
    const bool is_local = local || (!name.empty() && name.front() == '.');
    return KeyText(drop_leading_dots(name), is_local, scope);
}

} // namespace

// The count of uncaught exceptions at entry lets the destructor tell a failure begun under the
// lock from one already under way. A guard made during unwinding starts at 1 and, still at 1 on
// release, does not poison.
DefinitionGuard::DefinitionGuard(DefinitionState& state)
    : state_(&state), unwinding_at_entry_(std::uncaught_exceptions()) {
    state_->mutex_.lock();
    if (state_->poisoned_) {
        state_->record_.lock_poisoned_seen = true;
    }
}

// Runs on normal exit and on unwinding alike. The count is stored before the unlock, so that this
// store cannot overwrite a newer count published by the next holder.
DefinitionGuard::~DefinitionGuard() {
    if (std::uncaught_exceptions() > unwinding_at_entry_) {
        state_->poisoned_ = true;
    }
    state_->published_writes_.store(state_->record_.writes, std::memory_order_release);
    state_->mutex_.unlock();
}

DefinitionGuard lock_definitions(const DefinitionTable& table) {
    return DefinitionGuard(*table);
}

DefinitionTable new_definition_table() {
    return std::make_shared<DefinitionState>();
}

DefinitionTable share_setstr_state(NameMap<StringValue> strings, NumberDefinitions numbers) {
    DefinitionRecord record;
    record.string_definitions = std::move(strings);
    record.number_definitions = std::move(numbers);
    return std::make_shared<DefinitionState>(std::move(record));
}

// Holds the table's lock throughout and takes the copy's lock inside it. With the table at 7
// writes, a copy made at 7 and itself still at 0 is handed out again; one more write makes 8 and
// forces a new copy, while parsers holding the old one keep it alive.
DefinitionTable parser_copy_of(const DefinitionTable& table) {
    DefinitionGuard guard = lock_definitions(table);
    DefinitionRecord& record = *guard;
    if (record.parser_copy && record.parser_copy_made_at == record.writes) {
        DefinitionGuard copy = lock_definitions(record.parser_copy);
        // share_setstr_state starts a copy at 0 writes, so another value means a parser changed
        // it. Taking the guard sets lock_poisoned_seen on a poisoned lock, so the flag is read
        // only now.
        if (copy->writes == 0 && !copy->lock_poisoned_seen) {
            return record.parser_copy;
        }
    }
    // Built from the entries rather than copied whole: a copy takes over the
    // bucket array, sized for the most entries the table ever held, and the
    // records of names taken out.
    record.parser_copy = share_setstr_state(
        NameMap<StringValue>(record.string_definitions.begin(), record.string_definitions.end()),
        record.number_definitions.present_copy());
    record.parser_copy_made_at = record.writes;
    return record.parser_copy;
}

std::uint64_t definition_writes(const DefinitionTable& table) {
    return table->published_writes_.load(std::memory_order_acquire);
}

std::string definition_key(std::string_view name, bool local, std::string_view scope) {
    std::string key(key_length(name, local, scope), '\0');
    fill_key(key.data(), name, local, scope);
    return key;
}

// The pointer leads into the map itself, so use it before the lock is released or the entry is
// changed.
const StringValue* find_definition(const DefinitionRecord& table, std::string_view name,
                                   std::string_view scope) {
    if (table.string_definitions.empty()) {
        return nullptr;
    }
    const KeyText key = lookup_key(name, scope);
    auto it = table.string_definitions.find(key.view());
    return it == table.string_definitions.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> find_number_definition(const DefinitionRecord& table,
                                                   std::string_view name,
                                                   std::string_view scope) {
    if (table.number_definitions.empty()) {
        return std::nullopt;
    }
    const KeyText key = lookup_key(name, scope);
    const std::int64_t* value = table.number_definitions.find(key.view());
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

void record_value_definition(DefinitionRecord& table, std::string_view name, bool local,
                             std::string_view scope, StringValue value) {
    // Counted before the map is touched: should an allocation then throw, the guard still
    // publishes a changed count. Storing an equal value counts too.
    ++table.writes;
    const KeyText key = write_key(name, local, scope);
    table.string_definitions.insert_or_assign(std::string(key.view()), std::move(value));
}

void forget_value_definition(DefinitionRecord& table, std::string_view name, bool local,
                             std::string_view scope) {
    ++table.writes;
    const KeyText key = write_key(name, local, scope);
    erase_name(table.string_definitions, key.view());
}

void record_definition(DefinitionRecord& table, std::string_view name, bool local,
                       std::string_view scope, std::int64_t value) {
    ++table.writes;
    const KeyText key = write_key(name, local, scope);
    NumberDefinitions& numbers = table.number_definitions;
    auto* record = numbers.claim(key.view(), value).first;
    record->value = value;
    numbers.set_present(*record, true);
}

void forget_definition(DefinitionRecord& table, std::string_view name, bool local,
                       std::string_view scope) {
    ++table.writes;
    const KeyText key = write_key(name, local, scope);
    NumberDefinitions& numbers = table.number_definitions;
    // The record stays in the map and is only marked absent, so record_definition has to set its
    // presence again. Forgetting an unknown name changes nothing but the write count.
    if (auto* record = numbers.find_record(key.view())) {
        numbers.set_present(*record, false);
    }
}

void clear_definitions(DefinitionRecord& table) {
    ++table.writes;
    table.string_definitions.clear();
    table.number_definitions.clear();
}

bool lock_was_poisoned(const DefinitionRecord& table) {
    return table.lock_poisoned_seen;
}

// With the empty scope a local name such as ".x" gets the key " .X", which keeps it apart from the
// global "X".
void record_definition_unscoped(DefinitionRecord& table, std::string_view name,
                                std::int64_t value) {
    record_definition(table, name, false, {}, value);
}

void record_value_definition_unscoped(DefinitionRecord& table, std::string_view name,
                                      StringValue value) {
    record_value_definition(table, name, false, {}, std::move(value));
}

const StringValue* find_definition_unscoped(const DefinitionRecord& table,
                                            std::string_view name) {
    return find_definition(table, name, {});
}

std::optional<std::int64_t> find_number_definition_unscoped(const DefinitionRecord& table,
                                                            std::string_view name) {
    return find_number_definition(table, name, {});
}

// Takes a finished key as definition_key returns it; a lower-case name is not converted and would
// not match.
bool is_recorded(const DefinitionRecord& table, std::string_view key) {
    return contains_name(table.string_definitions, key) ||
           table.number_definitions.contains(key);
}

void intersect_definitions(DefinitionRecord& table, const DefinitionRecord& other) {
    ++table.writes;
    std::erase_if(table.string_definitions, [&](const auto& entry) {
        auto it = other.string_definitions.find(entry.first);
        return it == other.string_definitions.end() || !(it->second == entry.second);
    });
    NumberDefinitions& numbers = table.number_definitions;
    // With A=1, B=2 here and A=1, B=3 in `other`, A stays and B is marked absent. Records already
    // absent are visited too and must be skipped; marking instead of erasing leaves the records in
    // place during the walk.
    numbers.for_each_record([&](NumberDefinitions::Record& record) {
        if (!record.present) {
            return;
        }
        const std::int64_t* kept = other.number_definitions.find(record.name());
        if (kept == nullptr || *kept != record.value) {
            numbers.set_present(record, false);
        }
    });
}

bool any_name_undefined(const DefinitionRecord& table, std::span<const std::string_view> names,
                        std::string_view scope) {
    for (std::string_view name : names) {
        if (find_definition(table, name, scope) == nullptr &&
            !find_number_definition(table, name, scope)) {
            return true;
        }
    }
    return false;
}

} // namespace asm_core
