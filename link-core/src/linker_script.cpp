/*
 * Reads a linker script into an entry name, memory regions, provided symbols, section addresses,
 * keep patterns and messages. Comments are stripped first, the text is cut into tokens, and one
 * parser walks them as a span that shrinks from the front. For an expression it hands the span to
 * a recursive-descent evaluator and goes on with the tokens that come back. Reading is lenient: a
 * token that starts no known statement is dropped, and an unknown value falls back to a default.
 * Regions must come before the expressions that ask for their origin or length.
 */
#include "link-core/src/linker_script.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace link_core {

namespace {

// Parentheses and unary operators nest by recursion; deeper nesting than
// this evaluates as unknown instead of growing the stack without bound.
constexpr int script_nesting_limit = 200;

// The argument lists of these are skipped as a unit in SECTIONS and in section bodies, so that a
// section name or brace inside them is not taken for a statement.
constexpr std::array<std::string_view, 6> ignored_section_keywords = {
    "FILL", "SORT", "ASSERT", "SORT_BY_NAME", "SORT_BY_ALIGNMENT", "SORT_BY_INIT_PRIORITY"};

bool is_ignored_section_keyword(std::string_view token) {
    return std::find(ignored_section_keywords.begin(), ignored_section_keywords.end(), token) !=
           ignored_section_keywords.end();
}

bool is_script_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Characters outside this set become tokens of their own, so `*.o` splits into `*` and `.o`, and
// `a-b` into three tokens.
bool is_script_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_';
}

bool is_word_token(std::string_view token) {
    return !token.empty() && is_script_word_char(token.front());
}

std::string script_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The range is checked after each digit, so `value` is below 2^32 before the next step and the
// 64-bit product cannot overflow, however long the token is.
std::optional<std::uint32_t> parse_script_digits(std::string_view digits, std::uint32_t radix) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// 0x1F, 4096, 64K, 2M, 3G; none when the token is no number or does not fit
// in 32 bits.
std::optional<std::uint32_t> parse_script_number(std::string_view token) {
    // A bare `0x` fails the length test, goes on as decimal and is refused at the x. Hexadecimal
    // numbers take no size suffix.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        return parse_script_digits(token.substr(2), 16);
    }
    std::uint64_t scale = 1;
    switch (token.empty() ? '\0' : token.back()) {
    case 'K': case 'k': scale = 1024; break;
    case 'M': case 'm': scale = 1024 * 1024; break;
    case 'G': case 'g': scale = 1024 * 1024 * 1024; break;
    default: break;
    }
    if (scale != 1) {
        token.remove_suffix(1);
    }
    const std::optional<std::uint32_t> value = parse_script_digits(token, 10);
    // The product is formed in 64 bits: 3G gives 3221225472 and fits, 4G gives 2^32 and is
    // refused. A lone `K` has no digits left and is refused too.
    if (!value || *value * scale > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value * scale);
}

// Rounds up by masking, which needs a power of two: 13 with alignment 8 gives 20 & ~7 = 16.
// Alignments 0 and 1 leave the value alone.
std::uint32_t align_script(std::uint32_t value, std::uint32_t alignment) {
    if (alignment < 2) {
        return value;
    }
    return (value + alignment - 1) & ~(alignment - 1);
}

// The tokens between a "(" at the front and its matching ")", and the
// tokens after that; an unclosed "(" takes the rest.
struct ParenContents {
    ScriptTokens inner;
    ScriptTokens after;
};

// The tokens must start with "(" or be empty. For `( a ( b ) c ) d` the depth returns to 0 at the
// second ")", so `inner` is `a ( b ) c` and `after` is `d`.
ParenContents paren_contents(ScriptTokens tokens) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "(") {
            ++depth;
        } else if (tokens[i] == ")" && depth > 0 && --depth == 0) {
            return {tokens.subspan(1, i - 1), tokens.subspan(i + 1)};
        }
    }
    return {tokens.empty() ? tokens : tokens.subspan(1), {}};
}

// Blanks were lost in tokenizing, so `KEEP( *( .init ) )` yields the pattern `*(.init)`.
std::string join_tokens(ScriptTokens tokens) {
    std::string out;
    for (std::string_view token : tokens) out += token;
    return out;
}

// Evaluation state: the tokens still to read, the location counter, the
// regions read so far and where messages go.
struct ScriptExprReader {
    // Shrinks only from the front; what remains after evaluation tells the caller where to
    // continue.
    ScriptTokens tokens;
    std::uint32_t dot = 0;
    std::span<const MemoryRegion> regions;
    std::vector<std::string>& messages;

    bool at(std::string_view token) const { return !tokens.empty() && tokens.front() == token; }
    bool take(std::string_view token) {
        if (!at(token)) return false;
        tokens = tokens.subspan(1);
        return true;
    }
    // At the end this gives an empty view, which equals no token, so callers need no separate
    // check.
    std::string_view next() {
        if (tokens.empty()) return {};
        const std::string_view token = tokens.front();
        tokens = tokens.subspan(1);
        return token;
    }

    ScriptValue expr(int depth);
    ScriptValue term(int depth);
    ScriptValue unary(int depth);
    ScriptValue primary(int depth);
    ScriptValue function(std::string_view name, int depth);
};

// The four operators share one level and group from the left, unlike in C: `6 & 3 + 1` is (6 & 3)
// + 1 = 3. An unknown first operand makes the result unknown and leaves the operators unread; an
// unknown later one counts as 0. Arithmetic wraps at 32 bits.
ScriptValue ScriptExprReader::expr(int depth) {
    const ScriptValue first = term(depth);
    if (!first) {
        return std::nullopt;
    }
    std::uint32_t value = *first;
    while (at("+") || at("-") || at("&") || at("|")) {
        const char op = next().front();
        const std::uint32_t right = term(depth).value_or(0);
        switch (op) {
        case '+': value += right; break;
        case '-': value -= right; break;
        case '&': value &= right; break;
        default: value |= right; break;
        }
    }
    return value;
}

ScriptValue ScriptExprReader::term(int depth) {
    const ScriptValue first = unary(depth);
    if (!first) {
        return std::nullopt;
    }
    std::uint32_t value = *first;
    while (at("*") || at("/")) {
        const char op = next().front();
        const ScriptValue right = unary(depth);
        if (op == '*') {
            value *= right.value_or(0);
        } else {
            // An unknown divisor counts as 1 and leaves the value as it was, while a known 0 gives
            // 0 instead of a division trap.
            const std::uint32_t divisor = right.value_or(1);
            value = divisor == 0 ? 0 : value / divisor;
        }
    }
    return value;
}

// Binds tighter than `*` and recurses for chains such as `-~1`. An unknown operand counts as 0,
// and -1 becomes 0xFFFFFFFF. At the nesting limit the operator falls through to primary, which
// consumes it as an unknown token.
ScriptValue ScriptExprReader::unary(int depth) {
    if ((at("-") || at("~")) && depth < script_nesting_limit) {
        const char op = next().front();
        const std::uint32_t operand = unary(depth + 1).value_or(0);
        return op == '-' ? 0u - operand : ~operand;
    }
    return primary(depth);
}

ScriptValue ScriptExprReader::primary(int depth) {
    if (tokens.empty()) {
        return std::nullopt;
    }
    if (take(".")) {
        return dot;
    }
    if (at("(")) {
        // The whole group is skipped without recursion, so the caller continues behind it rather
        // than in the middle.
        if (depth >= script_nesting_limit) {
            tokens = skip_to_close_paren(tokens);
            return std::nullopt;
        }
        next();
        const ScriptValue value = expr(depth + 1);
        take(")");
        return value;
    }
    // The token is consumed even when it turns out unknown, so evaluation moves forward.
    const std::string_view token = next();
    // Numbers are tried before names because a digit also counts as a word character.
    if (const std::optional<std::uint32_t> number = parse_script_number(token)) {
        return number;
    }
    if (is_word_token(token) && at("(")) {
        return function(token, depth);
    }
    return std::nullopt;
}

// A function form; the tokens start at its "(".
ScriptValue ScriptExprReader::function(std::string_view name, int depth) {
    if (depth >= script_nesting_limit) {
        tokens = skip_to_close_paren(tokens);
        return std::nullopt;
    }
    if (name == "MAX" || name == "MIN" || name == "ALIGN") {
        next();
        const std::uint32_t a = expr(depth + 1).value_or(0);
        // ALIGN takes a second argument only after a comma; MAX and MIN also accept one without
        // it. A missing second argument is 0.
        const bool two = take(",") || (name != "ALIGN" && !at(")"));
        const std::uint32_t b = two ? expr(depth + 1).value_or(0) : 0;
        take(")");
        if (name == "MAX") return std::max(a, b);
        if (name == "MIN") return std::min(a, b);
        // With two arguments the first is aligned to the second, with one the location counter is
        // aligned: at dot 0x102, ALIGN(4) gives 0x104, and ALIGN(0x13, 4) gives 0x14.
        return two ? align_script(a, b) : align_script(dot, a);
    }
    if (name == "ORIGIN" || name == "LENGTH") {
        next();
        const std::string_view region_name = at(")") ? std::string_view{} : next();
        take(")");
        if (const MemoryRegion* region = find_region(regions, region_name)) {
            return name == "ORIGIN" ? region->origin : region->length;
        }
        messages.push_back(
            fmt::format("linker script: {}: unknown region '{}'", name, region_name));
        // A known 0 rather than an unknown value, so PROVIDE does not add a second message for the
        // same mistake.
        return 0u;
    }
    // ADDR, ABSOLUTE, LOADADDR and every other function: unknown.
    tokens = skip_to_close_paren(tokens);
    return std::nullopt;
}

using ScriptEvalStep = ScriptValue (ScriptExprReader::*)(int);

// Starts the chosen precedence level at depth 0 and returns the value with the unread tokens.
// Messages go straight to the caller's list.
ScriptEval run_script_eval(ScriptEvalStep step, ScriptTokens tokens, std::uint32_t dot,
                           std::span<const MemoryRegion> regions,
                           std::vector<std::string>& messages) {
    ScriptExprReader reader{tokens, dot, regions, messages};
    const ScriptValue value = (reader.*step)(0);
    return {value, reader.tokens};
}

// The reader of one script.
class ScriptParser {
public:
    // Holds only a view: the token list and the text behind it must live until parse returns.
    explicit ScriptParser(ScriptTokens tokens) : tokens_(tokens) {}

    // Call once, since the result is moved out at the end. An unrecognised command is passed over
    // token by token, its arguments included.
    LinkerScript parse() {
        while (!tokens_.empty()) {
            const std::string_view token = next();
            if (token == "ENTRY") {
                parse_entry();
            } else if (token == "MEMORY" && take("{")) {
                parse_regions();
            } else if (token == "SECTIONS" && take("{")) {
                parse_sections();
            } else if (token == "PROVIDE") {
                parse_provide(0);
            }
        }
        return std::move(script_);
    }

private:
    ScriptTokens tokens_;
    LinkerScript script_;

    bool at(std::string_view token) const { return !tokens_.empty() && tokens_.front() == token; }
    bool take(std::string_view token) {
        if (!at(token)) return false;
        tokens_ = tokens_.subspan(1);
        return true;
    }
    std::string_view next() {
        if (tokens_.empty()) return {};
        const std::string_view token = tokens_.front();
        tokens_ = tokens_.subspan(1);
        return token;
    }
    // Regions are passed as read so far, so inside MEMORY an expression can use the regions
    // completed before it.
    ScriptValue expression(std::uint32_t dot) {
        const ScriptEval eval = eval_script_expr(tokens_, dot, script_.regions, script_.messages);
        tokens_ = eval.rest;
        return eval.value;
    }
    void skip_parenthesised() {
        if (at("(")) tokens_ = skip_to_close_paren(tokens_);
    }

    // "(" name ")"; an empty pair leaves the entry as it was.
    void parse_entry() {
        if (!take("(")) return;
        // A later ENTRY replaces an earlier one, whether it stands at the top level or in
        // SECTIONS.
        if (!at(")") && !tokens_.empty()) script_.entry = std::string(next());
        take(")");
    }

    // "(" name "=" expression ")".
    void parse_provide(std::uint32_t dot) {
        if (!at("(")) return;
        // Kept so that skipping can start from the "(" again; after the name has been read, the
        // matching ")" could no longer be found by counting.
        const ScriptTokens whole = tokens_;
        next();
        const std::string_view name = next();
        if (!take("=")) {
            tokens_ = skip_to_close_paren(whole);
            return;
        }
        const ScriptValue value = expression(dot);
        // The symbol is still recorded, with value 0, so it exists despite the message.
        if (!value) {
            script_.messages.push_back(fmt::format(
                "linker script: PROVIDE({}): cannot evaluate expression; using 0", name));
        }
        script_.provides.push_back({std::string(name), value.value_or(0)});
        take(")");
    }

    // For `ram (rwx) : ORIGIN = 0x1000, LENGTH = 64K` this stores attributes `rwx`, origin 4096
    // and length 65536. A region without one of the keys keeps that field's default.
    void parse_regions() {
        while (!tokens_.empty() && !take("}")) {
            MemoryRegion region;
            region.name = std::string(next());
            if (at("(")) {
                const ParenContents parts = paren_contents(tokens_);
                region.attributes = join_tokens(parts.inner);
                tokens_ = parts.after;
            }
            take(":");
            while (!tokens_.empty()) {
                if (take(",") || take(";")) continue;
                const std::string key = script_upper(tokens_.front());
                const bool origin = key == "ORIGIN" || key == "ORG" || key == "O";
                const bool length = key == "LENGTH" || key == "LEN" || key == "L";
                // The first token that is no key belongs to the next region or is the closing
                // brace, so it stays unread for the outer loop.
                if (!origin && !length) break;
                next();
                take("=");
                const std::uint32_t value = expression(0).value_or(0);
                (origin ? region.origin : region.length) = value;
            }
            script_.regions.push_back(std::move(region));
        }
    }

    // `dot` moves only through assignments; output sections receive a copy of it.
    void parse_sections() {
        std::uint32_t dot = 0;
        while (!tokens_.empty()) {
            const std::string_view token = next();
            if (token == "}") {
                return;
            }
            if (token == "." && take("=")) {
                // An assignment that cannot be evaluated leaves the location counter where it was.
                if (const ScriptValue value = expression(dot)) dot = *value;
                take(";");
            } else if (token == "ENTRY") {
                parse_entry();
            } else if (token == "PROVIDE") {
                parse_provide(dot);
            } else if (is_ignored_section_keyword(token)) {
                skip_parenthesised();
            } else if (token.size() > 1 && token.front() == '.') {
                parse_output_section(token, dot);
            }
        }
    }

    // The "(" test tells a load address from the `AT > region` form, which comes after the body
    // and is read there.
    void skip_load_address() {
        if (at("AT") && tokens_.size() >= 2 && tokens_[1] == "(") {
            next();
            skip_parenthesised();
        }
    }

    // Reads name, optional address, body and region in that order. Only .text, .data and .bss pass
    // an address on; other sections are still read in full so that parsing resumes behind them.
    void parse_output_section(std::string_view name, std::uint32_t dot) {
        ScriptValue address;
        // These tokens mean that no address was written; evaluating them would consume the
        // punctuation that the following steps look for.
        if (!at(":") && !at("{") && !at("}") && !at("AT")) {
            address = expression(dot);
        }
        skip_load_address();
        take(":");
        skip_load_address();
        if (take("{")) {
            parse_section_body();
        }
        // Region names are read and dropped, otherwise the loop in parse_sections would see them
        // as statements.
        if (take(">")) next();
        if (at("AT") && tokens_.size() >= 2 && tokens_[1] == ">") {
            tokens_ = tokens_.subspan(2);
            next();
        }
        take(";");
        // After `. = 0x1000;` a plain `.text : { }` gets 0x1000. A written address of 0 is kept,
        // while a location counter of 0 counts as none and leaves any earlier setting alone.
        if (!address && dot != 0) address = dot;
        if (!address) return;
        if (name == ".text") script_.text_address = address;
        if (name == ".data") script_.data_address = address;
        if (name == ".bss") script_.bss_address = address;
    }

    // Up to the "}" that closes the body; braces nest.
    void parse_section_body() {
        // Starts at 1 because the caller has already taken the opening brace.
        std::size_t depth = 1;
        while (!tokens_.empty()) {
            const std::string_view token = next();
            if (token == "{") {
                ++depth;
            } else if (token == "}") {
                if (--depth == 0) return;
            } else if (token == "KEEP" && at("(")) {
                const ParenContents parts = paren_contents(tokens_);
                script_.keep_patterns.push_back(join_tokens(parts.inner));
                tokens_ = parts.after;
            } else if (token == "PROVIDE") {
                parse_provide(0);
            } else if (is_ignored_section_keyword(token)) {
                skip_parenthesised();
            }
        }
    }
};

} // namespace

// A line comment keeps its line feed, so the words on either side stay separate tokens. An
// unclosed block comment drops the rest of the text.
std::string strip_script_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = text.find('\n', i + 2);
            if (end == std::string_view::npos) break;
            i = end;  // the line feed stays
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Runs of word characters form one token and other non-blank characters stand alone: `. = 0x100;`
// gives `.`, `=`, `0x100` and `;`. The tokens view `text`, which must outlive them.
std::vector<std::string_view> tokenize_linker_script(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_script_blank(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        if (is_script_word_char(text[i])) {
            while (end < text.size() && is_script_word_char(text[end])) ++end;
        }
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

// The tokens view the local `stripped`, so whatever the parser stores in the result has to be an
// owned string, not a view.
LinkerScript parse_linker_script(std::string_view text) {
    const std::string stripped = strip_script_comments(text);
    const std::vector<std::string_view> tokens = tokenize_linker_script(stripped);
    return ScriptParser(tokens).parse();
}

// Reads the longest expression at the front; a comma, semicolon or ")" that follows stays in the
// returned tokens.
ScriptEval eval_script_expr(ScriptTokens tokens, std::uint32_t dot,
                            std::span<const MemoryRegion> regions,
                            std::vector<std::string>& messages) {
    return run_script_eval(&ScriptExprReader::expr, tokens, dot, regions, messages);
}

// Stops before the additive level: `2 * 3 + 1` gives 6 and leaves `+ 1`.
ScriptEval eval_script_term(ScriptTokens tokens, std::uint32_t dot,
                            std::span<const MemoryRegion> regions,
                            std::vector<std::string>& messages) {
    return run_script_eval(&ScriptExprReader::term, tokens, dot, regions, messages);
}

// Stops before any binary operator: `-2 * 3` gives 0xFFFFFFFE and leaves `* 3`.
ScriptEval eval_script_unary(ScriptTokens tokens, std::uint32_t dot,
                             std::span<const MemoryRegion> regions,
                             std::vector<std::string>& messages) {
    return run_script_eval(&ScriptExprReader::unary, tokens, dot, regions, messages);
}

// Reads one operand: `(1 + 2) * 3` gives 3 and leaves `* 3`.
ScriptEval eval_script_primary(ScriptTokens tokens, std::uint32_t dot,
                               std::span<const MemoryRegion> regions,
                               std::vector<std::string>& messages) {
    return run_script_eval(&ScriptExprReader::primary, tokens, dot, regions, messages);
}

// Names match exactly, case included, and the first of several equal names wins. The pointer leads
// into the caller's storage, so it lasts only as long as that list stays unchanged.
const MemoryRegion* find_region(std::span<const MemoryRegion> regions, std::string_view name) {
    for (const MemoryRegion& region : regions) {
        if (region.name == name) return &region;
    }
    return nullptr;
}

// Counts nested pairs and drops the closing ")" as well. With no matching ")" nothing remains,
// which ends the loops that read on from here.
ScriptTokens skip_to_close_paren(ScriptTokens tokens) {
    return paren_contents(tokens).after;
}

} // namespace link_core
