// Timing of a large link; run with --gtest_also_run_disabled_tests
// --gtest_filter='LinkBenchmark.*'.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar-core/tests/archive_builder.hpp"
#include "link-core/src/link_driver.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using asm_core::RelocKind;
using asm_core::SymSection;

// `objects` objects on the command line and as many in an archive, each
// with `symbols` global functions, a relocation to a function of the next
// object per function, and a mergeable string section.
void time_link(std::size_t objects, std::size_t symbols) {
    std::vector<Bytes> files;
    auto build = [&](std::size_t k, std::size_t total) {
        WriterObject w;
        // Each function has 8 bytes, which leaves room for the 4-byte relocated field at offset 2
        // of its slot.
        w.text(Bytes(symbols * 8, 0x4E));
        for (std::size_t s = 0; s < symbols; ++s) {
            w.label(fmt::format("f_{}_{}", k, s), static_cast<std::int32_t>(s * 8));
            // The modulo makes the last object refer back to the first. The last object of the
            // command line refers to the first archive member and each member to the next, so the
            // whole archive is pulled in link by link.
            w.reloc_to(SymSection::text(), static_cast<std::uint32_t>(s * 8 + 2), RelocKind::Abs32,
                       fmt::format("f_{}_{}", (k + 1) % total, s));
        }
        asm_core::NamedSection strings;
        strings.name = ".rodata.str1.1";
        strings.flags = shf_alloc | shf_merge | shf_strings;
        strings.entsize = 1;
        // The messages are the same in each object and end in a zero byte, so the linker has equal
        // strings to merge.
        for (std::size_t s = 0; s < symbols; ++s) {
            const std::string text = fmt::format("message number {}", s);
            strings.section.bytes.insert(strings.section.bytes.end(), text.begin(), text.end());
            strings.section.bytes.push_back(0);
        }
        w.state.model.sections.named_sections.push_back(std::move(strings));
        return w.elf();
    };
    const std::size_t total = 2 * objects;
    ar_core::test_support::ArchiveBuilder archive;
    for (std::size_t k = 0; k < total; ++k) {
        if (k < objects) {
            files.push_back(build(k, total));
        } else {
            archive.member(fmt::format("m{}.o/", k), build(k, total));
        }
    }
    // The files, names and archive stay in scope and unchanged until the link has returned, so the
    // inputs may refer to them.
    std::vector<std::string> names;
    for (std::size_t k = 0; k < objects; ++k) names.push_back(fmt::format("o{}.o", k));
    std::vector<LinkInput> inputs;
    for (std::size_t k = 0; k < objects; ++k) inputs.push_back({files[k], names[k], false});
    inputs.push_back({archive.bytes, "lib.a", true});
    LinkOptions options;
    options.sym_format = 1;
    // The clock starts after the inputs are built, so only the link itself is timed.
    const auto start = std::chrono::steady_clock::now();
    auto out = link_objects(inputs, options);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(out.has_value());
    std::printf("%zu objects, %zu symbols and relocations: %.1f ms, image %zu bytes\n", total,
                total * symbols, ms.count(), out->image.size());
}

// Each run doubles the one before, from 100,000 to 400,000 symbols, so a time that more than
// doubles points to a step that grows faster than its input. No time limit is checked.
TEST(LinkBenchmark, DISABLED_LargeLink) {
    time_link(250, 200);
    time_link(500, 200);
    time_link(1000, 200);
}

} // namespace
} // namespace link_core
