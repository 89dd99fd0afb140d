/*
 * Settles the choices that the assembly options leave open and derives two records from them: the
 * parser options of the dialect and the settings of the passes. The overloads without a clock
 * argument hand a default host::DosClock to the ones that do the work. When fill_build_timestamp
 * has run on the options first, resolve_build_timestamp finds date and time set and reads no
 * clock, so repeated assemblies share one stamp.
 */
#include "asm-core/src/model/assemble_options.hpp"

#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

namespace {

std::uint8_t byte_of(bool value) { return value ? 1 : 0; }

// Even alignment before code is on unless the dialect's tool never did it.
std::uint8_t resolve_even_before_code(std::uint8_t option, Dialect dialect) {
    // A value other than 0 and 1 leaves the choice to the dialect: 2 gives 1 for Vasm and 0 for
    // Gas.
    if (option == 0 || option == 1) return option;
    return byte_of(dialect != Dialect::Lattice && dialect != Dialect::Gas);
}

// A dialect not listed here counts as plain, so a new one that is not must be added to the cases.
bool is_plain_dialect(Dialect dialect) {
    switch (dialect) {
    case Dialect::Gas:
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::Mri:
    case Dialect::Genpc:
        return false;
    default:
        return true;
    }
}

// A kind named in the options wins whatever the CPU. cf_fpu counts only on a ColdFire: with M68000
// and cf_fpu 1 the result is None.
FpuKind resolve_fpu_kind(const AssembleOptions& options) {
    if (options.fpu_kind != FpuKind::None) return options.fpu_kind;
    if (options.cpu == m68k::CpuKind::ColdFire && options.cf_fpu != 0) return FpuKind::ColdFire;
    return FpuKind::None;
}

}  // namespace

AssembleOptions default_assemble_options() { return AssembleOptions{}; }

ParseOptions dialect_profile_for_options(const AssembleOptions& options) noexcept {
    ParseOptions profile = dialect_pass_profile(options.dialect);
    profile.strict_dialect = options.strict_dialect ? 1 : 0;
    // Copied even when it is 2, so the profile's reader still meets the "dialect's default" value;
    // gnu_syntax is settled here instead, 2 leaving mit_operands as the dialect set it.
    profile.numeric_locals = options.numeric_locals;
    if (options.gnu_syntax != 2) profile.mit_operands = options.gnu_syntax;
    const bool madmac_family = options.dialect == Dialect::Madmac || options.dialect == Dialect::Rmac;
    if (madmac_family && options.strict_dialect) profile.labels_need_colon = 1;
    // C precedence takes effect for Rmac alone; under other dialects the option leaves the profile
    // unchanged.
    if (options.dialect == Dialect::Rmac && options.c_precedence) profile.precedence_scheme = 0;
    return profile;
}

PassSettings resolve_build_timestamp(const AssembleOptions& options) {
    return resolve_build_timestamp(options, host::DosClock());
}

PassSettings resolve_build_timestamp(const AssembleOptions& options,
                                     const host::DosClock& clock) {
    PassSettings settings;
    settings.relax_passes = options.relax_passes;
    settings.message_hook = options.message_hook;
    settings.timing_hook = options.timing_hook;
    settings.size_opt_flags = options.size_opt_flags;
    settings.cf_units = {options.cf_hw_divide, options.cf_mac, options.cf_emac, options.cf_usp};
    settings.cf_fpu = options.cf_fpu;
    settings.cf_isa = options.cf_isa;

    // The clock is read at most once, so date and time come from one moment.
    if (options.build_date && options.build_time) {
        settings.dos_date = *options.build_date;
        settings.dos_time = *options.build_time;
    } else {
        const host::DosDateTime now = clock();
        // With only one half given, that half is kept and the clock supplies the other: a set date
        // is joined with the current time.
        settings.dos_date = options.build_date.value_or(now.date);
        settings.dos_time = options.build_time.value_or(now.time);
    }

    settings.pic = byte_of(options.pic);
    settings.opt_forward_branches = byte_of(options.opt_forward_branches);
    settings.relax = byte_of(options.relax);
    // The container flags exclude one another: kind 8 sets elf_container alone, and a kind such as
    // hunk leaves them all 0.
    const bool elf = options.output_kind == output_kind_elf ||
                     options.output_kind == output_kind_gemdos;
    settings.elf_container = byte_of(elf);
    settings.raw_image = byte_of(options.output_kind == output_kind_raw);
    settings.dri_object = byte_of(options.output_kind == output_kind_dri);
    settings.gst_link_form =
        byte_of(options.output_kind == output_kind_gst && options.dialect == Dialect::GstAsm);
    settings.macro_letter_args =
        byte_of(options.allmp || options.dialect == Dialect::Devpac1 ||
                options.dialect == Dialect::Devpac2 || options.dialect == Dialect::Devpac3);
    settings.even_before_code = resolve_even_before_code(options.even_before_code, options.dialect);
    settings.plain_dialect = byte_of(is_plain_dialect(options.dialect));
    settings.statement_path_only = byte_of(options.statement_path_only);
    settings.reorder = byte_of(options.reorder);
    settings.raw_reloc_table = byte_of(options.raw_reloc_table);
    settings.fpu_kind = resolve_fpu_kind(options);
    settings.cpu = options.cpu;
    settings.dialect = options.dialect;
    return settings;
}

void fill_build_timestamp(AssembleOptions& options) {
    fill_build_timestamp(options, host::DosClock());
}

void fill_build_timestamp(AssembleOptions& options, const host::DosClock& clock) {
    // Leaves before the clock is read when nothing is missing, so a second call changes nothing.
    if (options.build_date && options.build_time) return;
    const host::DosDateTime now = clock();
    if (!options.build_date) options.build_date = now.date;
    if (!options.build_time) options.build_time = now.time;
}

}  // namespace asm_core
