#pragma once

// The parse result: for each argument, the values that the command line or
// the argument's default gave it. It lives only until the record is built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asm/src/cli/arg_def.hpp"

namespace asm_tool {

struct ArgValue {
    std::string bytes;         // path or text as written
    std::uint64_t number = 0;  // ValueKind::Number
    std::uint8_t member = 0;   // ValueKind::Enum: the member number
    bool operator==(const ArgValue&) const = default;
};

enum class ValueSource : std::uint8_t {
    Absent,       // neither given nor defaulted
    Default,      // the default text, or a flag's implicit no
    CommandLine,  // given on the command line
};

struct ArgMatch {
    ValueSource source = ValueSource::Absent;
    std::size_t position = 0;  // index of the word of the standing first occurrence
    std::vector<ArgValue> values;
    bool operator==(const ArgMatch&) const = default;
};

struct ArgMatches {
    std::array<ArgMatch, arg_count> args;

    const ArgMatch& operator[](ArgId id) const { return args[arg_index(id)]; }
    ArgMatch& operator[](ArgId id) { return args[arg_index(id)]; }
    bool operator==(const ArgMatches&) const = default;
};

}  // namespace asm_tool
