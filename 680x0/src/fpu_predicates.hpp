#pragma once

// The 32 conditional predicates of the 68881 / 68882 and the names of the
// FPU instructions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace m68k {

// Motorola spelling of predicate `code` (0 F .. 31 ST); empty above 31.
std::string_view fpu_predicate_name(std::uint8_t code) noexcept;

// The predicate code when `word` is `prefix` followed by exactly one
// predicate name ("FTRAPOGT" with prefix "FTRAP" gives 2). Compared byte for
// byte: callers pass upper-case words.
std::optional<std::uint8_t> parse_fpu_condition_suffix(std::string_view word,
                                                       std::string_view prefix) noexcept;

// The prefix of the family of a conditional FPU word, "FTRAP" for
// FTRAPNGLE (FB, FS, FDB or FTRAP); empty for any other word.
std::string_view fpu_condition_prefix(std::string_view word) noexcept;

// True for one of the 170 FPU instruction names: FBcc, FScc, FDBcc and
// FTRAPcc for each predicate, and the FPU operations. FMOVECR is not among
// them. Compared byte for byte (upper case).
bool is_fpu_mnemonic(std::string_view name) noexcept;

// The FPU operations is_fpu_mnemonic knows by name (not the condition
// forms), ascending: the instruction table's rows of them, read while
// compiling.
std::span<const std::string_view> fpu_operation_names() noexcept;

}  // namespace m68k
