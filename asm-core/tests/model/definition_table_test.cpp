/*
 * Checks the table of string and number definitions that is shared behind a lock. A test takes a
 * guard, passes the record it gives access to the helper functions, and lets the guard go at the
 * end of a scope. The tests cover how names and scopes become keys, how parsers get their own
 * copies, and how a count of writes tells when a copy is out of date. The last two cover what an
 * exception does to the lock, depending on whether the guard was taken before or during unwinding.
 */
#include "asm-core/src/model/definition_table.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// A local key is the scope, a space, a dot and the name, all in upper case. With an empty scope
// the space stays, so the local key \" .NEXT\" cannot meet the global key \"NEXT\". For a global
// name the scope is ignored.
TEST(DefinitionTable, KeysOfLocalAndGlobalNames) {
    EXPECT_EQ(definition_key("next", true, "loop"), "LOOP .NEXT");
    EXPECT_EQ(definition_key("next", true, ""), " .NEXT");
    EXPECT_EQ(definition_key("Count", false, "ignored"), "COUNT");

    DefinitionTable table = new_definition_table();
    auto guard = lock_definitions(table);
    record_definition(*guard, "x", true, "main", 5);
    // The dot makes the lookup local and gives \"MAIN .X\", the key just written. Without it the
    // next lookup asks for the global \"X\", which does not exist.
    EXPECT_EQ(find_number_definition(*guard, ".x", "MAIN"), 5);
    EXPECT_EQ(find_number_definition(*guard, "x", "main"), std::nullopt);
    // Writes drop every leading dot; lookups only the one that makes the name local.
    record_definition(*guard, "..y", false, "main", 6);
    // The leading dots made the write local although its flag was false, so 6 is stored under
    // \"MAIN .Y\". A lookup of \"..y\" keeps its second dot and misses.
    EXPECT_EQ(find_number_definition(*guard, ".y", "main"), 6);
    EXPECT_EQ(find_number_definition(*guard, "..y", "main"), std::nullopt);
    // This query takes a finished key and compares it as it is, so the caller has to supply the
    // upper-case form.
    EXPECT_TRUE(is_recorded(*guard, "MAIN .X"));
    EXPECT_FALSE(is_recorded(*guard, "main .x"));

    // Lookups build short keys on the stack and long ones on the heap; both
    // meet the key a write builds.
    const std::string long_scope(200, 's');
    record_value_definition(*guard, "z", true, long_scope, StringValue::from_bytes("v"));
    ASSERT_NE(find_definition(*guard, ".Z", long_scope), nullptr);
    EXPECT_EQ(find_definition(*guard, ".Z", long_scope)->bytes, (std::vector<std::uint8_t>{'v'}));
    EXPECT_EQ(find_definition(*guard, ".z", "s"), nullptr);
}

TEST(DefinitionTable, KeysIgnoreCase) {
    DefinitionTable table = new_definition_table();
    auto guard = lock_definitions(table);
    // Strings and numbers live in separate maps, so one name can have both. Each must be forgotten
    // by its own function, as the two calls further down do.
    record_value_definition_unscoped(*guard, "Count", StringValue::from_bytes("v"));
    record_definition_unscoped(*guard, "Count", 3);
    for (std::string_view name : {"COUNT", "count", "Count"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(find_definition_unscoped(*guard, name), nullptr);
        EXPECT_EQ(find_number_definition_unscoped(*guard, name), 3);
    }
    forget_value_definition(*guard, "COUNT", false, "");
    forget_definition(*guard, "count", false, "");
    EXPECT_EQ(find_definition_unscoped(*guard, "Count"), nullptr);
    EXPECT_EQ(find_number_definition_unscoped(*guard, "Count"), std::nullopt);
}

TEST(DefinitionTable, ReplaceClearIntersect) {
    DefinitionTable table = new_definition_table();
    auto guard = lock_definitions(table);
    record_value_definition(*guard, "s", false, "", StringValue::from_list({"a"}));
    record_value_definition(*guard, "s", false, "", StringValue::from_list({"b"}));
    EXPECT_EQ(*find_definition(*guard, "S", ""), StringValue::from_list({"b"}));
    record_definition(*guard, "keep", false, "", 1);
    record_definition(*guard, "change", false, "", 2);
    record_definition(*guard, "gone", false, "", 3);

    DefinitionRecord other;
    record_value_definition(other, "s", false, "", StringValue::from_list({"b"}));
    record_definition(other, "keep", false, "", 1);
    record_definition(other, "change", false, "", 20);
    // An entry survives only if the other record has the same key with an equal value: \"keep\" is
    // 1 in both, \"change\" is 2 against 20 and goes, and \"gone\" has no partner.
    intersect_definitions(*guard, other);
    EXPECT_NE(find_definition(*guard, "s", ""), nullptr);
    EXPECT_EQ(find_number_definition(*guard, "keep", ""), 1);
    EXPECT_EQ(find_number_definition(*guard, "change", ""), std::nullopt);
    EXPECT_EQ(find_number_definition(*guard, "gone", ""), std::nullopt);

    std::vector<std::string_view> names = {"keep", "s"};
    // A name counts as defined if either map has it: \"keep\" is only a number and \"s\" only a
    // string.
    EXPECT_FALSE(any_name_undefined(*guard, names, ""));
    names.push_back("missing");
    EXPECT_TRUE(any_name_undefined(*guard, names, ""));

    clear_definitions(*guard);
    EXPECT_TRUE(guard->string_definitions.empty());
    EXPECT_TRUE(guard->number_definitions.empty());
}

TEST(DefinitionTable, SharedCopyIsIndependent) {
    DefinitionTable table = new_definition_table();
    {
        auto guard = lock_definitions(table);
        record_definition_unscoped(*guard, "a", 1);
    }
    // The maps are read under the source's lock, and the guard ends with the lambda, so the source
    // is unlocked again before the copy is used.
    DefinitionTable copy = [&] {
        auto guard = lock_definitions(table);
        return share_setstr_state(guard->string_definitions, guard->number_definitions);
    }();
    {
        auto guard = lock_definitions(copy);
        record_definition_unscoped(*guard, "b", 2);
        EXPECT_EQ(find_number_definition_unscoped(*guard, "a"), 1);
        EXPECT_FALSE(lock_was_poisoned(*guard));
    }
    auto guard = lock_definitions(table);
    EXPECT_EQ(find_number_definition_unscoped(*guard, "b"), std::nullopt);
}

// A parser's copy is shared by the parsers that follow until either table
// is written: then the next parser gets a fresh copy, so no parser sees what
// another parser wrote, and the source table never sees a parser's writes.
TEST(DefinitionTable, ParserCopiesAreReusedOnlyWhileNeitherTableChanges) {
    DefinitionTable table = new_definition_table();
    auto write = [](const DefinitionTable& target, std::string_view name, std::int64_t value) {
        auto guard = lock_definitions(target);
        record_definition_unscoped(*guard, name, value);
    };
    auto value_in = [](const DefinitionTable& target, std::string_view name) {
        auto guard = lock_definitions(target);
        return find_number_definition_unscoped(*guard, name);
    };
    write(table, "a", 1);

    const DefinitionTable first = parser_copy_of(table);
    EXPECT_EQ(value_in(first, "a"), 1);
    // Equality here asks for the same shared table, not for equal contents.
    EXPECT_EQ(parser_copy_of(table), first);

    // The source changes: the next parser sees the change in a new copy.
    write(table, "a", 2);
    const DefinitionTable second = parser_copy_of(table);
    EXPECT_NE(second, first);
    EXPECT_EQ(value_in(second, "a"), 2);

    // A parser writes into its copy: the next parser gets a clean one.
    write(second, "b", 3);
    const DefinitionTable third = parser_copy_of(table);
    EXPECT_NE(third, second);
    EXPECT_EQ(value_in(third, "b"), std::nullopt);
    EXPECT_EQ(value_in(table, "b"), std::nullopt);

    // Forgetting, clearing and replacing the maps count as writes too.
    {
        auto guard = lock_definitions(third);
        // The entry is removed from the parser's copy only, so the next copy has to bring \"a\"
        // back from the source with its value 2.
        forget_definition(*guard, "a", false, "");
    }
    const DefinitionTable fourth = parser_copy_of(table);
    EXPECT_NE(fourth, third);
    EXPECT_EQ(value_in(fourth, "a"), 2);
    {
        auto guard = lock_definitions(table);
        clear_definitions(*guard);
    }
    EXPECT_EQ(value_in(parser_copy_of(table), "a"), std::nullopt);
}

// The write count read without the lock is the record's as each guard
// leaves it: every kind of write counts, and a guard that only reads
// leaves it alone.
TEST(DefinitionTable, WriteCountFollowsEveryReleasedGuard) {
    DefinitionTable table = share_setstr_state({}, {});
    EXPECT_EQ(definition_writes(table), 0u);
    // The writes run in this order on one table, so each forget finds an entry that an earlier
    // step put in. The last one raises the record's count directly, without a helper, and must be
    // seen outside as well.
    const std::function<void(DefinitionRecord&)> writes[] = {
        [](DefinitionRecord& record) { record_definition_unscoped(record, "a", 1); },
        [](DefinitionRecord& record) { record_value_definition_unscoped(record, "s", {}); },
        [](DefinitionRecord& record) { forget_definition(record, "a", false, ""); },
        [](DefinitionRecord& record) { forget_value_definition(record, "s", false, ""); },
        [](DefinitionRecord& record) { clear_definitions(record); },
        [](DefinitionRecord& record) { ++record.writes; },
    };
    std::uint64_t expected = 0;
    for (const auto& write : writes) {
        {
            // The guard has to be gone before the count is read, because the count seen without
            // the lock is brought up to date when a guard is released.
            auto guard = lock_definitions(table);
            write(*guard);
        }
        EXPECT_EQ(definition_writes(table), ++expected);
        {
            auto guard = lock_definitions(table);
            (void)find_number_definition_unscoped(*guard, "a");
        }
        EXPECT_EQ(definition_writes(table), expected);
    }
    // A table made from a record starts at that record's count.
    DefinitionRecord record;
    record.writes = 7;
    EXPECT_EQ(definition_writes(std::make_shared<DefinitionState>(std::move(record))), 7u);
}

TEST(DefinitionTable, FailureUnderTheLockPoisonsItForLaterHolders) {
    DefinitionTable table = new_definition_table();
    try {
        auto guard = lock_definitions(table);
        record_definition_unscoped(*guard, "a", 1);
        // The guard is destroyed by the unwinding, which both releases the lock and marks it.
        // Locking again below therefore succeeds, and the mark is something a later holder can ask
        // for.
        throw std::runtime_error("fault while holding the lock");
    } catch (const std::runtime_error&) {
    }
    auto guard = lock_definitions(table);
    EXPECT_TRUE(lock_was_poisoned(*guard));
    EXPECT_EQ(find_number_definition_unscoped(*guard, "a"), 1);  // the record is used anyway
}

TEST(DefinitionTable, GuardTakenDuringUnwindingDoesNotPoison) {
    DefinitionTable table = new_definition_table();
    struct Cleanup {
        DefinitionTable table;
        ~Cleanup() {
            auto guard = lock_definitions(table);
            EXPECT_TRUE(guard.failure_in_progress());
        }
    };
    try {
        // Built before the throw, so its destructor runs during unwinding and takes its guard
        // there. That guard sees a failure in progress, but the failure began before the guard
        // existed and so must not mark the lock.
        Cleanup cleanup{table};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    auto guard = lock_definitions(table);
    EXPECT_FALSE(lock_was_poisoned(*guard));
}

} // namespace
} // namespace asm_core
