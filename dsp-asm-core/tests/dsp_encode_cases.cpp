/*
 * Holds two tables of instruction lines with the 24-bit words they must encode to, and the helpers
 * that turn one line of text into a statement, into words or into an error text. A line goes
 * through the parser with a fresh diagnostic sink, then through the encoder with a symbol scope.
 * Problems come back as text or as an empty result, so a test can compare outcomes directly.
 */
#include "dsp-asm-core/tests/dsp_encode_cases.hpp"

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_parser.hpp"

namespace dsp_asm_core::testing {

namespace {

// An entry is the line, its words, then optionally the short-address flag, the short-immediate
// flag and the spelling for a56. The end address of a loop is stored one lower than written: "do
// #10,$105" has $000104 as its second word. "bset #3,x:$ffe4" stands here twice, since it takes
// two words by default and one when short addresses are allowed.
const std::vector<EncodeCase> nonparallel = {
    {"jmp $100", {0x0AF080, 0x000100}},
    {"jmp <$100", {0x0C0100}},
    {"jeq (r0)", {0x0AE0AA}},
    {"jsne <$20", {0x0F2020}},
    {"jsr (r1)+n1", {0x0BC980}},
    {"jcs $1234", {0x0AF0A8, 0x001234}},
    {"do #10,$105", {0x060A80, 0x000104}},
    {"do y:$10,$200", {0x061040, 0x0001FF}},
    {"rep x0", {0x06C420}},
    {"rep #$fff", {0x06FFAF}},
    {"rep y:(r5)+", {0x065D60}},
    {"bset #3,x:<<$ffe4", {0x0AA423}},
    {"btst #0,x:(r2+n2)", {0x0B6A20}},
    {"btst #5,a", {0x0BCE65}},
    {"jset #3,x:$20,$1234", {0x0A20A3, 0x001234}},
    {"jclr #0,x:$ffe9,$100", {0x0AA980, 0x000100}},
    {"jsset #1,y:(r3)-,$55", {0x0B53E1, 0x000055}},
    {"andi #$fe,mr", {0x00FEB8}},
    {"ori #$4,omr", {0x0004FA}},
    {"movec #$5,sr", {0x0505B9}},
    {"movec #$123,sr", {0x05F439, 0x000123}},
    {"movec x0,sr", {0x04C4B9}},
    {"movec sr,x:(r0)+", {0x055839}},
    {"movec y:$10,m1", {0x05F061, 0x000010}},
    {"movem r0,p:(r1)+", {0x075990}},
    {"movem p:(r1)+,r0", {0x07D990}},
    {"movep #$123456,x:$ffe0", {0x08F4A0, 0x123456}},
    {"movep x:$ffe0,a", {0x084E20}},
    {"movep a,x:$ffe0", {0x08CE20}},
    {"movep y:$ffc0,x:(r0)+", {0x095880}},
    {"movep p:(r0)+,x:$ffe0", {0x08D860}},
    {"tgt x0,a r0,r1", {0x037041}},
    {"tne b,a", {0x022000}},
    {"norm r3,a", {0x01DB15}},
    {"div y0,b", {0x018058}},
    {"lua (r0)+n0,r1", {0x044811}},
    {"nop", {0x000000}},
    {"rts", {0x00000C}},
    {"bset #3,x:$ffe4", {0x0A7023, 0x00FFE4}},
    {"bset #3,x:$ffe4", {0x0AA423}, true, false, "bset #3,x:<<$ffe4"},
};

// Immediates show both forms: "#<$12" fits inside the one word $241200, while "#>$12" adds a
// second word, $000012. "move #$5,r0" has no size mark and gets its one-word form through the
// short-immediate flag.
const std::vector<EncodeCase> parallel = {
    {"add x0,a", {0x200040}},
    {"tst a", {0x200003}},
    {"mpy x1,x0,a", {0x2000A0}},
    {"mpy x0,x1,a", {0x2000A0}},  // the sources swapped on a retry
    {"mpy -x1,x0,b", {0x2000AC}},
    {"mac x0,y1,a", {0x2000C2}},
    {"macr -y1,x1,b", {0x2000FF}},
    {"sub y,a", {0x200034}},
    {"cmpm x1,a", {0x200067}},
    {"move (r0)+n0", {0x204800}},
    {"move x:(r0)+,x0", {0x44D800}},
    {"move a,x0", {0x21C400}},
    {"add x0,a x:(r0)+,x1", {0x45D840}},
    {"move x:(r6+n6),b", {0x57EE00}},
    {"move a1,y:-(r7)", {0x5C7F00}},
    {"move x:<$20,x0", {0x44A000}},
    {"move x:$20,x0", {0x44F000, 0x000020}},
    {"move x:$20,x0", {0x44A000}, true, false, "move x:<$20,x0"},
    {"and #$fe,mr", {0x00FEB8}},
    {"and x0,a", {0x200046}},
    {"move #<$12,x0", {0x241200}},
    {"move #>$12,x0", {0x44F400, 0x000012}},
    {"move #<$ff,x0", {0x24FF00}},
    {"move #<$7f,r3", {0x337F00}},
    {"move #$ffffff,r1", {0x61F400, 0xFFFFFF}},
    {"move #$5,r0", {0x300500}, false, true},
    {"move x0,x:(r0)+ y0,y:(r4)+", {0xB01800}},
    {"move x:(r0)+,a y:(r4)+,b", {0xFB9800}},
    {"move a,x:(r0)+ x0,a", {0x081800}},
    {"move x:(r0)+,x0 a,y0", {0x109800}},
    {"move x:(r0)+n0,x1 a,y0", {0x148800}},
    {"move #$100,x0 a,y0", {0x10B400, 0x000100}},
    {"move l:(r0)+,ab", {0x4AD800}},
    {"move l:(r0)+,a10", {0x40D800}},
    {"move l:(r0)+,x", {0x42D800}},
};

} // namespace

// The span refers to a vector with static storage, so it stays valid while tests run. Don't call
// this from another file's static initialiser, which may run before the vector is built.
std::span<const EncodeCase> nonparallel_cases() {
    return nonparallel;
}

std::span<const EncodeCase> parallel_cases() {
    return parallel;
}

std::vector<DspStatement> parse_line(std::string_view line, bool short_immediates) {
    DspDiagnosticSink sink;
    auto statements =
        parse_dsp_source("\t" + std::string(line) + "\n", "t.a56", short_immediates, sink);
    // The parser can recover and return statements next to an error, so they are dropped here.
    // Warnings alone leave the result in place.
    if (sink.error_count() != 0) statements.clear();
    return statements;
}

Encoded encode_line(std::string_view line, const DspSymbolScope& scope, bool short_immediates) {
    DspDiagnosticSink sink;
    const auto statements =
        parse_dsp_source("\t" + std::string(line) + "\n", "t.a56", short_immediates, sink);
    Encoded out;
    // A line that parses without messages but gives no statement, or more than one, ends here too;
    // with no messages the error is just "parse:".
    if (sink.error_count() != 0 || statements.size() != 1) {
        out.error = "parse:";
        for (const std::string& m : messages(sink)) out.error += " " + m;
        return out;
    }
    const auto words = encode_dsp_instruction(statements[0], scope, short_immediates);
    // On a refusal the words stay empty and the error holds the encoder's message without the
    // "parse:" prefix, which tells the two stages apart.
    if (!words) {
        out.error = dsp_lower_error_text(words.error());
        return out;
    }
    out.words.assign(words->begin(), words->end());
    return out;
}

Encoded encode_line(std::string_view line, bool short_addressing, bool short_immediates) {
    MapScope scope;
    // The short-address choice travels in the scope, whereas the short-immediate choice is passed
    // to both the parser and the encoder.
    scope.short_ok = short_addressing;
    return encode_line(line, scope, short_immediates);
}

std::string words_text(const std::vector<std::uint32_t>& words) {
    std::string out;
    for (const std::uint32_t w : words) {
        if (!out.empty()) out += ' ';
        // Six digits with leading zeros show a whole 24-bit word, so $20 prints as "$000020". An
        // empty list gives an empty string.
        out += fmt::format("${:06X}", w);
    }
    return out;
}

} // namespace dsp_asm_core::testing
