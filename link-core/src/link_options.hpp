#pragma once

// What crosses the linker's boundary: the inputs and options the caller
// hands to `link_objects`, and the result of a successful link.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/output/prg_writer.hpp"

namespace link_core {

// A branch displacement field of an object, as the object's assembler
// declares it: the link cannot tell a branch's displacement byte from that
// of a (d8,PC,Xn) extension word by looking, yet only a branch reads a
// short displacement of 0, or of -1 where $FF announces a 32-bit one, as
// the announcement of a longer form.
struct DeclaredBranch {
    std::string_view section;  // name of the object section holding the field
    std::uint32_t offset = 0;  // of the field in that section
    SourcePlace origin;        // where the branch was written
    std::uint8_t width = 1;    // bytes of the displacement: 1 short form, 2 word form
    bool long_escape = false;  // a displacement byte of $FF announces a 32-bit one
};

// One input file. Objects are recognised by their contents, archives only by
// the flag. The bytes, the name and the declared branches must outlive the
// link.
struct LinkInput {
    std::span<const std::uint8_t> bytes;
    std::string_view name;  // as the user gave it: the origin of its diagnostics
    bool is_archive = false;
    std::span<const DeclaredBranch> branches = {};  // of an object only
};

struct LinkOptions {
    std::optional<std::size_t> max_symbol_name_len;  // cuts long GST symbol names
    std::vector<std::string> keep_symbols;           // written even when stripping
    // Names taken as referenced and undefined from the start: archives supply
    // them and the undefined check reports them.
    std::vector<std::string> undefined_names;
    // Absolute definitions made after the archive search for names still
    // undefined; an object's definition is never replaced.
    std::vector<std::pair<std::string, std::uint32_t>> defsyms;
    std::optional<std::string> entry_symbol;
    std::optional<std::uint32_t> data_address;
    std::optional<std::uint32_t> bss_address;
    std::uint32_t min_align = 2;
    std::uint32_t prg_flags = 0;
    std::uint32_t base_address = 0;
    bool elf_output = false;
    bool globals_only = false;
    bool drop_compiler_labels = false;
    bool constructors = false;
    bool allow_undefined = false;
    bool map = false;
    bool link_time_passes = false;
    bool label_script = false;
    bool include_locals = false;
    bool unqualify_local_names = false;
    bool no_linker_symbols = false;  // no __etext, __text, __data, __bss
    bool word_align_bss = false;     // bss starts at least word-aligned instead of longword
    bool abs_equated = false;        // absolute symbols as equates (0xC000) in the table
    bool absflag = false;
    bool discovery_order = false;    // symbol table in collection order, not sorted
    bool provenance_tag = false;
    bool relax = false;
    bool small_data = false;
    bool relax_setting = false;
    std::uint8_t strip = 0;        // 2 strips every symbol not kept
    std::uint8_t gc_sections = 0;  // 0 keeps every section
    // 0 DRI table, 1 GST table, 2 text listing instead of a table, 3 none.
    std::uint8_t sym_format = 0;
};

// Counts of PC-relative relaxation.
struct RelaxSummary {
    std::uint64_t pc_displacement_candidates = 0;
    std::uint64_t pc_displacements_widened = 0;
    std::uint64_t branch_candidates = 0;
    std::uint64_t branches_widened = 0;

    friend bool operator==(const RelaxSummary&, const RelaxSummary&) = default;
};

struct LinkOutput {
    std::optional<RelaxSummary> relax_summary;
    std::vector<std::uint8_t> image;
    std::optional<std::string> sym_listing;
    std::optional<std::string> label_script;
    std::optional<std::string> map_text;
    std::optional<PrgHeaderSizes> prg_sizes;
    LinkDiagnostics warnings;
};

} // namespace link_core
