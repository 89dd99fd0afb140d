/*
 * Turns the raw texts of the command line and of equate files into typed values, and builds from
 * them the settings for assembling one source. Definitions travel as NAME=VALUE strings:
 * load_equ_file joins the command line's with the file's, and parse_define_list turns such strings
 * into symbols. The dialect has to be settled before build_assemble_options runs, since size
 * optimisations, CPU, symbol order and link switches depend on it. That function takes finished
 * symbols and a finished dialect, and leaves the warning levels of parse_warning_options to its
 * caller. Nothing mutable is shared between calls; failures come back as empty optionals or as
 * message texts.
 */
#include "asm/src/driver/options.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "asm-core/src/model/coldfire_isa.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/driver/resolve.hpp"
#include "asm/src/driver/ui_settings.hpp"
#include "fs/src/real_fs.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

using asm_core::Dialect;

// An optional sign ("+" always, "-" when `allow_minus`), then digits of the
// base and nothing else.
template <class Int>
std::optional<Int> parse_integer(std::string_view text, int base) {
    bool negative = false;
    // std::from_chars accepts no "+", so the sign is taken off here: "+12" is read as "12" and
    // gives 12.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is refused here, because from_chars would take the minus left over from "+-5"
    // and return -5. A lone sign or an empty text ends here too.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    // Unsigned targets refuse every minus, even "-0", rather than wrapping round.
    if (negative && !std::is_signed_v<Int>) return std::nullopt;
    // A minus sign is parsed with the digits so that the most negative value fits.
    std::string buffer;
    if (negative) {
        buffer.reserve(text.size() + 1);
        buffer.push_back('-');
        buffer.append(text);
        // The view now points into the local buffer, which therefore has to stay unchanged until
        // the parse below is done.
        text = buffer;
    }
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Both tests are needed: the error covers missing digits and overflow, the end pointer catches
    // leftovers such as the "x" of "12x", where from_chars itself reports success with 12.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    return parse_integer<std::int64_t>(text, 10);
}

std::string_view leading_space(std::string_view text) {
    // The length of the leading space is the distance between the two data pointers, which works
    // only because the trimmed view lies inside the same text.
    const std::string_view trimmed = host::trim_unicode_whitespace(text);
    // A text of nothing but white space is all leading space. It is answered apart, so that the
    // result does not depend on where an empty trimmed view points.
    if (trimmed.empty()) return text;
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The pieces between runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    // Trimming first means that the text starts with a word and ends with one. Each round thus
    // finds at least one byte to take, and no empty word is stored: "A  equ  5" gives "A", "equ"
    // and "5".
    text = host::trim_unicode_whitespace(text);
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && leading_space(text.substr(end)).empty()) ++end;
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
        text.remove_prefix(leading_space(text).size());
    }
    return words;
}

// Lines ended by CR, LF or CRLF.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A terminator at the very end adds no empty last line, but blank lines in between are kept,
    // so that a caller can count line numbers: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR followed by LF is skipped as one terminator. In "a\r\nb" the CR is at index 1 and the
        // next line starts at 3; stepping by 1 would add an empty line and shift later line
        // numbers.
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void set_all(asm_core::CategoryLevels& levels, asm_core::CategoryLevel level) {
    levels.levels.fill(level);
}

}  // namespace

// The two spellings are held in separate lists, so the order in which -D and --define were mixed
// on the command line is not kept.
std::vector<std::string> collect_define_args(const Cli& cli) {
    std::vector<std::string> texts = cli.define_short;
    texts.insert(texts.end(), cli.define.begin(), cli.define.end());
    return texts;
}

std::expected<std::vector<std::string>, std::string> load_equ_file(const Cli& cli,
                                                                   const fs::FileSystem& fs) {
    std::vector<std::string> texts = collect_define_args(cli);
    // Without an equate file the command line's texts are the whole result. Values are not checked
    // here; parse_define_list does that.
    if (!cli.equ_file) return texts;
    auto equates = read_equ_file(fs, *cli.equ_file);
    if (!equates) return std::unexpected(std::move(equates.error()));
    texts.insert(texts.end(), std::make_move_iterator(equates->begin()),
                 std::make_move_iterator(equates->end()));
    return texts;
}

std::expected<std::vector<std::string>, std::string> read_equ_file(const fs::FileSystem& fs,
                                                                   std::string_view path) {
    auto text = fs.read_to_string(path);
    if (!text) {
        return std::unexpected(fmt::format("{}: {}", display_text(path), text.error().to_string()));
    }

    std::vector<std::string> definitions;
    std::size_t number = 0;
    for (std::string_view line : text_lines(*text)) {
        // Counted before any line is skipped, so the number in the error message is 1-based and
        // includes blank and comment lines.
        ++number;
        // The comment is cut before "=" is looked for, so "A=1 ; B=2" defines only A. Without a
        // semicolon find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find(';'));
        line = host::trim_unicode_whitespace(line);
        // "*" and "//" open a comment only at the start of the trimmed line. In "A=1 // x" the
        // tail stays in the value, which parse_define_list then refuses.
        if (line.empty() || line.starts_with('*') || line.starts_with("//")) continue;
        // The first "=" splits the line, and trimming both sides turns "A = 5" into "A=5". The
        // trimming matters because parse_define_list accepts no blanks around a value.
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            definitions.push_back(fmt::format("{}={}",
                                              host::trim_unicode_whitespace(line.substr(0, eq)),
                                              host::trim_unicode_whitespace(line.substr(eq + 1))));
            continue;
        }
        const std::vector<std::string_view> words = split_whitespace(line);
        if (words.size() == 1) {
            // A bare name is passed on without "=", and parse_define_list gives it the value 0.
            definitions.emplace_back(words[0]);
            continue;
        }
        // Exactly three words are accepted, with "equ" in either case: "SIZE EQU 8" becomes
        // "SIZE=8", while "SIZE equ 4 + 4" has five words and is an error.
        if (words.size() == 3 && ascii_lowercase(words[1]) == "equ") {
            definitions.push_back(fmt::format("{}={}", words[0], words[2]));
            continue;
        }
        // One unreadable line fails the whole file; the definitions gathered so far are dropped.
        return std::unexpected(fmt::format("{}:{}: unrecognised equate line {}", display_text(path),
                                           number, asm_core::quote_token_text(line)));
    }
    return definitions;
}

std::optional<std::vector<asm_core::PredefinedSymbol>> parse_define_list(
    const std::vector<std::string>& texts) {
    std::vector<asm_core::PredefinedSymbol> symbols;
    symbols.reserve(texts.size());
    for (const std::string& text : texts) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) {
            symbols.push_back({text, 0});
            continue;
        }
        // Only decimal is read and nothing is trimmed, so "A=", "A= 5" and "A=$10" each make the
        // whole list fail. The caller learns no name from that; invalid_define_lines supplies the
        // texts for the command line.
        const auto value = parse_decimal_i64(std::string_view(text).substr(eq + 1));
        if (!value) return std::nullopt;
        symbols.push_back({text.substr(0, eq), *value});
    }
    return symbols;
}

// Applies the same split and the same number test as parse_define_list, so a command-line
// definition that makes that function fail gets a line here. The two must change together.
// Definitions from an equate file are not looked at.
std::vector<std::string> invalid_define_lines(const Cli& cli) {
    std::vector<std::string> lines;
    for (const std::string& text : collect_define_args(cli)) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view value = std::string_view(text).substr(eq + 1);
        if (parse_decimal_i64(value)) continue;
        lines.push_back(fmt::format("re-rov: -D {}: invalid value '{}' (expected integer)",
                                    std::string_view(text).substr(0, eq), value));
    }
    return lines;
}

std::optional<asm_core::PredefinedSymbol> parse_dsp_define(std::string_view text) {
    const std::size_t eq = text.find('=');
    // A name alone means 1 here, unlike in parse_define_list, where it means 0.
    if (eq == std::string_view::npos) return asm_core::PredefinedSymbol{std::string(text), 1};
    const std::string_view value = host::trim_unicode_whitespace(text.substr(eq + 1));
    std::optional<std::int64_t> number;
    if (value.starts_with('$')) {
        number = parse_integer<std::int64_t>(value.substr(1), 16);
    } else if (value.size() > 1 && value.starts_with("0x")) {
        number = parse_integer<std::int64_t>(value.substr(2), 16);
    } else {
        number = parse_decimal_i64(value);
    }
    if (!number) return std::nullopt;
    return asm_core::PredefinedSymbol{std::string(text.substr(0, eq)), *number};
}

std::optional<std::uint32_t> parse_hex_origin(std::string_view text) {
    // Prefixes are removed in a fixed order, "$" before "0x", and repeats are accepted: "$0x100"
    // gives 256, but "0x$100" is refused because "$" is no hexadecimal digit. The prefix is
    // optional, so "100" is 256 as well. Values above 32 bits give nothing.
    text = host::trim_unicode_whitespace(text);
    while (text.starts_with('$')) text.remove_prefix(1);
    while (text.starts_with("0x")) text.remove_prefix(2);
    return parse_integer<std::uint32_t>(text, 16);
}

std::optional<std::uint32_t> parse_prg_flags(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X") || text.starts_with('$')) {
        const std::size_t prefix = text.starts_with('$') ? 1 : 2;
        // A failed hexadecimal parse falls through to the decimal and word tests instead of
        // returning at once; "$zz" matches neither and ends as nothing.
        if (auto value = parse_integer<std::uint32_t>(text.substr(prefix), 16)) return value;
    }
    if (auto value = parse_integer<std::uint32_t>(text, 10)) return value;

    struct Word {
        std::string_view name;
        std::uint32_t flags;
    };
    // Names must be lower case, since they are compared with the lowered text. Some words share a
    // value, and "readable" (0x0030) equals "global" and "super" combined.
    static constexpr std::array<Word, 11> kWords{{
        {"fastload", 0x0001},
        {"fastram", 0x0002},
        {"ttramload", 0x0002},
        {"fastalloc", 0x0004},
        {"ttrammem", 0x0004},
        {"shlib", 0x0008},
        {"private", 0x0000},
        {"global", 0x0010},
        {"super", 0x0020},
        {"readable", 0x0030},
        {"sharedtext", 0x1000},
    }};
    const std::string lowered = ascii_lowercase(text);
    for (const Word& word : kWords) {
        // "private" yields 0, so a caller has to test whether a value is present, not whether it
        // is non-zero.
        if (word.name == lowered) return word.flags;
    }
    return std::nullopt;
}

std::vector<std::string> collect_warning_args(const Cli& cli) {
    std::vector<std::string> texts = cli.warn_short;
    texts.insert(texts.end(), cli.warn.begin(), cli.warn.end());
    return texts;
}

// Settings are applied in layers and later ones win: base level, unknown mnemonics, the switch
// that silences everything, the -W and --warn texts in list order, and the undefined-symbol switch
// last.
asm_core::CategoryLevels parse_warning_options(const Cli& cli, const WarningMessageSink& sink) {
    using asm_core::WarningCategory;
    const std::uint8_t base = cli.strict ? 3 : static_cast<std::uint8_t>(cli.warn_level);
    asm_core::CategoryLevels levels = asm_core::category_levels_for(base);
    levels[WarningCategory::UnknownMnemonic] =
        cli.allow_missing_macros ? asm_core::category_warning : asm_core::category_error;
    // Silencing happens before the single texts are read, so a category named afterwards is turned
    // on again.
    if (cli.no_warnings || cli.no_warnings_short) set_all(levels, asm_core::category_off);

    for (const std::string& spec : collect_warning_args(cli)) {
        // Raises only what stands at warning at this moment; categories that are off stay off.
        // Order therefore matters: a category named before "error" ends as an error, one named
        // after it is set back to warning.
        if (spec == "error") {
            for (auto& level : levels.levels) {
                if (level == asm_core::category_warning) level = asm_core::category_error;
            }
            continue;
        }
        std::string_view name = spec;
        asm_core::CategoryLevel level = asm_core::category_warning;
        if (name.starts_with("error=")) {
            name.remove_prefix(6);
            level = asm_core::category_error;
        } else if (name.starts_with("no-")) {
            name.remove_prefix(3);
            level = asm_core::category_off;
        }
        const std::uint8_t id = asm_core::parse_warning_category(name);
        // This test has to precede the indexing below, because the unknown marker is no category.
        // An unknown name is reported if there is a sink and then skipped; the remaining texts
        // still count.
        if (id == asm_core::unknown_warning_category) {
            if (sink) {
                sink(fmt::format("re-rov: unknown warning category '{}' (see --list-warnings)",
                                 name));
            }
            continue;
        }
        levels.levels[id] = level;
    }
    // Applied after the loop, so neither a "no-" text nor the silencing switch can lower this
    // category.
    if (cli.error_on_undefined) levels[WarningCategory::ImplicitExtern] = asm_core::category_error;
    return levels;
}

asm_core::CategoryLevels parse_warning_options_default(const Cli& cli) {
    return parse_warning_options(
        cli, [](std::string message) { eprint_owned_line(std::move(message)); });
}

std::expected<std::vector<std::string>, std::string> load_equ_file_default_fs(const Cli& cli) {
    // The temporary file system lives until the call has returned, and the result holds its own
    // strings.
    return load_equ_file(cli, fs::RealFs());
}

std::expected<std::vector<std::string>, std::string> read_equ_file_default_fs(
    std::string_view path) {
    return read_equ_file(fs::RealFs(), path);
}

namespace {

asm_core::ColdFireIsa coldfire_isa_of(CfIsaRevision revision) {
    switch (revision) {
        case CfIsaRevision::A:
            return asm_core::ColdFireIsa::A;
        case CfIsaRevision::APlus:
            return asm_core::ColdFireIsa::APlus;
        case CfIsaRevision::B:
            return asm_core::ColdFireIsa::B;
        case CfIsaRevision::C:
            // C shares the final return, which also gives a defined result for a value outside the
            // enumeration.
            break;
    }
    return asm_core::ColdFireIsa::C;
}

// Help text for the message of compute_size_opts only. Which tokens are accepted is decided by
// parse_size_opt_arg, so a change there needs one here.
constexpr std::string_view kSizeOptTokens =
    "O+, O-, +Oall, ~Oall, +O0..+O9, ~O0..~O9, phxass, ~phxass, opt-jbra, opt-brajmp, opt-allbra, "
    "opt-clr, opt-nmoveq, opt-pea, opt-st, opt-size, ~opt-* (vasm -opt-* parity; "
    "opt-div/mul/lsl/movem/fconst/speed accepted as no-ops)";

// The word, or the first token refused.
std::expected<asm_core::SizeOptFlags, std::string> size_opts_or_token(const Cli& cli,
                                                                      Dialect dialect) {
    // Switching optimisation off only clears the starting word. The tokens are still applied in
    // order, each to the result of the one before, and can set flags again.
    asm_core::SizeOptFlags flags = cli.no_optimize ? 0 : asm_core::default_size_opts(dialect);
    for (const std::string& token : cli.size_opt) {
        if (!asm_core::parse_size_opt_arg(flags, token, dialect)) return std::unexpected(token);
    }
    return flags;
}

}  // namespace

std::expected<asm_core::SizeOptFlags, std::string> compute_size_opts(const Cli& cli,
                                                                     Dialect dialect) {
    auto flags = size_opts_or_token(cli, dialect);
    if (!flags) {
        return std::unexpected(fmt::format("re-rov: unrecognised --size-opt token '{}' (valid: {})",
                                           flags.error(), kSizeOptTokens));
    }
    return flags;
}

bool forward_branch_opt(const Cli& cli, Dialect dialect) {
    // The enabling switch is tested first and wins when both are given.
    if (cli.opt_forward_branches) return true;
    if (cli.no_opt_forward_branches) return false;
    return asm_core::preset_default_for_dialect(dialect);
}

std::vector<std::string> collect_include_dirs(const Cli& cli) {
    std::vector<std::string> dirs = cli.include_short;
    dirs.insert(dirs.end(), cli.include.begin(), cli.include.end());
    return dirs;
}

Dialect resolve_dialect_choice(const Cli& cli, std::string_view text) {
    // Auto has to be handled before the cast below, which relies on both enumerations keeping the
    // same numbering.
    if (cli.dialect == DialectChoice::Auto) return asm_core::detect_dialect(text);
    // The choices 0 to 23 carry the dialects' own numbers.
    return static_cast<Dialect>(cli.dialect);
}

Dialect resolve_source_dialect(const Cli& cli, std::string_view text) {
    // Without a written dialect the EasyRider test comes first and overrides whatever cli.dialect
    // holds. A written "auto" skips this block and goes through plain detection.
    if (!cli.dialect_given) {
        if (asm_core::looks_like_easyrider(text)) return Dialect::Easyrider;
        // Detection would end with the same test over the whole text.
        if (cli.dialect == DialectChoice::Auto) return asm_core::detect_dialect_not_easyrider(text);
    }
    return resolve_dialect_choice(cli, text);
}

std::expected<std::vector<asm_core::PathMapping>, std::string> parse_path_maps(const Cli& cli) {
    std::vector<asm_core::PathMapping> maps;
    maps.reserve(cli.path_map.size());
    for (const std::string& value : cli.path_map) {
        // The first "=" separates the parts, so FROM cannot contain one but TO can: "a=b=c" maps
        // "a" to "b=c". An empty TO is accepted.
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) {
            return std::unexpected(fmt::format("invalid --path-map '{}': expected FROM=TO", value));
        }
        if (eq == 0) {
            return std::unexpected(
                fmt::format("invalid --path-map '{}': FROM prefix cannot be empty", value));
        }
        maps.push_back({value.substr(0, eq), value.substr(eq + 1)});
    }
    return maps;
}

std::uint32_t link_symbol_switches(const Cli& cli, Dialect dialect) {
    const std::uint32_t allow_undefined = cli.allow_undefined ? 1 : 0;
    // The negative switch wins over the positive one, as it does for stripping below.
    const std::uint32_t locals = cli.locals_in_symtab && !cli.no_locals_in_symtab ? 1 : 0;
    std::uint32_t strip = 0;
    if (cli.no_strip) {
        strip = 0;
    } else if (cli.strip) {
        strip = 1;
    } else if (cli.dialect_given && cli.dialect != DialectChoice::Auto) {
        strip = dialect == Dialect::Devpac1 || dialect == Dialect::TurboAsm ? 1 : 0;
    }
    // One flag per byte: undefined allowed and stripping without locals give 0x010001, all three
    // give 0x010101.
    return allow_undefined | (locals << 8) | (strip << 16);
}

bool wants_tables(const Cli& cli, const UiSettings& ui) {
    return cli.json || ui.tables;
}

std::expected<SourceOptions, OptionsFailure> build_assemble_options(
    const Cli& cli, Dialect dialect, OutputKind kind,
    const std::vector<asm_core::PredefinedSymbol>& definitions) {
    SourceOptions source;
    asm_core::AssembleOptions& options = source.options;
    const bool linking = is_linking(kind);

    // Kinds: a linked source is emitted as an ELF object.
    options.output_kind = linking ? 0 : static_cast<std::uint8_t>(kind);
    // The real kind is kept here because output_kind above no longer tells a linking run from an
    // object run.
    source.run_kind = kind;
    options.dialect = dialect;

    // Size optimisations.
    auto size_opts = size_opts_or_token(cli, dialect);
    if (!size_opts) {
        return std::unexpected(OptionsFailure{
            fmt::format("re-rov: unrecognised --size-opt token '{}'", size_opts.error()),
            "invalid_size_opt", "invalid --size-opt token"});
    }
    options.size_opt_flags = *size_opts;

    // Long addresses.
    source.long_addresses =
        cli.long_addresses ||
        (cli.dialect_given && cli.dialect != DialectChoice::Auto && dialect == Dialect::Alcyon);
    // Must follow the assignment of the size flags: bit 0 is cleared even when a --size-opt token
    // has set it, so a word of 7 becomes 6.
    if (source.long_addresses) options.size_opt_flags &= ~asm_core::SizeOptFlags{1u};

    // Target CPU and FPU.
    options.cpu = cpu_kind_for_run(cli, dialect);
    options.fpu_kind = resolve_fpu_choice(cli, dialect);

    // ColdFire units.
    const asm_core::ColdFireIsa isa =
        cli.isa ? coldfire_isa_of(*cli.isa)
                : (cli.firebee ? asm_core::ColdFireIsa::B : asm_core::ColdFireIsa::C);
    // Off beats on, and the fallback counts only when neither switch is given.
    auto unit = [](bool off, bool on, bool fallback) -> std::uint8_t {
        if (off) return 0;
        if (on) return 1;
        return fallback ? 1 : 0;
    };
    options.cf_isa = isa;
    // The FireBee preset keeps hardware divide on by default even when ISA A is chosen explicitly.
    options.cf_hw_divide =
        unit(cli.cf_no_div, cli.cf_div, cli.firebee || isa != asm_core::ColdFireIsa::A);
    // Has no preset: unlike the units below, it stays off on a FireBee unless asked for.
    options.cf_mac = cli.cf_mac && !cli.cf_no_mac ? 1 : 0;
    options.cf_emac = unit(cli.cf_no_emac, cli.cf_emac, cli.firebee);
    options.cf_usp = unit(cli.cf_no_usp, cli.cf_usp, cli.firebee);
    options.cf_fpu = unit(cli.cf_no_fpu, cli.cf_fpu, cli.firebee);

    // Include directories, path maps, definitions.
    options.include_dirs = collect_include_dirs(cli);
    auto maps = parse_path_maps(cli);
    if (!maps) {
        return std::unexpected(OptionsFailure{maps.error(), "invalid_path_map", maps.error()});
    }
    options.path_map = std::move(*maps);
    options.defines = definitions;

    // Listing CPUs and cycle data.
    options.listing_cpus = listing_cpu_kinds(cli);
    // Asking for cycles alone also turns the listing on.
    options.want_listing = cli.listing.has_value() || cli.cycles.has_value();

    // Forward branches and symbol order.
    options.opt_forward_branches = forward_branch_opt(cli, dialect);
    if (cli.sym_order) {
        options.sym_order_discovery = *cli.sym_order == SymOrder::Discovery;
    } else {
        options.sym_order_discovery = dialect == Dialect::Madmac || dialect == Dialect::Rmac;
    }

    // Switches taken as they are.
    options.relax_passes = cli.opt_relax_passes;
    options.pic = cli.pic;
    options.relax = cli.relax;
    options.strict_dialect = cli.strict_dialect;
    options.allmp = cli.allmp;
    options.c_precedence = cli.c_precedence || cli.c_precedence_short;
    options.reorder = cli.reorder;
    options.functions_table = cli.functions;
    options.raw_reloc_table = cli.reloc;
    options.strip_trailing_zeros = cli.strip_bss;
    // In a linking run the no-emit switch does not make the assembly check-only.
    options.check_only = cli.no_emit && !linking;

    // Hooks; levels, build time and the tables switch are the caller's.
    options.category_levels = asm_core::default_category_levels();
    if (cli.json) {
        // In a JSON run the hook stays callable but discards the text, so no log lines come from
        // it.
        options.message_hook = [](std::string_view) {};
    } else {
        options.message_hook = [](std::string_view text) { log_line_callback(text); };
    }
    // The command line shows no cycle notes: no hook, so the passes cost none.
    options.timing_hook = nullptr;

    // The driver's settings beside the options.
    if (cli.errors) source.errors_path = display_text(*cli.errors);
    source.error_on_undefined = cli.error_on_undefined;
    source.sozobon_long_names = cli.sozobon_long_names;
    source.link_switches = link_symbol_switches(cli, dialect);
    return source;
}

asm_core::SourceLexSettings lexer_profile_for_dialect(Dialect dialect) {
    // The same dialect selects the pass profile and the settings, so the two cannot disagree.
    return asm_core::source_lex_settings(dialect, asm_core::dialect_pass_profile(dialect));
}

}  // namespace asm_tool
