#include "asm-core/src/util/flat_name_map.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

struct Cell {
    std::int32_t value = 0;
};

using Map = FlatNameMap<Cell>;

// Claims the name and makes it present with the value.
Cell& put(Map& map, std::string_view name, std::int32_t value) {
    auto [record, created] = map.claim(name, Cell{});
    map.set_present(*record, true);
    record->value.value = value;
    return record->value;
}

std::vector<std::string> walk(const Map& map) {
    std::vector<std::string> names;
    for (const auto& [name, cell] : map) {
        names.push_back(std::string(name) + "=" + std::to_string(cell.value));
    }
    return names;
}

std::string numbered(int i) {
    return "name_" + std::to_string(i * 7919 % 100003);
}

TEST(FlatNameMap, EmptyMapFindsNothingAndWalksNothing) {
    const Map map;
    EXPECT_EQ(map.find("x"), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
    EXPECT_EQ(map.find_record("x"), nullptr);
    EXPECT_EQ(map.find_present_reference("x"), std::nullopt);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(walk(map).empty());
}

// Tens of thousands of names fill several chunks and grow the index many
// times: each stays findable, at the address it was first given, and the
// walk keeps the order of first claims.
TEST(FlatNameMap, ManyNamesKeepTheirAddressesAndTheirOrder) {
    Map map;
    constexpr int count = 40000;
    std::vector<const Cell*> addresses;
    for (int i = 0; i < count; ++i) {
        addresses.push_back(&put(map, numbered(i), i));
    }
    ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Cell* cell = map.find(numbered(i));
        ASSERT_EQ(cell, addresses[i]) << numbered(i);
        EXPECT_EQ(cell->value, i);
        // The reference a search answers is the record's lasting one.
        const std::optional<std::uint32_t> reference = map.find_present_reference(numbered(i));
        ASSERT_TRUE(reference.has_value()) << numbered(i);
        EXPECT_EQ(&map.record(*reference).value, addresses[i]);
        EXPECT_EQ(*reference, map.reference_of(*map.find_record(numbered(i))));
    }
    EXPECT_EQ(map.find("name_"), nullptr);
    EXPECT_EQ(map.find(numbered(0) + "x"), nullptr);
    int i = 0;
    for (const auto& [name, cell] : map) {
        ASSERT_EQ(name, numbered(i));
        ++i;
    }
    EXPECT_EQ(i, count);
}

// Names are compared as bytes: prefixes, case, NUL bytes, bytes above
// 0x7F and the empty name are all different names.
TEST(FlatNameMap, NamesAreTheirExactBytes) {
    Map map;
    const std::string names[] = {
        "", "a", "A", "ab", "abcdefgh", "abcdefghi", std::string("a\0b", 3), std::string("a\0c", 3),
        "\xC3\xA9", "\xC3\xA8",
    };
    int value = 1;
    for (const std::string& name : names) {
        put(map, name, value++);
    }
    value = 1;
    for (const std::string& name : names) {
        const auto* record = map.find_record(name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name(), name);
        EXPECT_EQ(record->value.value, value++);
    }
    EXPECT_EQ(map.find(std::string("a\0", 2)), nullptr);
    EXPECT_EQ(map.size(), std::size(names));
}

// Names of one length that differ in a single byte, at every position and
// for every length up to past the widest in-place compare: each keeps its
// own record, and a spelling never claimed finds none.
TEST(FlatNameMap, NamesDifferingInOneByteAreDistinct) {
    for (std::size_t length = 1; length <= 20; ++length) {
        SCOPED_TRACE(length);
        Map map;
        const std::string base(length, 'x');
        put(map, base, -1);
        for (std::size_t at = 0; at < length; ++at) {
            std::string name = base;
            name[at] = 'y';
            put(map, name, static_cast<std::int32_t>(at));
        }
        ASSERT_EQ(map.size(), length + 1);
        EXPECT_EQ(map.find(base)->value, -1);
        for (std::size_t at = 0; at < length; ++at) {
            std::string name = base;
            name[at] = 'y';
            const Cell* cell = map.find(name);
            ASSERT_NE(cell, nullptr) << at;
            EXPECT_EQ(cell->value, static_cast<std::int32_t>(at));
            name[at] = 'z';
            EXPECT_EQ(map.find(name), nullptr) << at;
        }
    }
}

// The in-place comparison sees a difference at every position of every
// length it handles by loads, and reads nothing past the bytes it is given
// (each side is an allocation of exactly that size, so the sanitizer build
// catches a read past it).
TEST(FlatNameMap, NameBytesDifferingAnywhereCompareUnequal) {
    for (std::size_t size = 0; size <= 20; ++size) {
        SCOPED_TRACE(size);
        const auto a = std::make_unique<char[]>(size);
        const auto b = std::make_unique<char[]>(size);
        for (std::size_t at = 0; at < size; ++at) {
            a[at] = b[at] = static_cast<char>('a' + at);
        }
        EXPECT_TRUE(same_name_bytes(a.get(), b.get(), size));
        for (std::size_t at = 0; at < size; ++at) {
            b[at] = '#';
            EXPECT_FALSE(same_name_bytes(a.get(), b.get(), size)) << at;
            b[at] = a[at];
        }
    }
}

// A name longer than a whole chunk gets one of its own; the names before
// and after it keep their places in the walk.
TEST(FlatNameMap, NameLongerThanAChunk) {
    Map map;
    const std::string long_name(600 * 1024, 'q');
    put(map, "before", 1);
    put(map, long_name, 2);
    put(map, "after", 3);
    ASSERT_NE(map.find(long_name), nullptr);
    EXPECT_EQ(map.find(long_name)->value, 2);
    EXPECT_EQ(map.find(long_name.substr(1)), nullptr);
    const std::vector<std::string> names = walk(map);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "before=1");
    EXPECT_EQ(names[1], long_name + "=2");
    EXPECT_EQ(names[2], "after=3");
}

// An absent name keeps its record and its place: searches for present
// names miss it, the walk skips it, and a new claim gets the same record.
TEST(FlatNameMap, AbsentRecordsStayAndComeBack) {
    Map map;
    put(map, "a", 1);
    Cell& b = put(map, "b", 2);
    put(map, "c", 3);
    map.set_present(*map.find_record("b"), false);
    EXPECT_EQ(map.find("b"), nullptr);
    EXPECT_FALSE(map.contains("b"));
    EXPECT_EQ(map.find_present("b"), nullptr);
    EXPECT_EQ(map.find_present_reference("b"), std::nullopt);
    ASSERT_NE(map.find_record("b"), nullptr);
    const std::uint32_t b_reference = map.reference_of(*map.find_record("b"));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(walk(map), (std::vector<std::string>{"a=1", "c=3"}));
    // Making a name absent twice counts once.
    map.set_present(*map.find_record("b"), false);
    EXPECT_EQ(map.size(), 2u);

    auto [record, created] = map.claim("b", Cell{9});
    EXPECT_FALSE(created);
    EXPECT_EQ(&record->value, &b);
    EXPECT_FALSE(record->present);
    map.set_present(*record, true);
    EXPECT_EQ(walk(map), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(map.find_present_reference("b"), b_reference);

    // A claim of a new name makes an absent record holding the blank value.
    auto [fresh, made] = map.claim("d", Cell{7});
    EXPECT_TRUE(made);
    EXPECT_FALSE(fresh->present);
    EXPECT_EQ(map.find_present_reference("d"), std::nullopt);
    EXPECT_EQ(fresh->value.value, 7);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(walk(map).size(), 3u);

    // An absent record at the very start and end of the walk is skipped too.
    map.set_present(*map.find_record("a"), false);
    map.set_present(*map.find_record("c"), false);
    EXPECT_EQ(walk(map), (std::vector<std::string>{"b=2"}));
}

// A record of a symbol-sized value keeps its presence in the word of its
// name's size and its name right after it: values with every bit set,
// presence switched off and on, and names up to and past eight bytes must
// all read back as written.
TEST(FlatNameMap, PresenceAndNamesOfWideValuesStayApart) {
    struct Wide {
        std::uint32_t words[12];
    };
    using WideMap = FlatNameMap<Wide>;
    static_assert(sizeof(WideMap::Record) == 52);
    Wide ones;
    for (std::uint32_t& word : ones.words) {
        word = 0xFFFF'FFFFu;
    }
    WideMap map;
    std::vector<std::string> names;
    for (std::size_t length = 0; length <= 17; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            name.push_back(static_cast<char>('a' + (length + i) % 26));
        }
        names.push_back(name);
        auto [record, created] = map.claim(name, ones);
        ASSERT_TRUE(created) << length;
        map.set_present(*record, true);
        if (length % 3 == 0) {
            map.set_present(*record, false);
        }
    }
    std::size_t present = 0;
    for (std::size_t length = 0; length < names.size(); ++length) {
        SCOPED_TRACE(length);
        const WideMap::Record* record = map.find_record(names[length]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name(), names[length]);
        EXPECT_EQ(record->present != 0, length % 3 != 0);
        EXPECT_EQ(record->value.words[11], 0xFFFF'FFFFu);
        present += length % 3 != 0 ? 1 : 0;
    }
    EXPECT_EQ(map.size(), present);
    std::vector<std::string> walked;
    for (const auto& [name, value] : map) {
        walked.emplace_back(name);
    }
    EXPECT_EQ(walked.size(), present);
    EXPECT_EQ(walked.front(), names[1]);
    EXPECT_EQ(walked.back(), names[17]);
}

TEST(FlatNameMap, CopiesAreIndependent) {
    Map original;
    for (int i = 0; i < 3000; ++i) {
        put(original, numbered(i), i);
    }
    original.set_present(*original.find_record(numbered(5)), false);
    Map copy(original);
    EXPECT_EQ(walk(copy), walk(original));
    EXPECT_EQ(copy.size(), original.size());

    put(copy, "only_in_copy", 1);
    copy.find(numbered(7))->value = -7;
    put(copy, numbered(5), 55);
    EXPECT_EQ(original.find("only_in_copy"), nullptr);
    EXPECT_EQ(original.find(numbered(7))->value, 7);
    EXPECT_EQ(original.find(numbered(5)), nullptr);
    EXPECT_EQ(copy.find(numbered(5))->value, 55);

    Map assigned;
    put(assigned, "gone", 1);
    assigned = copy;
    EXPECT_EQ(assigned.find("gone"), nullptr);
    EXPECT_EQ(walk(assigned), walk(copy));

    Map moved(std::move(assigned));
    EXPECT_EQ(walk(moved), walk(copy));
}

TEST(FlatNameMap, ReserveThenFillFindsEverything) {
    Map map;
    map.reserve(5000);
    put(map, "first", 1);
    map.reserve(10);  // no smaller index
    for (int i = 0; i < 5000; ++i) {
        put(map, numbered(i), i);
    }
    map.reserve(20000);  // a larger one, rebuilt from the records
    EXPECT_EQ(map.find("first")->value, 1);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_NE(map.find(numbered(i)), nullptr);
    }
}

// Absent records are part of every record walk; present ones of the plain walk.
TEST(FlatNameMap, RecordWalkIncludesAbsentNames) {
    Map map;
    put(map, "x", 1);
    map.claim("y", Cell{2});
    put(map, "z", 3);
    std::vector<std::string> seen;
    map.for_each_record([&](Map::Record& record) {
        seen.push_back(std::string(record.name()) + (record.present ? "+" : "-"));
        record.value.value = 0;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"x+", "y-", "z+"}));
    EXPECT_EQ(walk(map), (std::vector<std::string>{"x=0", "z=0"}));
}

// A copy of the present names alone keeps their order and values, leaves the
// records of names taken out behind (they do not come back in it), and has
// an index sized for what it holds.
TEST(FlatNameMap, PresentCopyHoldsOnlyPresentNames) {
    Map map;
    for (int i = 0; i < 5000; ++i) {
        put(map, numbered(i), i);
    }
    for (int i = 0; i < 5000; ++i) {
        if (i != 17 && i != 4999) {
            map.set_present(*map.find_record(numbered(i)), false);
        }
    }
    const Map copy = map.present_copy();
    EXPECT_EQ(walk(copy), (std::vector<std::string>{numbered(17) + "=17",
                                                    numbered(4999) + "=4999"}));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.find_record(numbered(18)), nullptr);
    ASSERT_NE(copy.find(numbered(17)), nullptr);
    EXPECT_EQ(copy.find(numbered(17))->value, 17);
    EXPECT_LT(copy.index_size(), 100u);
    EXPECT_GE(map.index_size(), 5000u);
}

// A cleared map finds nothing, walks nothing and fills again as a new one.
TEST(FlatNameMap, ClearedMapStartsOver) {
    Map map;
    for (int i = 0; i < 300; ++i) {
        put(map, numbered(i), i);
    }
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find_record(numbered(1)), nullptr);
    EXPECT_TRUE(walk(map).empty());
    put(map, "b", 2);
    auto [record, created] = map.claim(numbered(1), Cell{5});
    EXPECT_TRUE(created);
    map.set_present(*record, true);
    EXPECT_EQ(walk(map), (std::vector<std::string>{"b=2", numbered(1) + "=5"}));
}

} // namespace
} // namespace asm_core
