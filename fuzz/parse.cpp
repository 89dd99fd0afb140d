// Source text through the lexer and the parser. The first byte chooses the
// dialect, so every dialect's lexing and statement syntax is reachable.

#include <cstddef>
#include <cstdint>

#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    re_rov_fuzz::FuzzInput input(data, size);
    const auto dialect = static_cast<asm_core::Dialect>(input.take_byte() % asm_core::dialect_count);
    const std::string_view text = input.rest_text();
    asm_core::Diagnostics sink;
    const asm_core::ParsedStatements parsed =
        asm_core::parse_dialect_text(dialect, text, "fuzz.s", sink);
    asm_core::report_unterminated_blocks(parsed, "fuzz.s", sink);
    return 0;
}
