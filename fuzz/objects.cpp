// Foreign objects: the first byte chooses the reader (GST, a.out and Pure C
// converted to ELF, or the linker's own DRI, Seka, hunk and l.out readers);
// whatever reads is linked alone into a GEMDOS executable.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "asm-core/src/object/aout_object.hpp"
#include "asm-core/src/object/gst_to_elf.hpp"
#include "asm-core/src/object/purec_object.hpp"
#include "fuzz/fuzz_input.hpp"
#include "link-core/src/dri_reader.hpp"
#include "link-core/src/hunk_reader.hpp"
#include "link-core/src/lout_reader.hpp"
#include "link-core/src/seka_reader.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_driver.hpp"

// One pass either converts the bytes to ELF and links the result, or runs one linker reader
// directly and then links the raw bytes. Results and diagnostics are discarded, so rejected input
// is an ordinary outcome and the return value is 0 on each path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    // This byte is taken before the rest, so it is not part of the object.
    const std::uint8_t choice = input.take_byte();
    const std::span<const std::uint8_t> bytes = input.rest();
    std::vector<std::uint8_t> elf;
    switch (choice % 7) {
    case 0:
        if (auto converted = asm_core::convert_gst_to_elf(bytes)) elf = std::move(*converted);
        break;
    case 1:
        if (auto converted = asm_core::convert_aout_to_elf(bytes)) elf = std::move(*converted);
        break;
    case 2:
        if (auto converted = asm_core::convert_purec_to_elf(bytes)) elf = std::move(*converted);
        break;
    // Remainders 3 to 6 arrive here; the inner default is therefore remainder 6.
    default: {
        link_core::LinkDiagnostics diagnostics;
        std::vector<std::vector<std::uint8_t>> owned;
        switch (choice % 7) {
        case 3: (void)link_core::read_dri_object(bytes, "fuzz.o", diagnostics); break;
        case 4: (void)link_core::read_seka_object(bytes, "fuzz.o", diagnostics, owned); break;
        case 5: (void)link_core::read_hunk_object(bytes, "fuzz.o", diagnostics); break;
        default: (void)link_core::read_lout_object(bytes, "fuzz.o", diagnostics); break;
        }
        // The linker reads these objects itself.
        const link_core::LinkInput object{bytes, "fuzz.o", false};
        link_core::LinkOptions options;
        // Bit 2 is independent enough of the remainder to vary for one reader: 3 and 31 both
        // select case 3, but only 31 allows undefined symbols.
        options.allow_undefined = (choice & 4) != 0;
        (void)link_core::link_objects(std::span(&object, 1), options);
        return 0;
    }
    }
    // Empty covers both a failed conversion and one that produced no bytes; neither is linked.
    if (elf.empty()) return 0;
    const link_core::LinkInput object{elf, "fuzz.o", false};
    link_core::LinkOptions options;
    options.allow_undefined = (choice & 4) != 0;
    (void)link_core::link_objects(std::span(&object, 1), options);
    return 0;
}
