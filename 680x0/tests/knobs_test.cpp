/*
 * Checks how the text entries of a KnobMap turn into booleans, a list of active names, an address
 * range and answers about a number list. Some knobs are on by default and a set entry turns them
 * off, so the tests compare the answer without an entry to the answer with one. Lookups that take
 * a map pointer must treat null like a map without the entry. The number list is also queried from
 * several threads at once.
 */
#include "680x0/src/vm/knobs.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace m68k {
namespace {

TEST(Knobs, SetRuleTrimsAndFoldsFalse) {
    struct Case {
        std::string value;
        bool set;
    };
    // After trimming, the whole text is matched, not its start or its numeric value: 0 and false
    // in any case count as unset, while 00 and falsey are set.
    const Case cases[] = {
        {"FALSE", false}, {"false", false}, {"fAlSe", false}, {" false ", false},
        {"0", false},     {" 0\t", false},  {"", false},      {"   ", false},
        {"no", true},     {"1", true},      {"00", true},     {"falsey", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value '" + c.value + "'");
        const KnobMap knobs{{"HX_FILL_OV_ONCE", c.value}};
        EXPECT_EQ(knob_is_set(knobs, "HX_FILL_OV_ONCE"), c.set);
    }
    EXPECT_FALSE(knob_is_set(KnobMap{}, "HX_FILL_OV_ONCE"));
    EXPECT_EQ(knob_value(KnobMap{{"HX_A", " x "}}, "HX_A"), " x ");
    EXPECT_EQ(knob_value(KnobMap{}, "HX_A"), std::nullopt);
}

TEST(Knobs, ActiveNamesFollowTheListOrderAndDefaults) {
    const std::vector<std::string_view> defaults{"extword-drain",          "tas-prime-after-store",
                                                 "hostport-wr-seq",        "jmp-ext-encoding",
                                                 "jmp-always-taken-flush", "trap-head-internal",
                                                 "trap-refill-internal",   "read-win-seed-rca"};
    EXPECT_EQ(default_knob_names(), defaults);
    EXPECT_EQ(active_knob_names(KnobMap{}), defaults);

    // A set HX_NO_ entry removes a default, so trap-head-internal goes; HX_NO_READ_WIN_SEED holds
    // false, counts as unset and leaves its default in place. An added name takes its own slot in
    // the list: fill-ov-once lands before read-win-seed-rca.
    const KnobMap knobs{{"HX_NO_TRAP_HEAD_INTERNAL", "yes"},
                        {"HX_FILL_OV_ONCE", "1"},
                        {"HX_MFP_POS_REF_CONST_OFF", "on"},
                        {"HX_NO_READ_WIN_SEED", "false"},
                        {"HX_FLUSHOV_CENSUS", "1"}};  // outside the list
    const std::vector<std::string_view> expected{
        "extword-drain",    "tas-prime-after-store",  "hostport-wr-seq",
        "jmp-ext-encoding", "jmp-always-taken-flush", "trap-refill-internal",
        "fill-ov-once",     "read-win-seed-rca",      "mfp-pos-ref-const-off"};
    EXPECT_EQ(active_knob_names(knobs), expected);
}

TEST(Knobs, FlagAccessorsWithAndWithoutAMap) {
    struct Case {
        KnobFlag flag;
        const char* env_name;
        bool without_map;
    };
    // The last four variables switch off a flag that is on by default, so setting them to 1 must
    // give false; for the first five it must give true.
    const Case cases[] = {
        {KnobFlag::FlushovCensus, "HX_FLUSHOV_CENSUS", false},
        {KnobFlag::FlushovAllTaken, "HX_FLUSHOV_ALL_TAKEN", false},
        {KnobFlag::MfpPosNoPreExt, "HX_MFP_POS_NO_PRE_EXT", false},
        {KnobFlag::JmpExtPipeOff, "HX_JMP_EXT_PIPE_OFF", false},
        {KnobFlag::HostportLongSpanOn, "HX_HOSTPORT_LONG_SPAN_ON", false},
        {KnobFlag::MfpPosRefConst, "HX_MFP_POS_REF_CONST_OFF", true},
        {KnobFlag::TasPrimeAfterStore, "HX_NO_TAS_PRIME_AFTER_STORE", true},
        {KnobFlag::JmpFlushedOv, "HX_JMP_FLUSHED_OV_OFF", true},
        {KnobFlag::HostportWrSeq, "HX_NO_HOSTPORT_WR_SEQ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env_name);
        EXPECT_EQ(knob_flag(c.flag, nullptr), c.without_map);
        const KnobMap empty;
        EXPECT_EQ(knob_flag(c.flag, &empty), c.without_map);
        const KnobMap set{{c.env_name, "1"}};
        EXPECT_EQ(knob_flag(c.flag, &set), !c.without_map);
    }
}

TEST(Knobs, AddressRange) {
    struct Case {
        std::string value;
        std::optional<AddressRange> range;
    };
    // The trimmed text 1 selects the default range, while 01 is read as hex and gives address 1. A
    // single number makes a range of one address. Text that does not parse falls back to the
    // default range, but with a dash present an unreadable bound becomes 0, as in 100-zz.
    const Case cases[] = {
        {"1", default_address_range},
        {" 1 ", default_address_range},
        {"0x400", AddressRange{0x400, 0x400}},
        {"400", AddressRange{0x400, 0x400}},
        {" +0xabCD ", AddressRange{0xABCD, 0xABCD}},
        {"FFFFFFFF", AddressRange{0xFFFFFFFF, 0xFFFFFFFF}},
        {"01", AddressRange{1, 1}},
        {"100-1FF", AddressRange{0x100, 0x1FF}},
        {"0x100-0x1ff", AddressRange{0x100, 0x1FF}},
        {"100-zz", AddressRange{0x100, 0}},
        {"-", AddressRange{0, 0}},
        {"zz", default_address_range},
        {"+", default_address_range},
        {"", default_address_range},
        {"123456789", default_address_range},  // beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("HXARM '" + c.value + "'");
        const KnobMap knobs{{"HXARM", c.value}};
        EXPECT_EQ(address_range_knob(&knobs), c.range);
    }
    const KnobMap other{{"HX_FILL_OV_ONCE", "1"}};
    EXPECT_EQ(address_range_knob(&other), std::nullopt);
    EXPECT_EQ(address_range_knob(nullptr), std::nullopt);
}

TEST(Knobs, NumberList) {
    struct Case {
        std::string list;
        std::uint32_t number;
        bool listed;
    };
    // Entries are split at commas and trimmed, and a bad one leaves its neighbours usable, as in
    // x,5. 4294967296 must not wrap round to 0, and a plus sign is refused here although HXARM
    // accepts one.
    const Case cases[] = {
        {"3, 17,42", 17, true},
        {"3,17", 1, false},
        {"3, 17,42", 42, true},
        {"  7  ", 7, true},
        {"", 0, false},
        {"x,5", 5, true},
        {"-1,4294967295", 4294967295u, true},
        {"4294967296", 0, false},
        {"1 2,3", 1, false},
        {"0x10", 16, false},
        {"+5", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.list + "' " + std::to_string(c.number));
        EXPECT_EQ(listed_in_number_list(c.list, c.number), c.listed);
        // A second call answers from the parsed table.
        EXPECT_EQ(listed_in_number_list(c.list, c.number), c.listed);
    }
}

TEST(Knobs, NumberListAgreesAcrossThreads) {
    constexpr int thread_count = 8;
    // Sized before the threads start, so the outer vector stays put while each thread appends to
    // its own element without a lock.
    std::vector<std::vector<bool>> answers(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&answers, t] {
            for (std::uint32_t n = 0; n < 64; ++n) {
                // No other test here uses this text, so the first query for it comes from one of
                // these threads.
                answers[t].push_back(listed_in_number_list("1, 5,9 ,33,63,x", n));
            }
        });
    }
    // Joining before the comparison makes the threads' writes visible here.
    for (std::thread& thread : threads) thread.join();
    std::vector<bool> single;
    for (std::uint32_t n = 0; n < 64; ++n) {
        single.push_back(n == 1 || n == 5 || n == 9 || n == 33 || n == 63);
    }
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(answers[t], single) << "thread " << t;
}

}  // namespace
}  // namespace m68k
