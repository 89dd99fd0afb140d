// Whole assembly in memory: the leading bytes choose the dialect, the CPU,
// the output container and a few switches; the rest is the source. An
// assembly for the linker is then linked into a GEMDOS executable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "fuzz/fuzz_input.hpp"
#include "link-core/src/link_driver.hpp"

namespace {

// The position in this table decides which format a given input byte selects, so reordering or
// inserting entries changes what saved inputs exercise.
constexpr std::array<std::uint8_t, 10> fuzz_output_kinds = {
    asm_core::output_kind_elf,  asm_core::output_kind_gst,    asm_core::output_kind_aout,
    asm_core::output_kind_purec, asm_core::output_kind_dri,   asm_core::output_kind_lout,
    asm_core::output_kind_seka, asm_core::output_kind_hunk,   asm_core::output_kind_gemdos,
    asm_core::output_kind_raw,
};

} // namespace

// Bytes are taken in a fixed order: dialect, CPU, output kind, switches. The modulo maps any byte
// to a valid entry, and an input that runs out reads as zeros, which select the first entries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = static_cast<asm_core::Dialect>(input.take_byte() % asm_core::dialect_count);
    options.cpu = m68k::all_cpu_kinds[input.take_byte() % m68k::cpu_kind_count];
    options.output_kind = fuzz_output_kinds[input.take_byte() % fuzz_output_kinds.size()];
    // The low two bits pick the FPU kind and the other six are single flags: 0x86 gives kind 2, a
    // listing and the size optimisations.
    const std::uint8_t switches = input.take_byte();
    options.fpu_kind = static_cast<asm_core::FpuKind>(switches & 3);
    options.want_listing = (switches & 0x04) != 0;
    options.want_summary = (switches & 0x08) != 0;
    options.pic = (switches & 0x10) != 0;
    options.relax = (switches & 0x20) != 0;
    options.strict_dialect = (switches & 0x40) != 0;
    // Depends on the dialect, which must therefore be set before this.
    if ((switches & 0x80) != 0) options.size_opt_flags = asm_core::all_size_opts(options.dialect);

    const auto assembled = asm_core::assemble_in_memory(input.rest_text(), "fuzz.s", options);
    if (!assembled || options.output_kind != asm_core::output_kind_gemdos) return 0;
    // The final false marks the bytes as an object, not an archive.
    const link_core::LinkInput object{assembled->bytes, "fuzz.o", false};
    link_core::LinkOptions link_options;
    // Lets a lone source that refers to symbols defined nowhere get further into the link.
    link_options.allow_undefined = true;
    (void)link_core::link_objects(std::span(&object, 1), link_options);
    return 0;
}
