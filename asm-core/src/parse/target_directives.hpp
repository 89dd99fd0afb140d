#pragma once

// The directives that choose the target: CPU, ARCH, PUSHCPU, FPU and the
// RMAC '.68020' forms; the option lists of OPT; and the dialect gates that
// the statement body applies to directives an old GenST version or a
// dialect without macros does not know. Gates only report, except the
// macro gate, whose refusal the caller obeys.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The processor a CPU or ARCH operand names (a number such as 68030, or a
// word such as M68030 or CF); 68000 after an unknown name, which is
// reported.
CpuSelectBody read_cpu_target(Parser& parser, Diagnostics& sink);

// PUSHCPU: the processor to select after the push, or 0xFF without operand.
PushCpuBody read_pushcpu(Parser& parser, Diagnostics& sink);

// The FPU an FPU operand names (NONE, M68881, 68882, CF ...); none after an
// unknown name, which is reported.
FpuSelectBody read_fpu_target(Parser& parser, Diagnostics& sink);

// The statement of a '.'-number line such as ".68020" or ".68881", with the
// cursor on the number; `dot` is the '.' before it. The non-680x0 targets
// and unknown numbers are reported and give no statement.
std::optional<StatementBody> rmac_numeric_directive(Parser& parser, Diagnostics& sink,
                                                    ExprSpan dot);

// OPT in its usual form: `name`, `name+`, `name-`, `name=value`, in source
// order. GenST 1 and 2 are told about the options only GenST 3 knows.
OptionsBody read_options(Parser& parser, Diagnostics& sink);

// OPT under RMAC: the text of every identifier and string, in order.
OptionsBody read_rmac_options(Parser& parser);

// The GenST notices of directives that GenST 1, or GenST 1 and 2, lack.
void require_genst_v2(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span);
void require_genst_v3(const Parser& parser, Diagnostics& sink, std::string_view name,
                      ExprSpan span);

// Whether a macro definition may go ahead in this dialect; the dialects
// without macros report it, and refuse it under strict dialect rules.
bool check_macro_support(const Parser& parser, Diagnostics& sink, ExprSpan span);

} // namespace asm_core
