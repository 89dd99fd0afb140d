/*
 * Renders the help text from arg_table(): the about text, the usage line, then one section for
 * positionals and one for options. render_help collects the visible definitions and measures them
 * before it writes anything, because the short form needs a common column for its help texts. Each
 * entry is then appended to one output string by the short or the long writer, and both take their
 * bracketed notes from value_notes.
 */
#include "asm/src/cli/help.hpp"

#include <algorithm>
#include <vector>

#include "asm/src/cli/characters.hpp"
#include "asm/src/cli/usage_error.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view kArgumentIndent = "  ";
constexpr std::string_view kLongHelpIndent = "          ";

std::string default_note(const ArgDef& def) {
    if (def.default_text.empty()) return {};
    return "[default: " + std::string(def.default_text) + "]";
}

// The long form describes the members of a set that has help texts one by
// one, in place of the "[possible values: ...]" note.
bool describes_members(const ArgDef& def, HelpForm form) {
    // value_notes and append_long_entry both ask this question, so a long entry shows the members
    // of a set either as a note or as a block, not as both.
    return form == HelpForm::Long && def.kind == ValueKind::Enum &&
           has_member_help(value_set(def.value_set));
}

// "[default: ...]" and, unless the members are described one by one,
// "[possible values: ...]", joined by a space.
std::string value_notes(const ArgDef& def, HelpForm form) {
    std::string notes = default_note(def);
    if (def.kind == ValueKind::Enum && !describes_members(def, form)) {
        if (!notes.empty()) notes.push_back(' ');
        notes.append(possible_values_line(value_set(def.value_set)));
    }
    return notes;
}

// The "Possible values:" block of the long form, one line per member with
// the help texts in one column.
std::vector<std::string> member_lines(const ValueSet& set) {
    // Names are measured in characters, not bytes, so that non-ASCII names still line up.
    std::size_t longest = 0;
    for (const ValueMember& member : set.members) {
        longest = std::max(longest, character_count(member.name));
    }
    std::vector<std::string> lines{"Possible values:"};
    for (const ValueMember& member : set.members) {
        std::string line = "- ";
        line.append(member.name);
        if (!member.help.empty()) {
            line.append(": ");
            // The padding follows the colon. With names of 3 and 5 characters, the shorter one
            // gets 2 extra spaces before its help text.
            line.append(longest - character_count(member.name), ' ');
            line.append(member.help);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void append_short_entry(std::string& out, const ArgDef& def, std::size_t column) {
    const std::string shown = display_form(def);
    out.append(kArgumentIndent).append(shown);
    // The column must be at least the indent plus the width of this entry, or the unsigned
    // subtraction wraps. With a widest form of 10 the column is 14, so a form of 6 gets 14 - 2 - 6
    // = 6 spaces.
    out.append(column - kArgumentIndent.size() - character_count(shown), ' ');
    out.append(def.help);
    if (const std::string notes = value_notes(def, HelpForm::Short); !notes.empty()) {
        out.append(" ").append(notes);
    }
    out.append("\n");
}

void append_long_entry(std::string& out, const ArgDef& def) {
    std::vector<std::string> lines{std::string(def.help)};
    if (const std::string notes = value_notes(def, HelpForm::Long); !notes.empty()) {
        // An empty element becomes a blank line that sets the notes apart from the help text.
        lines.emplace_back();
        lines.push_back(notes);
    }
    if (describes_members(def, HelpForm::Long)) {
        lines.emplace_back();
        for (std::string& line : member_lines(value_set(def.value_set))) {
            lines.push_back(std::move(line));
        }
    }
    out.append(kArgumentIndent).append(display_form(def)).append("\n");
    for (const std::string& line : lines) {
        // Blank lines get no indent, so they carry no trailing spaces.
        if (!line.empty()) out.append(kLongHelpIndent).append(line);
        out.append("\n");
    }
}

}  // namespace

std::string render_help(const CliCommand& command, std::string_view program, HelpForm form) {
    std::vector<const ArgDef*> positionals;
    std::vector<const ArgDef*> options;
    std::size_t widest = 0;
    for (const ArgDef& def : arg_table()) {
        if (def.hidden) continue;
        (def.action == ArgAction::Positional ? positionals : options).push_back(&def);
        // The width is taken over both sections, so arguments and options share one column.
        widest = std::max(widest, character_count(display_form(def)));
    }
    // The added 2 is the gap that remains after the widest form.
    const std::size_t column = kArgumentIndent.size() + widest + 2;

    std::string out;
    out.append(command.about).append("\n\n");
    out.append(usage_line(program)).append("\n");

    const auto section = [&](std::string_view heading, const std::vector<const ArgDef*>& defs) {
        // A section without visible entries loses its heading too.
        if (defs.empty()) return;
        out.append("\n").append(heading).append("\n");
        for (std::size_t i = 0; i < defs.size(); ++i) {
            if (form == HelpForm::Short) {
                append_short_entry(out, *defs[i], column);
            } else {
                // Long entries are separated by a blank line; the first one stands directly under
                // its heading.
                if (i > 0) out.append("\n");
                append_long_entry(out, *defs[i]);
            }
        }
    };
    section("Arguments:", positionals);
    section("Options:", options);
    return out;
}

}  // namespace asm_tool
