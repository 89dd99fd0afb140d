/*
 * Collects source positions from FILE and LOC statements and encodes them as a DWARF version 4
 * line program. FILE fills the file table in either pass, while LOC appends rows only in pass 2,
 * in statement order, each stamped with the section and offset current at that moment. The encoder
 * later walks those rows once and opens a new sequence whenever the section changes. It also reads
 * section lengths to end each sequence, so it has to run after the sections have reached their
 * final size.
 */
#include "asm-core/src/passes/line_exec.hpp"

#include <string>

#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

EvalContext line_context(PassState& state, bool pass2) {
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    return refresh_encode_context(state, base);
}

// The lowest file number no FILE has taken.
std::uint32_t first_unused_file_number(const std::map<std::uint32_t, std::string>& table) {
    // The map iterates in ascending order, so one walk finds the first gap: with 1, 2 and 4 taken,
    // number climbs to 3 and the 4 stops the loop. A key of 0 matches neither test and is passed
    // over.
    std::uint32_t number = 1;
    for (const auto& [taken, name] : table) {
        if (taken > number) {
            break;
        }
        if (taken == number) {
            ++number;
        }
    }
    return number;
}

// Seven bits per byte, low group first, with the top bit set while more follow: 300 becomes AC 02.
// The test comes last so that 0 still yields one byte.
void append_uleb128(std::vector<std::uint8_t>& out, std::uint64_t value) {
    do {
        auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0) {
            byte |= 0x80;
        }
        out.push_back(byte);
    } while (value != 0);
}

// Ends only when the rest is pure sign and bit 6 of the last byte agrees with it, because a reader
// extends the sign from that bit. So -5 is the single byte 7B, but 64 needs C0 00, since 40 alone
// would read as -64.
void append_sleb128(std::vector<std::uint8_t>& out, std::int64_t value) {
    while (true) {
        auto byte = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0x7F);
        value >>= 7;
        bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
        if (done) {
            out.push_back(byte);
            return;
        }
        out.push_back(static_cast<std::uint8_t>(byte | 0x80));
    }
}

// The three zeros after the terminated name are the directory index, modification time and length,
// each a one-byte ULEB128.
void append_file_entry(std::vector<std::uint8_t>& out, std::string_view name) {
    for (char c : name) {
        out.push_back(static_cast<std::uint8_t>(c == '\\' ? '/' : c));
    }
    out.push_back(0);
    out.insert(out.end(), {0, 0, 0});
}

// Opcodes of the line program.
constexpr std::uint8_t op_copy = 1;
constexpr std::uint8_t op_advance_pc = 2;
constexpr std::uint8_t op_advance_line = 3;
constexpr std::uint8_t op_set_file = 4;
constexpr std::uint8_t op_set_column = 5;
// These three values are repeated as literal bytes in the header that encode_line_program writes
// (0xFB is -5 as a signed byte). Change both places together, or readers will decode the special
// opcodes wrongly.
constexpr std::int64_t line_base = -5;
constexpr std::int64_t line_range = 14;
constexpr std::int64_t opcode_base = 13;

// Where a row's code lies: a built-in section or a named one.
struct RowSection {
    BuiltinSection builtin = BuiltinSection::Text;
    std::optional<std::uint32_t> named;

    friend bool operator==(const RowSection&, const RowSection&) = default;
};

const Section& row_section(const PassState& state, const RowSection& where) {
    const SectionState& sections = state.model.sections;
    // An index beyond the named sections falls through to the built-in section instead of reading
    // out of bounds.
    if (where.named && *where.named < sections.named_sections.size()) {
        return sections.named_sections[*where.named].section;
    }
    return builtin_section(sections, where.builtin);
}

SymSection row_target(const RowSection& where) {
    if (where.named) {
        return SymSection::named(static_cast<std::uint16_t>(*where.named));
    }
    return sym_section_of(where.builtin);
}

} // namespace

// The payload is dereferenced unchecked, so the statement must carry a DebugFileBody.
void execute_file(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<DebugFileBody>(statement.body);
    auto& table = state.control.file_table;
    std::uint32_t number = 0;
    if (body.file_number) {
        number = eval_const_or_fallback(line_context(state, pass2), *body.file_number, 1,
                                        "FILE number", pass2, sink, state.inputs.file_name);
    } else {
        number = first_unused_file_number(table);
    }
    // A repeated number replaces the earlier name. The table is read only when the program is
    // encoded, so the last name given applies to every row with that number, including rows
    // recorded before it.
    table.insert_or_assign(number, std::string(body.file_name));
}

void execute_loc(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<DebugLocationBody>(statement.body);
    EvalContext context = line_context(state, pass2);
    LineRow row;
    row.file = eval_const_or_fallback(context, body.file_number, 1, "LOC file", pass2, sink,
                                      state.inputs.file_name);
    row.line = eval_const_or_fallback(context, body.line, 1, "LOC line", pass2, sink,
                                      state.inputs.file_name);
    if (body.column) {
        row.column = eval_const_or_fallback(context, *body.column, 0, "LOC col", pass2, sink,
                                            state.inputs.file_name);
    }
    // The operands are evaluated in pass 1 too, but a row stored there would duplicate the one
    // from pass 2 and hold an offset that may still move.
    if (!pass2) {
        return;
    }
    const SectionState& sections = state.model.sections;
    row.offset = section_pc(current_section(sections));
    row.section = sections.current_builtin;
    row.named = sections.current_named;
    state.control.line_rows.push_back(row);
}

std::vector<std::uint8_t> encode_line_program(const PassState& state,
                                              std::vector<SectionReloc>& relocs) {
    std::vector<std::uint8_t> out;
    fs::append_be32(out, 0);  // unit_length, patched
    fs::append_be16(out, 4);
    fs::append_be32(out, 0);  // header_length, patched
    // The leading 2 is the minimum instruction length, the unit of all address advances, which is
    // why byte distances are halved below.
    out.insert(out.end(), {2, 1, 1, 0xFB, 14, 13});
    // Operand counts of the standard opcodes 1 to 12. There must be exactly opcode_base - 1
    // entries, or a reader loses its place in the header.
    out.insert(out.end(), {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
    out.push_back(0);  // no include directories
    const auto& table = state.control.file_table;
    if (table.empty()) {
        append_file_entry(out, state.inputs.file_name);
    } else {
        // Entry n is file n: numbers no FILE gave stand for the source.
        std::uint32_t highest = table.rbegin()->first;
        // If the highest number is the largest 32-bit value, the increment wraps to 0, and the
        // second test ends the loop.
        for (std::uint32_t number = 1; number <= highest && number != 0; ++number) {
            auto found = table.find(number);
            append_file_entry(out, found != table.end() ? std::string_view(found->second)
                                                        : std::string_view(state.inputs.file_name));
        }
    }
    out.push_back(0);
    // The length counts from the byte after its own field. That field sits at offset 6 and is four
    // bytes long, hence the 10.
    fs::store_be32(out.data() + 6, static_cast<std::uint32_t>(out.size() - 10));

    std::optional<RowSection> current;
    std::uint32_t file = 1;
    std::uint32_t line = 1;
    std::uint32_t column = 0;
    std::uint32_t previous = 0;
    // Moves the address to the end of the section, so that the last row covers the code up to
    // there, then writes the end-of-sequence opcode. With a length of 0x20 and the last row at
    // 0x1A the advance is 3 units. It dereferences current, so a sequence must be open.
    auto close_sequence = [&] {
        auto length = static_cast<std::uint32_t>(section_pc(row_section(state, *current)));
        if (length > previous && (length - previous) / 2 != 0) {
            out.push_back(op_advance_pc);
            append_uleb128(out, (length - previous) / 2);
        }
        out.insert(out.end(), {0, 1, 1});
    };
    for (const LineRow& row : state.control.line_rows) {
        RowSection where{row.section, row.named};
        // An empty optional differs from any value, so the first row opens a sequence as well.
        if (current != where) {
            if (current) {
                close_sequence();
            }
            out.insert(out.end(), {0, 5, 2});
            SectionReloc reloc;
            // Taken before the placeholder is appended, so the relocation points at the four
            // address bytes. It supplies the section's base, and the rows then advance from offset
            // 0.
            reloc.offset = static_cast<std::uint32_t>(out.size());
            reloc.kind = RelocKind::Abs32;
            reloc.target_section = row_target(where);
            relocs.push_back(std::move(reloc));
            fs::append_be32(out, 0);
            current = where;
            // A reader resets its registers after each end of sequence, so the tracked values must
            // return to the same defaults, or the next differences would be wrong.
            line = 1;
            column = 0;
            previous = 0;
            file = 1;
            if (row.file != 1) {
                out.push_back(op_set_file);
                append_uleb128(out, row.file);
            }
        } else if (row.file != file) {
            out.push_back(op_set_file);
            append_uleb128(out, row.file);
        }
        if (row.column != column) {
            out.push_back(op_set_column);
            append_uleb128(out, row.column);
        }
        std::int64_t advance_line = std::int64_t{row.line} - std::int64_t{line};
        std::int64_t advance_address = row.offset < previous ? 0 : (row.offset - previous) / 2;
        std::int64_t special = line_range * advance_address + (advance_line - line_base);
        // A special opcode advances address and line and emits the row in one byte. Four bytes of
        // code and three lines give 14 * 2 + (3 + 5) = 36, plus 13 is opcode 49. Line steps from
        // -5 to 8 qualify, provided the opcode fits in a byte.
        if (advance_line >= line_base && advance_line < line_base + line_range &&
            special + opcode_base < 256) {
            out.push_back(static_cast<std::uint8_t>(special + opcode_base));
            previous = row.offset;
        } else {
            if (advance_line != 0) {
                out.push_back(op_advance_line);
                append_sleb128(out, advance_line);
            }
            if (advance_address != 0) {
                out.push_back(op_advance_pc);
                append_uleb128(out, static_cast<std::uint64_t>(advance_address));
                previous = row.offset;
            }
            // The advance opcodes only change registers, so the copy is what actually emits the
            // row.
            out.push_back(op_copy);
        }
        file = row.file;
        line = row.line;
        column = row.column;
    }
    if (current) {
        close_sequence();
    }
    // The unit length leaves out its own four bytes.
    fs::store_be32(out.data(), static_cast<std::uint32_t>(out.size() - 4));
    return out;
}

void build_debug_line_section(PassState& state) {
    SectionState& sections = state.model.sections;
    if (state.settings.options.elf_container == 0 || state.control.line_rows.empty()) {
        return;
    }
    for (const NamedSection& named : sections.named_sections) {
        if (named.name == ".debug_line") {
            return;
        }
    }
    NamedSection section;
    section.name = ".debug_line";
    section.kind = BuiltinSection::Data;
    // The encoder looks up section lengths in named_sections while it fills this section's bytes
    // and relocations, so the new section stays local and joins the list only once complete.
    section.section.bytes = encode_line_program(state, section.section.relocs);
    sections.named_sections.push_back(std::move(section));
}

} // namespace asm_core
