#pragma once

// Shared helpers of the command-line tests: parse a list of words as if they
// followed the invocation name "re-rov".

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/cli/command_line.hpp"

namespace asm_tool::test {

inline std::vector<std::string> argv_of(std::initializer_list<std::string_view> words) {
    std::vector<std::string> args{"re-rov"};
    for (std::string_view word : words) args.emplace_back(word);
    return args;
}

inline std::expected<Cli, CliExit> parse(std::initializer_list<std::string_view> words) {
    return parse_command_line(argv_of(words));
}

inline std::expected<Cli, CliExit> parse(const std::vector<std::string>& words) {
    std::vector<std::string> args{"re-rov"};
    args.insert(args.end(), words.begin(), words.end());
    return parse_command_line(args);
}

inline std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

}  // namespace asm_tool::test
