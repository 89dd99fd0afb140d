/*
 * The three assembling and expanding calls hand their arguments on to the file-system versions and
 * keep the file system on the stack until that call has returned, so two calls share no files. The
 * word test runs no assembly: it asks is_encodable_mnemonic over a pass state that has no
 * statements.
 */
#include "asm-core/src/driver/assemble_in_memory.hpp"

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/util/packed_pointer.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {

std::expected<AssemblyOutput, AssemblyFailure> assemble_in_memory(std::string_view source,
                                                                  std::string_view file_name,
                                                                  const AssembleOptions& options) {
    const fs::MemFs files = fs::new_mem_fs();
    return assemble_source(source, file_name, options, files);
}

std::expected<std::vector<std::uint8_t>, AssemblyFailure> assemble_to_bytes_in_memory(
    std::string_view source, std::string_view file_name, const AssembleOptions& options) {
    const fs::MemFs files = fs::new_mem_fs();
    return assemble_to_bytes(source, file_name, options, files);
}

ExpandedSource expand_source_includes_in_memory(std::string_view source,
                                                std::string_view file_name,
                                                std::span<const std::string> include_dirs,
                                                bool star_comments) {
    const fs::MemFs files = fs::new_mem_fs();
    return expand_source_includes(files, source, file_name, include_dirs, star_comments);
}

bool assembles_as_instruction(std::string_view word, const AssembleOptions& options) {
    // The length is tested before the word is stored as a mnemonic, so a word longer than
    // PackedText::max_length answers false without being stored.
    if (equal_ignoring_ascii_case(word, "vsync") || word.size() > PackedText::max_length) {
        return false;
    }
    const PassState state =
        new_pass_state({}, {}, "<native-precedence>", resolve_build_timestamp(options));
    // Just the mnemonic is set; the other fields keep their defaults, so the answer concerns the
    // word and not its operands.
    InstructionFields instruction;
    instruction.mnemonic = word;
    return is_encodable_mnemonic(state, instruction);
}

} // namespace asm_core
