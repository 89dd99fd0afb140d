// The Atari text codec and the include expansion. The codec must give back
// the very bytes it decoded. For the expansion the rest of the input splits
// at lines "@@" into a main source and files f1.i, f2.i ... (the odd ones in
// the include folder "inc"), expanded over an in-memory file system in the
// dialect the first byte chooses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

void check_codec_round_trip(std::span<const std::uint8_t> bytes) {
    const atari_text::EncodedBytes again =
        atari_text::decoded_to_bytes(atari_text::decode_atari_text(bytes));
    if (!std::ranges::equal(again.bytes(), bytes)) std::abort();
}

void expand_files(asm_core::Dialect dialect, std::string_view payload) {
    const fs::MemFs files = fs::new_mem_fs();
    (void)files.create_dir_all("/p/inc");
    const auto pieces = re_rov_fuzz::split_text(payload, "\n@@\n");
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string path = (i % 2 == 1 ? "/p/inc/f" : "/p/f") + std::to_string(i) + ".i";
        const auto* first = reinterpret_cast<const std::uint8_t*>(pieces[i].data());
        (void)files.write_file(path, std::span(first, pieces[i].size()));
    }
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = dialect;
    options.include_dirs = {"/p/inc"};
    (void)asm_core::expand_includes_with_options(files, pieces[0], "/p/main.s", options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    const auto dialect = static_cast<asm_core::Dialect>(input.take_byte() % asm_core::dialect_count);
    check_codec_round_trip(input.rest());
    (void)atari_text::encode_atari_text(input.rest_text());
    expand_files(dialect, input.rest_text());
    return 0;
}
