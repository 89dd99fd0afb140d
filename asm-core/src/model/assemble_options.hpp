#pragma once

// The settings of one 680x0 assembly, and what the stages derive from
// them: the parser options of the dialect and the per-pass settings of the
// pass driver (with the DOS date and time stamp of the assembly). What an
// assembly returns is the driver's (driver/assembly_output.hpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/path_mapping.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/model/coldfire_isa.hpp"
#include "asm-core/src/model/fpu_kind.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "host/src/dos_clock.hpp"

namespace asm_core {

struct ParseOptions;

// Receives each message that a directive of the source asks to display.
using MessageHook = std::function<void(std::string_view message)>;
// Receives the address and total cycles of every costed instruction.
using TimingHook = std::function<void(std::uint32_t address, std::uint32_t cycles)>;

struct PredefinedSymbol {
    std::string name;
    std::int64_t value = 0;
    bool operator==(const PredefinedSymbol&) const = default;
};

// Output kinds as the options carry them (0 to 7 are object containers).
inline constexpr std::uint8_t output_kind_elf = 0;
inline constexpr std::uint8_t output_kind_gst = 1;
inline constexpr std::uint8_t output_kind_aout = 2;
inline constexpr std::uint8_t output_kind_purec = 3;
inline constexpr std::uint8_t output_kind_dri = 4;
inline constexpr std::uint8_t output_kind_lout = 5;
inline constexpr std::uint8_t output_kind_seka = 6;
inline constexpr std::uint8_t output_kind_hunk = 7;
inline constexpr std::uint8_t output_kind_gemdos = 8;  // ELF object for the linker
inline constexpr std::uint8_t output_kind_raw = 10;

// The member initialisers are the defaults every caller starts from, so a
// value-initialised record equals default_assemble_options().
struct AssembleOptions {
    std::optional<std::uint64_t> relax_passes;  // cap on relaxation rounds
    std::vector<std::string> include_dirs;      // -I values, then --include values
    std::vector<PathMapping> path_map;          // include/incbin prefix remapping
    std::vector<PredefinedSymbol> defines;
    std::vector<m68k::CpuKind> listing_cpus;  // empty = the target alone
    MessageHook message_hook = [](std::string_view) {};
    TimingHook timing_hook = [](std::uint32_t, std::uint32_t) {};
    std::optional<std::uint16_t> build_date;  // DOS date word
    std::optional<std::uint16_t> build_time;  // DOS time word
    SizeOptFlags size_opt_flags = standard_size_opts;
    std::uint8_t cf_hw_divide = 1;
    std::uint8_t cf_mac = 0;
    std::uint8_t cf_emac = 0;
    std::uint8_t cf_usp = 0;
    std::uint8_t cf_fpu = 0;
    ColdFireIsa cf_isa = ColdFireIsa::C;
    bool pic = false;
    bool opt_forward_branches = true;
    bool relax = false;
    bool strict_dialect = false;
    bool allmp = false;
    bool c_precedence = false;
    bool check_only = false;
    bool want_listing = false;
    bool want_summary = false;
    bool functions_table = false;
    // Every instruction goes through the statement encoders: no typed final
    // pass and no pass-1 settling (tests compare the roads with it).
    bool statement_path_only = false;
    bool reorder = false;
    bool sym_order_discovery = false;
    bool raw_reloc_table = false;
    bool strip_trailing_zeros = false;
    // Even alignment before each instruction: 0 off, 1 on, 2 the dialect's default.
    std::uint8_t even_before_code = 2;
    // Numeric local labels (0 off, 1 on) and GNU operand syntax (0 off, 1 on,
    // replacing the dialect's mit_operands); 2 keeps the dialect's default.
    std::uint8_t numeric_locals = 2;
    std::uint8_t gnu_syntax = 2;
    CategoryLevels category_levels = default_category_levels();
    FpuKind fpu_kind = FpuKind::None;
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
    std::uint8_t output_kind = output_kind_elf;
    Dialect dialect = Dialect::Vasm;
};

// The options every caller starts from.
AssembleOptions default_assemble_options();

// The dialect's parser options with the assembly options' overrides applied
// (strict dialect, the two tri-state parser overrides, C precedence).
ParseOptions dialect_profile_for_options(const AssembleOptions& options) noexcept;

// The settings of the passes, derived from AssembleOptions.
struct PassSettings {
    std::optional<std::uint64_t> relax_passes;
    MessageHook message_hook = [](std::string_view) {};
    TimingHook timing_hook = [](std::uint32_t, std::uint32_t) {};
    SizeOptFlags size_opt_flags = 0;
    // ColdFire hardware divide, MAC, EMAC and user stack pointer, in that order.
    std::array<std::uint8_t, 4> cf_units{};
    std::uint8_t cf_fpu = 0;
    ColdFireIsa cf_isa = ColdFireIsa::A;
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    std::uint8_t pic = 0;
    std::uint8_t opt_forward_branches = 0;
    std::uint8_t relax = 0;
    std::uint8_t elf_container = 0;        // output is ELF, or linked through ELF
    std::uint8_t raw_image = 0;
    std::uint8_t dri_object = 0;
    std::uint8_t gst_link_form = 0;        // GST object from the GstAsm dialect
    std::uint8_t macro_letter_args = 0;    // \a..\z are macro arguments 10..35
    std::uint8_t even_before_code = 0;     // align to even before each instruction
    std::uint8_t plain_dialect = 0;        // not Gas, Madmac, Rmac, Mri, Genpc
    std::uint8_t statement_path_only = 0;  // as AssembleOptions says
    std::uint8_t reorder = 0;
    std::uint8_t raw_reloc_table = 0;
    // The ColdFire FPU when the options name none and the ColdFire's is on.
    FpuKind fpu_kind = FpuKind::None;
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
    Dialect dialect = Dialect::Vasm;
};

// Derives the pass settings; a missing build date or time is taken from the
// host's local wall clock, read at most once.
PassSettings resolve_build_timestamp(const AssembleOptions& options);
PassSettings resolve_build_timestamp(const AssembleOptions& options,
                                     const host::DosClock& clock);

// Stores the local date and/or time where the options lack them, so that
// repeated assemblies of one source stamp the same moment.
void fill_build_timestamp(AssembleOptions& options);
void fill_build_timestamp(AssembleOptions& options, const host::DosClock& clock);

}  // namespace asm_core
