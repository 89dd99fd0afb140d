/*
 * Helpers for rewriting a heritage tool's arguments into this tool's own. Some read the incoming
 * list, telling values from options and leading sources from the rest; the others edit the list
 * being produced or word a failure.
 */
#include "asm/src/compat/arg_lists.hpp"

#include <algorithm>
#include <optional>

#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view dialect_prefix = "--dialect=";

// A leading-source name: the tool's own source extensions, or a non-option
// whose final component carries an extension (an empty one counts).
bool is_leading_source(std::string_view arg) {
    // Lowercased so that "MAIN.S" counts. These endings are tested before the dash, so even "-x.s"
    // is taken as a source.
    const std::string lower = ascii_lowercase(arg);
    if (lower.size() > 1 && (lower.ends_with(".s") || lower.ends_with(".i"))) return true;
    if (lower.size() >= 4 && lower.ends_with(".asm")) return true;
    if (arg.starts_with('-')) return false;
    const std::optional<std::string_view> name = final_path_component(arg);
    // The search starts at the second character, so the dot of ".profile" is no extension, while
    // "a." has an empty one.
    return name && name->size() > 1 && name->find('.', 1) != std::string_view::npos;
}

}  // namespace

void push_dialect_option(ArgList& list, ToolKind kind) {
    list.push_back(std::string(dialect_prefix).append(tool_dialect_name(kind)));
}

void set_dialect_option(ArgList& list, ToolKind kind) {
    // The option is replaced where it stands; later ones with the same prefix are left alone.
    const auto found = std::ranges::find_if(
        list, [](std::string_view arg) { return arg.starts_with(dialect_prefix); });
    if (found == list.end()) {
        push_dialect_option(list, kind);
        return;
    }
    *found = std::string(dialect_prefix).append(tool_dialect_name(kind));
}

void ensure_raw_output(ArgList& list) {
    if (std::ranges::find(list, std::string_view("--raw")) == list.end())
        list.emplace_back("--raw");
}

bool next_is_value(std::span<const std::string> args, std::size_t position) {
    if (position + 1 >= args.size()) return false;
    const std::string& next = args[position + 1];
    // A lone "-" also counts as an option here, not as a value.
    return next.empty() || !next.starts_with('-');
}

LeadingSources split_leading_sources(std::span<const std::string> args) {
    // The run ends at the first argument that fails the test: "a.s -o b.s" gives one source and
    // leaves two in the rest. Both spans view the caller's arguments.
    const auto end = std::ranges::find_if_not(args, is_leading_source);
    const std::size_t count = static_cast<std::size_t>(end - args.begin());
    return LeadingSources{args.first(count), args.subspan(count)};
}

std::string compat_failure(std::string_view text) {
    return std::string("re-rov compat: ").append(text);
}

}  // namespace asm_tool
