/*
 * Takes a raw argument list to an exit code. The list is first translated from heritage forms,
 * then normalised into long options, then parsed, and the parsed result goes to run_cli. Each
 * stage reads the output of the one before, so their order matters. Either a failed translation or
 * a parser exit ends the run without reaching run_cli.
 */
#include "asm/src/driver/run.hpp"

#include <optional>

#include "asm/src/cli/command_line.hpp"
#include "asm/src/compat/arg_lists.hpp"
#include "asm/src/compat/heritage.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

// The match is exact and respects case; a caller that wants to accept any case lowers the text
// first.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

}  // namespace

// Walks the list with one argument of lookahead. A form that joins its value consumes two
// arguments, and whatever matches no rule passes through unchanged and in order, leaving the
// parser to judge it.
std::vector<std::string> normalize_cli_args(std::span<const std::string> args) {
    std::vector<std::string> out;
    out.reserve(args.size());
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        // Null at the last argument, so a trailing "-MF" matches no rule and reaches the parser as
        // it is.
        const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
        // Used only for the -depend and -depfile forms; the -M family is matched in its exact
        // case.
        const std::string lowered = ascii_lowercase(arg);
        // A value for -depend / -depfile: present, and empty or not an option.
        const bool value_follows = next_is_value(args, i);
        std::size_t consumed = 1;

        if (arg.empty()) {
            out.push_back(arg);
        } else if (arg == "-M") {
            out.emplace_back("--dependencies-rule");
        } else if (arg == "-MD") {
            out.emplace_back("--MD");
        } else if (arg == "-MP") {
            out.emplace_back("--MP");
        } else if (arg == "-MF" && next != nullptr) {
            out.push_back("--MF=" + *next);
            consumed = 2;
        } else if (arg == "-MMD") {
            out.emplace_back("--MMD");
        } else if (arg == "--color" && next != nullptr &&
                   is_one_of(*next, {"always", "never", "auto"})) {
            out.push_back("--color=" + *next);
            consumed = 2;
        } else if (arg == "--color") {
            // The following argument is not a colour word and stays for the next turn: "--color
            // main.s" becomes "--color=always" and "main.s".
            out.emplace_back("--color=always");
        } else if (arg == "--banner" && next != nullptr &&
                   is_one_of(*next, {"none", "line", "logo"})) {
            out.push_back("--banner=" + *next);
            consumed = 2;
        } else if (arg.size() >= 4 && arg.starts_with("-MF=")) {
            out.push_back("--MF=" + arg.substr(4));
        } else if (lowered.starts_with("-depend=")) {
            // The 8 is the length of "-depend=". The value is cut from the original argument, not
            // the lowered one, so its case survives.
            out.push_back("--depend=" + arg.substr(8));
        } else if (lowered == "-depend" && value_follows &&
                   is_one_of(ascii_lowercase(*next), {"make", "list"})) {
            out.push_back("--depend=" + ascii_lowercase(*next));
            consumed = 2;
        } else if (lowered.starts_with("-depfile=")) {
            out.push_back("--depfile=" + arg.substr(9));
        } else if (lowered == "-depfile" && value_follows && !is_source_path(*next)) {
            // A source path after a bare -depfile is left alone as an input, so "-depfile main.s"
            // still assembles main.s.
            out.push_back("--depfile=" + *next);
            consumed = 2;
        } else {
            out.push_back(arg);
        }
        i += consumed;
    }
    return out;
}

int run(std::vector<std::string> args, const AsmContext& context) {
    (void)take_stdout_failure();
    // The mode comes from the context's environment, not directly from the process.
    const CompatMode mode = read_compat_mode(*context.env);

    CompatOutcome outcome = translate_heritage_argv(args, mode);
    if (const auto* failed = std::get_if<CompatFailed>(&outcome)) {
        eprint_text(failed->message);
        return 1;
    }
    // Must happen before normalisation, which reads args; with neither outcome the caller's list
    // is used as given.
    if (auto* replaced = std::get_if<CompatReplaced>(&outcome)) args = std::move(replaced->args);

    const std::vector<std::string> normalized = normalize_cli_args(args);
    auto cli = parse_command_line(normalized);
    int code = 0;
    if (!cli) {
        // The parser ended the run itself and names the stream, the text and the code, which may
        // be a success.
        const CliExit& exit = cli.error();
        if (exit.stream == OutputStream::Stdout) {
            print_raw_stdout(exit.text);
        } else {
            print_raw_stderr(exit.text);
        }
        code = exit.exit_code;
    } else {
        code = run_cli(std::move(*cli), context);
    }
    // A console that refused the run's output must not report success.
    if (take_stdout_failure() && code == 0) code = 1;
    return code;
}

}  // namespace asm_tool
