/*
 * Turns the byte stream of a GST object into sections, symbols and relocations, or into an error
 * that carries the byte position where reading failed. The stream mixes literal data with
 * directives that start with the escape byte 0xFB: the parser's main loop copies the literals
 * itself and passes each directive on, relocations going one step further to their own method.
 * Data, reserved space and relocations all land at the end of the section selected last, so a
 * section must be selected before any of them. Ids are resolved while reading, so a definition has
 * to come before the relocation that needs it.
 */
#include "asm-core/src/object/gst_reader.hpp"

#include <fmt/format.h>

#include "asm-core/src/model/section.hpp"
#include "fs/src/big_endian.hpp"
#include "fs/src/utf8.hpp"

namespace asm_core {

namespace {

// Starts a directive when another code follows; written twice, it stands for one literal data byte
// of this value.
constexpr std::uint8_t gst_stream_escape = 0xFB;

// One plain relocation form: the size code in the stream, the relocation kind stored for it, and
// the number of bytes the field takes in the section.
struct GstSizeCode {
    std::uint8_t code;
    std::uint8_t kind;
    std::uint8_t width;
};

constexpr GstSizeCode gst_size_codes[] = {
    {0x54, 1, 4}, {0x52, 2, 2}, {0x51, 3, 1}, {0x2C, 4, 4}, {0x2A, 5, 2}, {0x29, 6, 1},
};

class GstParser {
public:
    explicit GstParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::expected<GstObject, GstReadError> parse();

private:
    using Step = std::expected<bool, GstReadError>;  // false: reading stops here

    // Expects k_ on an escape byte with at least one byte after it, which parse() has checked. On
    // success k_ is moved past the whole record; on an error or at the end directive it stays
    // where it was.
    Step directive();
    Step xref();
    // Finds or creates the section. Creating one can move the others in memory, so a returned
    // reference is good only until the next new id is added.
    GstSection& section(std::int16_t id);
    // Does no bounds check: callers first compare the end of the text with the size of the input.
    std::string text_at(std::size_t at, std::size_t length) const {
        return fs::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes_.data() + at), length));
    }
    // Ids are signed and the sign matters: the bytes FF FF give -1, a section, while ids from 0 up
    // name symbols.
    std::int16_t i16_at(std::size_t at) const {
        return static_cast<std::int16_t>(fs::load_be16(bytes_.data() + at));
    }
    static std::unexpected<GstReadError> error(GstReadError::Kind kind, std::size_t at) {
        return std::unexpected(GstReadError{kind, at});
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t k_ = 0;
    bool in_section_ = false;
    // Has a meaning only once in_section_ is true; 0 is just the starting value.
    std::int16_t current_ = 0;
    std::uint64_t reserved_ = 0;  // bytes reserved in all sections so far
    GstObject object_;
    // Holds positions in object_.sections rather than pointers, so the entries stay right as that
    // list grows.
    std::unordered_map<std::int16_t, std::size_t> section_index_;
    // Names from DEFINE records, for sections (negative ids) and symbols alike; a later record for
    // the same id replaces the earlier name.
    std::unordered_map<std::int16_t, std::string> defines_;
};

GstSection& GstParser::section(std::int16_t id) {
    // The position is taken before the push, so it is the slot the new section is about to fill.
    // Sections therefore stand in the order in which their ids were first met.
    auto [it, fresh] = section_index_.try_emplace(id, object_.sections.size());
    if (fresh) {
        GstSection created;
        created.id = id;
        object_.sections.push_back(std::move(created));
    }
    return object_.sections[it->second];
}

std::expected<GstObject, GstReadError> GstParser::parse() {
    const std::size_t n = bytes_.size();
    std::size_t steps = 0;
    while (k_ < n) {
        // Each pass must consume at least one byte, so n bytes never need more than n passes. This
        // bounds the loop even if a new directive forgets to advance.
        if (++steps > n) {
            return error(GstReadError::Kind::NoProgress, k_);
        }
        const std::size_t before = k_;
        const bool escape = bytes_[k_] == gst_stream_escape;
        const bool doubled = escape && k_ + 1 < n && bytes_[k_ + 1] == gst_stream_escape;
        if (!in_section_) {
            if (!escape || doubled) {
                return error(GstReadError::Kind::LiteralBeforeSection, k_);
            }
        } else if (!escape || doubled) {
            std::vector<std::uint8_t>& out = section(current_).bytes;
            // Takes the whole run of literals in one pass: 41 FB FB 42 adds the three bytes 41 FB
            // 42. A single escape ends the run and is left for the next pass; if it is the last
            // byte of the input, that pass reports it as truncated.
            while (k_ < n) {
                if (bytes_[k_] != gst_stream_escape) {
                    out.push_back(bytes_[k_]);
                    ++k_;
                } else if (k_ + 1 < n && bytes_[k_ + 1] == gst_stream_escape) {
                    out.push_back(gst_stream_escape);
                    k_ += 2;
                } else {
                    break;
                }
            }
            continue;
        }
        if (k_ + 1 == n) {
            return error(GstReadError::Kind::Truncated, k_);
        }
        auto step = directive();
        if (!step) {
            return std::unexpected(step.error());
        }
        // The end directive stops reading here, so bytes after it are not looked at. A stream that
        // simply runs out is accepted as well.
        if (!*step) {
            break;
        }
        if (k_ <= before) {
            return error(GstReadError::Kind::NoProgress, k_);
        }
    }
    // Moves the result out of the parser, which therefore serves for one parse only.
    return std::move(object_);
}

GstParser::Step GstParser::directive() {
    const std::size_t n = bytes_.size();
    const std::size_t k = k_;
    const std::uint8_t code = bytes_[k + 1];
    switch (code) {
    case 0x01:
    case 0x02: {  // SOURCE, COMMENT
        // The first test guards the read of the length byte in the second. With k = 10 and a
        // length of 3 the text fills bytes 13 to 15, so n must be at least 16, which is also the
        // next k_.
        if (k + 2 >= n || k + 3 + bytes_[k + 2] > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        const std::size_t length = bytes_[k + 2];
        // A comment's text is skipped, but its length must still fit the input.
        if (code == 0x01) {
            object_.module_name = text_at(k + 3, length);
        }
        k_ = k + 3 + length;
        return true;
    }
    case 0x03:  // ORG
        if (k + 6 > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        if (object_.org) {
            return error(GstReadError::Kind::DuplicateOrg, k);
        }
        object_.org = fs::load_be32(bytes_.data() + k + 2);
        k_ = k + 6;
        return true;
    case 0x04:  // SECTION
        if (k + 4 > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        current_ = i16_at(k + 2);
        // Creates the section at once, so one that never receives data still appears in the
        // result. Selecting an id again goes on at the end of its earlier bytes.
        section(current_);
        in_section_ = true;
        k_ = k + 4;
        return true;
    case 0x05: {  // RESERVE
        if (!in_section_) {
            return error(GstReadError::Kind::LiteralBeforeSection, k + 2);
        }
        if (k + 6 > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        // Widened to 64 bits so that the sums below cannot wrap around for a count near the 32-bit
        // maximum. Literal bytes are not added to reserved_; they count only through the size of
        // their own section.
        const std::uint64_t count = fs::load_be32(bytes_.data() + k + 2);
        std::vector<std::uint8_t>& out = section(current_).bytes;
        // The limit holds for the object as a whole too: a few bytes of
        // records must not claim a section's worth of memory each.
        if (count > section_size_limit || out.size() + count > section_size_limit ||
            reserved_ + count > section_size_limit) {
            return error(GstReadError::Kind::ReserveTooLarge, k + 2);
        }
        reserved_ += count;
        out.resize(out.size() + count, 0);
        k_ = k + 6;
        return true;
    }
    case 0x06: {  // XDEF
        if (k + 2 >= n || k + 3 + bytes_[k + 2] > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        const std::size_t length = bytes_[k + 2];
        // End of the name, where a four-byte value and a two-byte section id follow. The two
        // checks differ only in the position they report, that of the field that is cut off.
        const std::size_t e = k + 3 + length;
        if (e + 4 > n) {
            return error(GstReadError::Kind::Truncated, e);
        }
        if (e + 6 > n) {
            return error(GstReadError::Kind::Truncated, e + 4);
        }
        object_.symbols.push_back(
            {text_at(k + 3, length), fs::load_be32(bytes_.data() + e), i16_at(e + 4)});
        k_ = e + 6;
        return true;
    }
    case 0x07: return xref();
    case 0x10: {  // DEFINE
        if (k + 4 > n) {
            return error(GstReadError::Kind::Truncated, k + 2);
        }
        if (k + 4 >= n || k + 5 + bytes_[k + 4] > n) {
            return error(GstReadError::Kind::Truncated, k + 4);
        }
        const std::int16_t id = i16_at(k + 2);
        const std::size_t length = bytes_[k + 4];
        std::string name = text_at(k + 5, length);
        // A negative id names a section, which is created here if no SECTION record has selected
        // it yet. This does not make it the current section.
        if (id < 0) {
            section(id).name = name;
        }
        defines_[id] = std::move(name);
        k_ = k + 5 + length;
        return true;
    }
    case 0x13: return false;  // END
    default: break;
    }
    // Built by hand because the error() helper has no place for the code that the message prints.
    return std::unexpected(GstReadError{GstReadError::Kind::UnknownDirective, k, code});
}

GstParser::Step GstParser::xref() {
    const std::size_t n = bytes_.size();
    const std::size_t k = k_;
    if (!in_section_) {
        return error(GstReadError::Kind::LiteralBeforeSection, k + 2);
    }
    if (k + 6 > n) {
        return error(GstReadError::Kind::Truncated, k + 2);
    }
    // This and the next check keep the reads of bytes k + 6 and k + 7 inside the input; those two
    // bytes decide which of the two forms follows.
    if (k + 6 == n) {
        return error(GstReadError::Kind::Truncated, k + 6);
    }
    if (k + 7 == n) {
        return error(GstReadError::Kind::Truncated, k + 7);
    }
    const std::uint32_t value = fs::load_be32(bytes_.data() + k + 2);
    const std::uint8_t code = bytes_[k + 6];
    GstReloc reloc;
    reloc.addend = value;
    std::uint8_t width = 0;
    // The PC-relative form is 14 bytes long: own section id at k + 8, '+' at k + 10, target id at
    // k + 11 and a closing escape at k + 13. Code 0x0A without the '-' falls through to the table,
    // which does not list it, and is refused as an unknown size.
    if (code == 0x0A && bytes_[k + 7] == '-') {
        if (k + 14 > n) {
            return error(GstReadError::Kind::Truncated, k + 14);
        }
        const std::int16_t own = i16_at(k + 8);
        // The subtracted id has to be the section being filled, since the distance is measured
        // from the field's own place.
        if (own != current_) {
            return std::unexpected(GstReadError{GstReadError::Kind::UndeclaredId, k + 8, 0,
                                                static_cast<std::uint16_t>(own)});
        }
        if (bytes_[k + 10] != '+') {
            return error(GstReadError::Kind::MalformedReloc, k + 10);
        }
        auto target = resolve_gst_id(i16_at(k + 11), defines_, k + 11);
        if (!target) {
            return std::unexpected(target.error());
        }
        if (bytes_[k + 13] != gst_stream_escape) {
            return error(GstReadError::Kind::MalformedReloc, k + 13);
        }
        reloc.target = std::move(*target);
        reloc.kind = 5;
        // The link form's value counts from two bytes past the field (a
        // reference to the start of a name is written as -2); a PC-relative
        // relocation counts from the field itself.
        reloc.addend = value + 2;
        width = 2;
        k_ = k + 14;
    } else {
        const GstSizeCode* size = nullptr;
        for (const GstSizeCode& entry : gst_size_codes) {
            if (entry.code == code) {
                size = &entry;
            }
        }
        if (size == nullptr) {
            return std::unexpected(GstReadError{GstReadError::Kind::UnknownRelocSize, k + 6, code});
        }
        // The plain form is 11 bytes long, with the target id at k + 8 and the closing escape at k
        // + 10.
        if (k + 10 > n) {
            return error(GstReadError::Kind::Truncated, k + 8);
        }
        auto target = resolve_gst_id(i16_at(k + 8), defines_, k + 8);
        if (!target) {
            return std::unexpected(target.error());
        }
        if (k + 10 >= n || bytes_[k + 10] != gst_stream_escape) {
            return error(GstReadError::Kind::MalformedReloc, k + 10);
        }
        reloc.target = std::move(*target);
        reloc.kind = size->kind;
        width = size->width;
        k_ = k + 11;
    }
    std::vector<std::uint8_t>& out = section(current_).bytes;
    // The offset is taken before the field's zero bytes are added, so it points at the field's
    // first byte: with 6 bytes present and a width of 4, the offset is 6 and the section grows to
    // 10. The reference stays valid across the second lookup because the current section already
    // exists.
    reloc.offset = static_cast<std::uint32_t>(out.size());
    section(current_).relocs.push_back(std::move(reloc));
    out.resize(out.size() + width, 0);
    return true;
}

} // namespace

std::string gst_read_error_text(const GstReadError& error) {
    switch (error.kind) {
    case GstReadError::Kind::Truncated: return fmt::format("truncated GST object at byte {}", error.at);
    case GstReadError::Kind::UnknownDirective:
        return fmt::format("unknown GST directive ${:02X} at byte {}", error.code, error.at);
    case GstReadError::Kind::UnknownRelocSize:
        return fmt::format("unknown GST relocation size-code ${:02X} at byte {}", error.code,
                           error.at);
    case GstReadError::Kind::MalformedReloc:
        return fmt::format("malformed GST relocation record at byte {}", error.at);
    case GstReadError::Kind::LiteralBeforeSection:
        return fmt::format("literal data byte before any section at byte {}", error.at);
    case GstReadError::Kind::UndeclaredId:
        return fmt::format("reference to undeclared id {} at byte {}", error.id, error.at);
    case GstReadError::Kind::ReserveTooLarge:
        return fmt::format("GST reserve count exceeds {} bytes at byte {}", section_size_limit,
                           error.at);
    case GstReadError::Kind::DuplicateOrg:
        return fmt::format("duplicate GST ORG record at byte {}", error.at);
    case GstReadError::Kind::NoProgress:
        return fmt::format("GST object makes no progress at byte {}", error.at);
    }
    // Reached only by a kind value that matches none of the cases.
    return {};
}

std::expected<GstObject, GstReadError> read_gst_object(std::span<const std::uint8_t> bytes) {
    return GstParser(bytes).parse();
}

std::expected<GstTarget, GstReadError>
resolve_gst_id(std::int16_t id, const std::unordered_map<std::int16_t, std::string>& defines,
               std::size_t at) {
    const auto found = defines.find(id);
    // Ids -1, -2 and -3 are sections even without a DEFINE record; from -4 down a section must
    // have been defined, and so must every symbol id from 0 up.
    if (id < 0 && (id >= -3 || found != defines.end())) {
        return GstTarget{GstTarget::Kind::Section, {}, id};
    }
    if (id >= 0 && found != defines.end()) {
        return GstTarget{GstTarget::Kind::Symbol, found->second, 0};
    }
    // The id is carried as its 16-bit pattern, so an undeclared -5 travels as 65531.
    return std::unexpected(
        GstReadError{GstReadError::Kind::UndeclaredId, at, 0, static_cast<std::uint16_t>(id)});
}

} // namespace asm_core
