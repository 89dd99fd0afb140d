#include "asm-core/src/passes/encode_context.hpp"

#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

namespace {

// The bits refresh_encode_context adds to `flags`, replacing its ELF
// container and linker-relaxation bits.
std::uint16_t with_output_flags(const PassSettings& options, std::uint16_t flags) {
    flags &= static_cast<std::uint16_t>(~(eval_flags::elf_container | eval_flags::pcrel_relocs));
    if (options.dialect == Dialect::Madmac || options.dialect == Dialect::Rmac) {
        flags |= eval_flags::c_truth;
    } else if (options.dialect == Dialect::Gas) {
        flags |= eval_flags::gas_dialect;
    }
    if (dialect_pass_profile(options.dialect).gas_syntax != 0) {
        flags |= eval_flags::local_name_style;
    }
    if (options.elf_container != 0) {
        flags |= eval_flags::elf_container;
    }
    if (options.relax != 0) {
        flags |= eval_flags::pcrel_relocs;
    }
    if (options.dialect == Dialect::Devpac1 || options.dialect == Dialect::Devpac2) {
        flags |= eval_flags::devpac_truncation;
    }
    return flags;
}

// What refresh_encode_context adds besides the flags.
void complete_encode_context(const PassState& state, EvalContext& context) {
    const PassSettings& options = state.settings.options;
    context.dos_date = options.dos_date;
    context.dos_time = options.dos_time;
    context.file_sizes = state.inputs.file_size_cache.get();
    bool probes = options.raw_reloc_table != 0 && context.final_pass();
    context.use_value_overrides = probes ? 1 : 0;
    context.raw_reloc_mode = probes ? 1 : 0;
}

// The flags of make_instruction_context.
std::uint16_t instruction_flags(const PassSettings& options) {
    std::uint16_t flags = target_mode_flags(options);
    if (options.opt_forward_branches != 0) {
        flags |= eval_flags::forward_short_branches;
    }
    return flags;
}

} // namespace

EvalContext make_instruction_context(PassState& state, bool final_pass) {
    EvalContext context = make_location_context(state, final_pass ? 1 : 0);
    context.size_opt_flags = state.settings.options.size_opt_flags;
    context.flags = instruction_flags(state.settings.options);
    return context;
}

EvalContext refresh_encode_context(const PassState& state, EvalContext& base) {
    base.flags = with_output_flags(state.settings.options, base.flags);
    complete_encode_context(state, base);
    return base;
}

namespace {

// The settings the flags of an instruction context follow, in one number.
std::uint64_t encode_flag_settings(const PassSettings& options) {
    return std::uint64_t{options.pic} | std::uint64_t{options.raw_image} << 8 |
           std::uint64_t{options.opt_forward_branches} << 16 | std::uint64_t{options.relax} << 24 |
           std::uint64_t{options.elf_container} << 32 |
           std::uint64_t{static_cast<std::uint8_t>(options.cpu)} << 40 |
           std::uint64_t{static_cast<std::uint8_t>(options.dialect)} << 48;
}

// The flags of the settings asked for last: the settings seldom change
// between two instructions, and working the flags out again costs more
// than comparing them.
std::uint16_t encode_flags(const PassSettings& options) {
    struct Memo {
        std::uint64_t settings = 0;
        std::uint16_t flags = 0;
        bool known = false;
    };
    thread_local Memo memo;
    const std::uint64_t settings = encode_flag_settings(options);
    if (!memo.known || memo.settings != settings) {
        memo = {settings, with_output_flags(options, instruction_flags(options)), true};
    }
    return memo.flags;
}

static_assert(sizeof(m68k::CpuKind) == 1 && sizeof(Dialect) == 1,
              "encode_flag_settings packs both into a byte");

} // namespace

// Built once per instruction in both passes: the location part is filled
// in here and the flags are worked out once, not first for the location
// and then again for the instruction.
EvalContext make_encode_context(PassState& state, bool final_pass) {
    const PassSettings& options = state.settings.options;
    EvalContext context;
    fill_location_fields(state, context);
    context.size_opt_flags = options.size_opt_flags;
    context.flags = encode_flags(options);
    context.carried_byte = final_pass ? 1 : 0;
    complete_encode_context(state, context);
    return context;
}

void set_target_cpu(PassState& state, m68k::CpuKind cpu) {
    if (state.settings.dialect == Dialect::Madmac || state.settings.dialect == Dialect::Rmac) {
        state.model.sections.offset_block.reset();
        state.model.sections.current_named.reset();
        state.model.sections.current_builtin = BuiltinSection::Text;
    }
    PassSettings& options = state.settings.options;
    switch (cpu) {
    case m68k::CpuKind::M68040: options.fpu_kind = FpuKind::M68040; break;
    case m68k::CpuKind::M68060: options.fpu_kind = FpuKind::M68060; break;
    case m68k::CpuKind::ColdFire:
        options.cf_units = {1, 0, 1, 1};  // divide, MAC, EMAC, user stack pointer
        options.cf_fpu = 1;
        options.cf_isa = ColdFireIsa::B;
        break;
    default: break;
    }
    options.cpu = cpu;
}

OpsynAliasMap opsyn_name_set(const PassState& state) {
    OpsynAliasMap names;
    if (state.settings.opsyn_aliases.empty()) {
        // Most sources have none: an empty copy skips the sizing.
        return names;
    }
    names.reserve(state.settings.opsyn_aliases.size());
    for (const auto& [name, target] : state.settings.opsyn_aliases) {
        names.emplace(name, target);
    }
    return names;
}

} // namespace asm_core
