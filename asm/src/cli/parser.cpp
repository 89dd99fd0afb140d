/*
 * Walks the argument list once and turns it into ArgMatches or a CliExit. Each word is taken as an
 * input, a long option or a cluster of short ones; a recognised option goes to occur, which finds
 * its value, and start_occurrence applies the rules on overrides and repeats. The position index_
 * is shared state, which occur moves on when it takes the next word as a value. Relations are
 * checked after the last word, because a later argument can still withdraw an earlier one, and
 * defaults are filled in at the end.
 */
#include "asm/src/cli/parser.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "asm/src/cli/characters.hpp"
#include "asm/src/cli/help.hpp"
#include "asm/src/cli/similarity.hpp"
#include "asm/src/cli/usage_error.hpp"
#include "asm/src/cli/value_parser.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_tool {
namespace {

namespace utf8 = atari_text::utf8;

constexpr std::string_view kName = "re-rov";
constexpr std::string_view kAbout =
    "680x0 & DSP 56k assembler and linker CLI (vasm Motorola syntax)";
constexpr std::string_view kVersion = "0.9.11";

// A word that starts an option rather than standing for a value: a lone "-"
// is a value (standard input, by convention).
bool looks_like_option(std::string_view word) { return word.size() >= 2 && word[0] == '-'; }

// The test ignores direction, so a relation declared once holds for both of its arguments.
bool related(RelationKind kind, ArgId a, ArgId b) {
    for (const ArgRelation& relation : arg_relations()) {
        if (relation.kind != kind) continue;
        if ((relation.from == a && relation.to == b) || (relation.from == b && relation.to == a)) {
            return true;
        }
    }
    return false;
}

// check_relations treats two given members of one group as a conflict, so a group needs no
// pairwise relations.
bool in_same_group(ArgId a, ArgId b) {
    for (const ArgGroup& group : arg_groups()) {
        const bool has_a = std::ranges::find(group.members, a) != group.members.end();
        const bool has_b = std::ranges::find(group.members, b) != group.members.end();
        if (has_a && has_b) return true;
    }
    return false;
}

const ArgDef* find_long(std::string_view name) {
    // An empty name, as in "--=x", must not match a definition whose long name or hidden alias is
    // empty.
    if (name.empty()) return nullptr;
    for (const ArgDef& def : arg_table()) {
        if (def.long_name == name || def.hidden_alias == name) return &def;
    }
    return nullptr;
}

const ArgDef* find_short(char letter) {
    // The zero letter is refused, so it cannot match a definition whose short_name is zero.
    if (letter == '\0') return nullptr;
    for (const ArgDef& def : arg_table()) {
        if (def.short_name == letter) return &def;
    }
    return nullptr;
}

// One object serves one parse, since run moves matches_ out at the end. The argument list and the
// command are only referred to, so both must outlive the object.
class Parser {
public:
    Parser(const CliCommand& command, std::span<const std::string> args)
        : args_(args), program_(program_name(args, command.name)), command_(command) {}

    std::expected<ArgMatches, CliExit> run() {
        bool only_inputs = false;
        // Parsing starts at 1 because element 0 is the invocation name. The loop variable is a
        // member so that occur can step over a word it has used as a value.
        for (index_ = 1; index_ < args_.size(); ++index_) {
            const std::string& word = args_[index_];
            std::expected<void, CliExit> step;
            // Only the first "--" is a marker; a second one goes to add_input like any other word.
            if (!only_inputs && word == "--") {
                only_inputs = true;
                continue;
            }
            if (only_inputs || !looks_like_option(word)) {
                step = add_input(word);
            } else if (word.starts_with("--")) {
                step = parse_long(word);
            } else {
                step = parse_short(word);
            }
            if (!step) return std::unexpected(std::move(step.error()));
        }
        if (auto checked = check_relations(); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        apply_defaults();
        return std::move(matches_);
    }

private:
    CliExit fail(const UsageError& error) const {
        return {OutputStream::Stderr, kExitUsage, render_usage_error(error, program_)};
    }

    // Inputs may stand between options. Each word adds to the same match, whose position stays
    // that of the first input.
    std::expected<void, CliExit> add_input(std::string_view word) {
        const ArgDef& def = arg_def(ArgId::inputs);
        ArgMatch& match = matches_[ArgId::inputs];
        if (auto parsed = parse_arg_value(def, word, match.values); !parsed) {
            return std::unexpected(fail(parsed.error()));
        }
        if (match.source != ValueSource::CommandLine) {
            match.source = ValueSource::CommandLine;
            match.position = index_;
        }
        return {};
    }

    std::expected<void, CliExit> parse_long(std::string_view word) {
        std::string_view body = word.substr(2);
        std::optional<std::string_view> attached;
        // The split is at the first "=", so "--name=a=b" gives the name "name" and the value
        // "a=b". "--name=" attaches an empty value, which is not the same as attaching none.
        if (const std::size_t eq = body.find('='); eq != std::string_view::npos) {
            attached = body.substr(eq + 1);
            body = body.substr(0, eq);
        }
        // Only the name is checked here; the attached value goes on to occur as it was given.
        if (!utf8::is_valid(body)) return std::unexpected(fail(invalid_utf8()));
        if (const ArgDef* def = find_long(body)) return occur(*def, attached);
        std::vector<std::string_view> names;
        for (const ArgDef& def : arg_table()) {
            if (!def.long_name.empty()) names.push_back(def.long_name);
            if (!def.hidden_alias.empty()) names.push_back(def.hidden_alias);
        }
        const std::string shown = "--" + std::string(body);
        std::optional<std::string> similar;
        // The closest name is only a hint for the message and is never accepted in place of the
        // typed one. Candidates are in table order, which decides ties in closest_match.
        if (const auto name = closest_match(body, names)) similar = "--" + std::string(*name);
        return std::unexpected(fail(unexpected_argument(shown, similar)));
    }

    // A cluster of short flags ("-qw"); an option that takes a value takes
    // the rest of the word, or the next word when nothing is left. A '='
    // right after a short name joins a value to it, as with a long name.
    std::expected<void, CliExit> parse_short(std::string_view word) {
        std::size_t pos = 1;
        while (pos < word.size()) {
            const char c = word[pos];
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and fail the comparison.
            if (static_cast<unsigned char>(c) >= 0x80) {
                // No short name is outside ASCII; show the whole character.
                const std::string_view character =
                    word.substr(pos, character_end(word, pos) - pos);
                if (!utf8::is_valid(character)) return std::unexpected(fail(invalid_utf8()));
                return std::unexpected(
                    fail(unexpected_argument("-" + std::string(character), std::nullopt)));
            }
            const ArgDef* found = find_short(c);
            if (found == nullptr) {
                return std::unexpected(
                    fail(unexpected_argument(std::string{'-', c}, std::nullopt)));
            }
            // This test precedes takes_value, so the "=" does not become part of the value. A flag
            // followed by "=" also gets here, and occur refuses the value.
            if (pos + 1 < word.size() && word[pos + 1] == '=') {
                return occur(*found, word.substr(pos + 2));
            }
            if (takes_value(*found)) {
                const std::string_view rest = word.substr(pos + 1);
                // An empty rest has to become "no value", or occur would accept the empty string
                // instead of looking at the next word.
                return occur(*found, rest.empty() ? std::nullopt : std::optional(rest));
            }
            // Flags earlier in the cluster are already recorded at this point; an error or a help
            // request drops the remaining letters.
            if (auto step = occur(*found, std::nullopt); !step) return step;
            ++pos;
        }
        return {};
    }

    // One occurrence of `def`, with the value joined to its name if any.
    std::expected<void, CliExit> occur(const ArgDef& def,
                                       std::optional<std::string_view> attached) {
        // Saved before a value is taken, because that can advance index_, and the match must
        // record where the name stands.
        const std::size_t position = index_;
        switch (def.action) {
            case ArgAction::LongHelp:
            case ArgAction::ShortHelp:
                if (attached) {
                    return std::unexpected(fail(unexpected_value(utf8::lossy(*attached), def)));
                }
                // Help travels as the error value, so it skips the remaining words, the relation
                // checks and the defaults.
                return std::unexpected(
                    CliExit{OutputStream::Stdout, 0,
                            render_help(command_, program_,
                                        def.action == ArgAction::LongHelp ? HelpForm::Long
                                                                          : HelpForm::Short)});
            case ArgAction::Flag:
                if (attached) {
                    return std::unexpected(fail(unexpected_value(utf8::lossy(*attached), def)));
                }
                return start_occurrence(def, position);
            case ArgAction::Set:
            case ArgAction::Append:
                break;
            case ArgAction::Positional:
                assert(false && "the positional argument has no name");
                return {};
        }

        // The sources are tried in a fixed order: the joined value, the bare value, then the next
        // word. An argument with a bare value therefore never takes the word after it, and one
        // that requires "=" fails before that word is looked at.
        std::string_view raw;
        if (attached) {
            raw = *attached;
        } else if (!def.bare_value.empty()) {
            raw = def.bare_value;
        } else if (def.require_equals) {
            return std::unexpected(fail(equals_needed(def)));
        } else if (index_ + 1 < args_.size() && !looks_like_option(args_[index_ + 1])) {
            // A lone "-" can be taken here, but "-5" or "--" cannot, since both look like options.
            // A value such as "-5" must be joined to the name.
            raw = args_[++index_];
        } else if (def.kind == ValueKind::Enum) {
            return std::unexpected(fail(missing_enum_value(def, value_set(def.value_set))));
        } else {
            return std::unexpected(fail(missing_value(def)));
        }

        // The occurrence is recorded before the value is parsed, so a forbidden repeat is reported
        // even when its value is also invalid.
        if (auto started = start_occurrence(def, position); !started) return started;
        ArgMatch& match = matches_[def.id];
        if (def.action == ArgAction::Set) match.values.clear();
        if (auto parsed = parse_arg_value(def, raw, match.values); !parsed) {
            return std::unexpected(fail(parsed.error()));
        }
        return {};
    }

    // Withdraws the standing occurrences of the override partners, refuses a
    // second standing occurrence of a single argument and records this one.
    std::expected<void, CliExit> start_occurrence(const ArgDef& def, std::size_t position) {
        // Overrides work in both directions, and the later argument wins. For partners A and B
        // given as A, B, A, the B withdraws the first A, and the second A withdraws B; it is no
        // repeat, because the match of A was emptied.
        for (const ArgRelation& relation : arg_relations()) {
            if (relation.kind != RelationKind::Overrides) continue;
            if (relation.from == def.id) matches_[relation.to] = ArgMatch{};
            if (relation.to == def.id) matches_[relation.from] = ArgMatch{};
        }
        ArgMatch& match = matches_[def.id];
        if (match.source == ValueSource::CommandLine) {
            // A repeated Append argument keeps its first position, and occur adds the new value to
            // the earlier ones.
            if (def.action != ArgAction::Append) {
                return std::unexpected(fail(repeated_argument(def)));
            }
            return {};
        }
        match.source = ValueSource::CommandLine;
        match.position = position;
        return {};
    }

    // Given arguments in the order in which they first stand.
    std::vector<const ArgDef*> given_in_order() const {
        std::vector<const ArgDef*> given;
        for (const ArgDef& def : arg_table()) {
            if (matches_[def.id].source == ValueSource::CommandLine) given.push_back(&def);
        }
        // Flags from one cluster share a position, and the stable sort leaves them in table order.
        std::ranges::stable_sort(given, {},
                                 [&](const ArgDef* def) { return matches_[def->id].position; });
        return given;
    }

    std::expected<void, CliExit> check_relations() const {
        const std::vector<const ArgDef*> given = given_in_order();
        // The first given argument that has a conflict is reported, together with all its given
        // opponents. Conflicts come before missing requirements, which are looked at only when
        // there are none.
        for (const ArgDef* def : given) {
            std::vector<const ArgDef*> others;
            for (const ArgDef* other : given) {
                if (other == def) continue;
                if (related(RelationKind::Conflicts, def->id, other->id) ||
                    in_same_group(def->id, other->id)) {
                    others.push_back(other);
                }
            }
            if (!others.empty()) return std::unexpected(fail(conflicting_arguments(*def, others)));
        }
        std::vector<const ArgDef*> missing;
        for (const ArgDef* def : given) {
            for (const ArgRelation& relation : arg_relations()) {
                // Unlike conflicts, a requirement counts only from its "from" side.
                if (relation.kind != RelationKind::Requires || relation.from != def->id) continue;
                const ArgDef& required = arg_def(relation.to);
                // Only the command line satisfies a requirement; a default does not. The search
                // keeps an argument that several others require from being listed twice.
                if (matches_[required.id].source != ValueSource::CommandLine &&
                    std::ranges::find(missing, &required) == missing.end()) {
                    missing.push_back(&required);
                }
            }
        }
        if (!missing.empty()) return std::unexpected(fail(missing_required_arguments(missing)));
        return {};
    }

    // Absent arguments take their default text through their own value
    // parser; flags take the implicit no. Help requests stay absent.
    void apply_defaults() {
        for (const ArgDef& def : arg_table()) {
            ArgMatch& match = matches_[def.id];
            // An argument withdrawn by an override is no longer marked as given, so it gets its
            // default like one that was never typed.
            if (match.source == ValueSource::CommandLine) continue;
            if (def.action == ArgAction::Flag) {
                match.source = ValueSource::Default;
            } else if (!def.default_text.empty()) {
                // The parse stands outside the assert because it fills match.values, and a build
                // with NDEBUG drops the assert's expression altogether.
                [[maybe_unused]] const auto parsed =
                    parse_arg_value(def, def.default_text, match.values);
                assert(parsed && "a default text is always a valid value");
                match.source = ValueSource::Default;
            }
        }
    }

    std::span<const std::string> args_;
    std::string program_;
    const CliCommand& command_;
    ArgMatches matches_;
    std::size_t index_ = 0;
};

}  // namespace

CliCommand augment_cli_args(CliCommand command) {
    command.about = kAbout;
    command.version = kVersion;
    return command;
}

CliCommand build_cli_command() { return augment_cli_args(CliCommand{.name = kName}); }

CliCommand augment_cli_args_for_update(CliCommand command) { return augment_cli_args(command); }

CliCommand build_cli_command_for_update() { return build_cli_command(); }

std::string program_name(std::span<const std::string> args, std::string_view fallback) {
    if (args.empty()) return std::string(fallback);
    std::string_view path = args.front();
    // Both separators count on every platform, so "C:\tools\asm.exe" gives "asm.exe".
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // A path that ends in a separator leaves nothing to show, so the fallback is used.
    if (path.empty()) return std::string(fallback);
    return utf8::lossy(path);
}

std::expected<ArgMatches, CliExit> get_arg_matches(const CliCommand& command,
                                                   std::span<const std::string> args) {
    return Parser(command, args).run();
}

}  // namespace asm_tool
