/*
 * Turns target, option and header statements into changes of the pass state that the statements
 * after them are assembled under. execute_target_directive chooses by statement kind, making small
 * changes itself and passing options, program flags and module names to helpers. PUSHCPU and
 * POPCPU share `state.settings.cpu_stack`, a stack of packed words, so pack_cpu_target and
 * unpack_cpu_target must agree on the place of each byte. Because a change holds from its
 * statement onwards, the order of execution matters.
 */
#include "asm-core/src/passes/target_directives.hpp"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Stands for a PUSHCPU without an operand. It has to be tested before cpu_kind_of, which would
// treat it as a CPU number.
constexpr std::uint8_t no_cpu_operand = 0xFF;

// A byte at or above `cpu_kind_count` becomes the 68000 instead of being cast to a kind that does
// not exist.
m68k::CpuKind cpu_kind_of(std::uint8_t value) {
    return value < m68k::cpu_kind_count ? static_cast<m68k::CpuKind>(value)
                                        : m68k::CpuKind::M68000;
}

// Devpac 2 refuses the optimisation switches O8 to O12 that later versions
// added.
bool is_devpac2_refused_option(std::string_view upper) {
    // Expects upper-case text of at least three characters: the letter O, a digit and a sign.
    if (upper.size() < 3 || upper.front() != 'O' || (upper.back() != '+' && upper.back() != '-')) {
        return false;
    }
    const std::string_view digits = upper.substr(1, upper.size() - 2);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole middle part must be a number. `O10+` leaves `10` and is refused, `O7-` is out of
    // range, and `O8X+` stops at the X and so does not count as a numbered switch.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return false;
    }
    return number >= 8 && number <= 12;
}

// Accepts exactly `P=` and five characters, already in upper case. The 68008 selects the same kind
// as the 68000; an unlisted model gives no value, and the caller then leaves the CPU as it is.
std::optional<m68k::CpuKind> processor_option(std::string_view upper) {
    if (upper.size() != 7 || !upper.starts_with("P=")) {
        return std::nullopt;
    }
    const std::string_view model = upper.substr(2);
    if (model == "68000" || model == "68008") return m68k::CpuKind::M68000;
    if (model == "68010") return m68k::CpuKind::M68010;
    if (model == "68020") return m68k::CpuKind::M68020;
    if (model == "68030") return m68k::CpuKind::M68030;
    if (model == "68040") return m68k::CpuKind::M68040;
    if (model == "68060") return m68k::CpuKind::M68060;
    return std::nullopt;
}

// Each text is tried against the tests in turn and the first match uses it up. A text that matches
// none changes nothing and is not reported.
void execute_options(PassState& state, const Statement& statement, const OptionsBody& body,
                     Diagnostics& sink) {
    for (const std::string& text : body.texts) {
        const std::string upper = ascii_upper_string(text);
        if (upper == "INCONCE") {
            state.settings.include_once_mode = true;
            // The container is made only once, so a repeated INCONCE keeps the names already
            // collected.
            if (!state.model.include_once_names) {
                state.model.include_once_names.emplace();
            }
            continue;
        }
        // This comes before the Devpac 2 test, so a token accepted here is not refused there.
        if (apply_size_opt_token(state.settings.options.size_opt_flags, upper,
                                 state.settings.dialect, true)) {
            continue;
        }
        if (state.settings.dialect == Dialect::Devpac2 && is_devpac2_refused_option(upper)) {
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {state.inputs.file_name, statement.start, statement.end},
                   fmt::format("invalid option: {}", upper));
            continue;
        }
        if (auto cpu = processor_option(upper)) {
            state.settings.options.cpu = *cpu;
        }
    }
}

// The flags are evaluated in every pass. A value that is no integer keeps the flags set before,
// silently in the first pass and with a report in pass 2.
void execute_program_flags(PassState& state, const Statement& statement,
                           const ProgramFlagsBody& body, bool pass2, Diagnostics& sink) {
    const EvalContext context = make_location_context(state, 0);
    const ExprValue value = evaluate_expr(body.flags, context);
    if (value.is_int()) {
        // Only the low 32 bits are kept, so -1 sets all 32 flag bits.
        state.settings.program_flags =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.int_value));
        return;
    }
    if (pass2) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ExprFallback,
               {state.inputs.file_name, statement.start, statement.end},
               "prgflags: expression could not be evaluated");
    }
}

// A module name is refused only when both hold: one of these four dialects and a nonzero
// `dri_object`.
bool module_name_refused(const PassState& state) {
    switch (state.settings.dialect) {
        case Dialect::Devpac1:
        case Dialect::Devpac2:
        case Dialect::Devpac3:
        case Dialect::Brainstorm: return state.settings.options.dri_object != 0;
        default: return false;
    }
}

void execute_module(PassState& state, const Statement& statement, const ModuleBody& body,
                    Diagnostics& sink) {
    // An empty name clears the module name and is handled before the dialect test, so clearing
    // works even where setting a name is refused.
    if (body.name.empty()) {
        state.model.module_name.reset();
        return;
    }
    if (module_name_refused(state)) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {state.inputs.file_name, statement.start, statement.end},
               "garbage following instruction");
        return;
    }
    // GstAsm keeps the spelling, while the other dialects store upper case: `Main` becomes `MAIN`.
    state.model.module_name = state.settings.dialect == Dialect::GstAsm
                                  ? std::string(body.name)
                                  : ascii_upper_string(body.name);
}

} // namespace

// Each field is widened to 64 bits before its shift, since shifting a plain int by 32 or more is
// undefined. The units fill the bytes from bit 0 up, and `cf_fpu` begins at bit 32, so there is
// room for four units at most.
std::uint64_t pack_cpu_target(const PassSettings& options) noexcept {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < options.cf_units.size(); ++i) {
        packed |= std::uint64_t{options.cf_units[i]} << (8 * i);
    }
    packed |= std::uint64_t{options.cf_fpu} << 32;
    packed |= std::uint64_t{static_cast<std::uint8_t>(options.cf_isa)} << 40;
    packed |= std::uint64_t{static_cast<std::uint8_t>(options.fpu_kind)} << 48;
    packed |= std::uint64_t{static_cast<std::uint8_t>(options.cpu)} << 56;
    return packed;
}

// Reverses pack_cpu_target, each cast to a byte cutting off the fields above it. Settings outside
// the packed word, such as `pic`, keep their current values.
void unpack_cpu_target(PassSettings& options, std::uint64_t packed) noexcept {
    for (std::size_t i = 0; i < options.cf_units.size(); ++i) {
        options.cf_units[i] = static_cast<std::uint8_t>(packed >> (8 * i));
    }
    options.cf_fpu = static_cast<std::uint8_t>(packed >> 32);
    options.cf_isa = static_cast<ColdFireIsa>(static_cast<std::uint8_t>(packed >> 40));
    options.fpu_kind = static_cast<FpuKind>(static_cast<std::uint8_t>(packed >> 48));
    options.cpu = cpu_kind_of(static_cast<std::uint8_t>(packed >> 56));
}

// Answers true for each kind listed, even after an error was reported, so false means only that
// the kind belongs elsewhere. The kind must match the body, whose payload is dereferenced
// untested.
bool execute_target_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink) {
    switch (statement.kind()) {
    case StatementKind::CpuSelect:
        set_target_cpu(state, cpu_kind_of(body_payload<CpuSelectBody>(statement.body)->cpu));
        return true;
    case StatementKind::PushCpu: {
        // The target is saved before the operand is applied, so the matching POPCPU brings back
        // the one in force before this statement. Without an operand it is saved and stays
        // selected.
        state.settings.cpu_stack.push_back(pack_cpu_target(state.settings.options));
        const std::uint8_t cpu = body_payload<PushCpuBody>(statement.body)->cpu;
        if (cpu != no_cpu_operand) {
            set_target_cpu(state, cpu_kind_of(cpu));
        }
        return true;
    }
    case StatementKind::PopCpu:
        // Reading the last entry of an empty stack would be undefined, so an unmatched POPCPU is
        // reported and leaves the target unchanged.
        if (state.settings.cpu_stack.empty()) {
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {state.inputs.file_name, statement.start, statement.end},
                   "popcpu without matching pushcpu");
            return true;
        }
        unpack_cpu_target(state.settings.options, state.settings.cpu_stack.back());
        state.settings.cpu_stack.pop_back();
        return true;
    case StatementKind::FpuSelect: {
        const FpuKind fpu = body_payload<FpuSelectBody>(statement.body)->fpu;
        state.settings.options.fpu_kind = fpu;
        // Selecting the ColdFire FPU also marks the FPU unit as present; other selections do not
        // touch `cf_fpu`.
        if (fpu == FpuKind::ColdFire) {
            state.settings.options.cf_fpu = 1;
        }
        return true;
    }
    case StatementKind::Pic:
        state.settings.options.pic = body_payload<PicBody>(statement.body)->on;
        return true;
    case StatementKind::Options:
        execute_options(state, statement, *body_payload<OptionsBody>(statement.body), sink);
        return true;
    case StatementKind::ProgramFlags:
        execute_program_flags(state, statement, *body_payload<ProgramFlagsBody>(statement.body),
                              pass2, sink);
        return true;
    case StatementKind::ObjectComment:
        // The comment is kept only with a nonzero `gst_link_form`, a later one replacing an
        // earlier; otherwise the statement is accepted without effect.
        if (state.settings.options.gst_link_form != 0) {
            state.model.source_comment = body_payload<ObjectCommentBody>(statement.body)->text;
        }
        return true;
    case StatementKind::Module:
        execute_module(state, statement, *body_payload<ModuleBody>(statement.body), sink);
        return true;
    default: return false;
    }
}

} // namespace asm_core
