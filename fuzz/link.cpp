// The linker's readers and the link itself. The first byte chooses where
// the rest splits into two inputs; each is read as an ELF object or an
// archive, then both are linked into a GEMDOS executable.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ar-core/src/archive.hpp"
#include "fuzz/fuzz_input.hpp"
#include "link-core/src/elf_reader.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_driver.hpp"

namespace {

bool looks_like_archive(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view magic = "!<arch>\n";
    return bytes.size() >= magic.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
}

void read_alone(std::span<const std::uint8_t> bytes, std::string_view name) {
    if (looks_like_archive(bytes)) {
        (void)ar_core::read_archive(bytes, true);
        return;
    }
    link_core::LinkDiagnostics diagnostics;
    (void)link_core::read_elf_object(bytes, name, diagnostics);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    const std::uint8_t split_byte = input.take_byte();
    const std::span<const std::uint8_t> rest = input.rest();
    const std::size_t split = rest.size() * split_byte / 256;
    const std::span<const std::uint8_t> first = rest.first(split);
    const std::span<const std::uint8_t> second = rest.subspan(split);

    read_alone(first, "a.o");
    read_alone(second, "b.o");

    const link_core::LinkInput inputs[2] = {{first, "a.o", looks_like_archive(first)},
                                            {second, "b.o", looks_like_archive(second)}};
    link_core::LinkOptions options;
    options.allow_undefined = (split_byte & 1) != 0;
    (void)link_core::link_objects(inputs, options);
    return 0;
}
