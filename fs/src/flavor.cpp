/*
 * Checks paths against the rules of a path flavor, joins them onto a base and folds names for
 * comparison. validate_path has rules for AtariTos alone and accepts any path under the other
 * flavors. to_flavor_path builds one joined text, cuts it into entries and renders these again
 * with '/' between them; it doesn't validate, so a caller who needs both must call both. Drive and
 * network prefixes are measured by the same helpers for the base and for the joined text.
 */
#include "fs/src/flavor.hpp"

#include <vector>

#include "fs/src/path.hpp"
#include "fs/src/utf8.hpp"

namespace fs {

std::string debug_string(PathFlavor flavor) {
  switch (flavor.kind) {
    case PathFlavor::Kind::Posix:
      return "Posix";
    case PathFlavor::Kind::Windows:
      return "Windows";
    case PathFlavor::Kind::AtariTos:
      // Leaves the switch because this text has to spell out the two flags as well.
      break;
  }
  return std::string("AtariTos { strict_8_3: ") + (flavor.strict_8_3 ? "true" : "false") +
         ", drive_letters: " + (flavor.drive_letters ? "true" : "false") + " }";
}

namespace {

IoError invalid_filename(std::string message) {
  return IoError(IoErrorKind::InvalidFilename, std::move(message));
}

constexpr bool is_forbidden_gemdos_char(char c) noexcept {
  switch (c) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Lengths are counted in bytes, so a character that takes two bytes in UTF-8 uses up two of the
// eight or three. "README.TXT" passes with 6 and 3, "A.TAR.GZ" fails for its second dot, and
// "LONGNAME1" fails with 9.
std::expected<void, IoError> validate_8_3_name(std::string_view piece) {
  for (char c : piece) {
    if (is_forbidden_gemdos_char(c)) {
      return std::unexpected(invalid_filename("Invalid character in Atari GEMDOS filename: '" +
                                              std::string(piece) + "'"));
    }
  }
  std::vector<std::string_view> parts = split_on_char(piece, '.');
  if (parts.size() > 2) {
    return std::unexpected(invalid_filename("Atari 8.3 filename cannot contain multiple dots: '" +
                                            std::string(piece) + "'"));
  }
  std::string_view stem = parts[0];
  if (stem.empty() || stem.size() > 8) {
    return std::unexpected(invalid_filename("Atari 8.3 filename stem must be 1..8 chars (got " +
                                            std::to_string(stem.size()) + " chars in '" +
                                            std::string(stem) + "')"));
  }
  if (parts.size() == 2) {
    std::string_view extension = parts[1];
    if (extension.empty() || extension.size() > 3) {
      return std::unexpected(invalid_filename(
          "Atari 8.3 filename extension must be 1..3 chars (got " +
          std::to_string(extension.size()) + " chars in '" + std::string(extension) + "')"));
    }
  }
  return {};
}

}  // namespace

std::expected<void, IoError> validate_path(PathFlavor flavor, std::string_view path) {
  if (flavor.kind != PathFlavor::Kind::AtariTos) {
    return {};
  }
  std::string text = utf8_lossy(path);
  std::string_view rest = text;
  if (starts_with_drive(rest)) {
    if (!flavor.drive_letters) {
      return std::unexpected(
          invalid_filename("Drive letters disabled under this Atari TOS flavor configuration"));
    }
    // Folded to upper case before the range test, so 'c' passes as 'C', while 'q' is refused and
    // reported as "Q:".
    char letter = rest[0];
    if (letter >= 'a' && letter <= 'z') {
      letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'P') {
      return std::unexpected(
          invalid_filename(std::string("Invalid Atari GEMDOS drive letter: ") + letter + ":"));
    }
    // The drive must go before the names are checked, or its two characters would count towards
    // the stem of a name that follows directly, as in "C:NAME".
    rest.remove_prefix(2);
  }
  // The drive rules above hold even when 8.3 names aren't demanded.
  if (!flavor.strict_8_3) {
    return {};
  }
  for (std::string_view piece : path_segments(rest)) {
    // A step up is no name; the 8.3 rules would refuse it for its dots.
    if (piece == "..") {
      continue;
    }
    if (auto checked = validate_8_3_name(piece); !checked) {
      return checked;
    }
  }
  return {};
}

// Returns the length of a leading "//server/share", without the separator after it, or 0 when
// there is none. In "//srv/pub/a" the server ends at 5 and the share at 9, so the result is 9.
// "//srv" and "//srv/" give 0, since the share is absent or empty.
std::size_t network_prefix_length(std::string_view text) noexcept {
  if (text.size() < 2 || !is_path_separator(text[0]) || !is_path_separator(text[1])) {
    return 0;
  }
  auto component_end = [&](std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && !is_path_separator(text[end])) {
      ++end;
    }
    return end;
  };
  // Must be tested before the server and share form, which would take the "." for a server. For
  // "//./dev" the result is 7.
  if (text.size() >= 4 && text[2] == '.' && is_path_separator(text[3])) {
    return component_end(4);  // a device name
  }
  std::size_t server_end = component_end(2);
  if (server_end == 2 || server_end >= text.size()) {
    return 0;
  }
  std::size_t share_end = component_end(server_end + 1);
  if (share_end == server_end + 1) {
    return 0;
  }
  return share_end;
}

std::size_t path_prefix_length(std::string_view text) noexcept {
  if (starts_with_drive(text)) {
    return 2;
  }
  return network_prefix_length(text);
}

namespace {

// The text is a view into the joined path, so that string has to outlive the entries and stay
// unchanged while they are in use.
struct FlavorEntry {
  enum class Kind : std::uint8_t { Prefix, Root, Parent, Name };
  Kind kind;
  std::string_view text;  // Prefix and Name
};

bool is_drive_name(const FlavorEntry& entry) {
  return entry.kind == FlavorEntry::Kind::Name && entry.text.size() == 2 &&
         starts_with_drive(entry.text);
}

// Appends a name, with '/' unless the text already ends in a separator.
void append_name(std::string& out, std::string_view name) {
  if (out.empty() || !is_path_separator(out.back())) {
    out.push_back('/');
  }
  out.append(name);
}

// Cuts the joined text into prefix, root, parent and name entries.
std::vector<FlavorEntry> flavor_entries(std::string_view joined) {
  // "C:A/../B" becomes the prefix "C:", the name "A", a parent and the name "B". Parents are only
  // recorded here; whether they cancel a name is settled when rendering.
  std::vector<FlavorEntry> entries;
  const std::size_t prefix = path_prefix_length(joined);
  if (prefix > 0) {
    entries.push_back({FlavorEntry::Kind::Prefix, joined.substr(0, prefix)});
  }
  // The root can only follow the prefix, which it keeps.
  if (prefix < joined.size() && is_path_separator(joined[prefix])) {
    entries.push_back({FlavorEntry::Kind::Root, {}});
  }
  for (std::string_view piece : path_segments(joined.substr(prefix))) {
    if (piece == "..") {
      entries.push_back({FlavorEntry::Kind::Parent, {}});
    } else {
      entries.push_back({FlavorEntry::Kind::Name, piece});
    }
  }
  return entries;
}

// Behind a drive or network prefix each ".." removes the name before it, so the entries of
// "C:A/../B" give "C:/B". Without a prefix nothing is folded, and "A/../B" keeps its "..". No
// entries at all give "/".
std::string render_entries(const std::vector<FlavorEntry>& entries) {
  if (entries.empty()) {
    return "/";
  }
  const FlavorEntry& first = entries.front();
  std::string out;
  if (first.kind == FlavorEntry::Kind::Prefix || is_drive_name(first)) {
    // Fold against the drive: ".." never climbs above it, and a
    // drive-relative path becomes rooted on its drive.
    out.append(first.text);
    bool rooted = false;
    std::vector<std::string_view> names;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      switch (entries[i].kind) {
        case FlavorEntry::Kind::Root:
          rooted = true;
          names.clear();
          break;
        case FlavorEntry::Kind::Parent:
          if (!names.empty()) {
            names.pop_back();
          }
          break;
        case FlavorEntry::Kind::Name:
          names.push_back(entries[i].text);
          break;
        case FlavorEntry::Kind::Prefix:
          break;
      }
    }
    // The names bring their own separators, so the root has to be written here only when none are
    // left: "C:/A/.." gives "C:/", while a bare "C:" stays "C:".
    if (rooted && names.empty()) {
      out.push_back('/');
    }
    for (std::string_view name : names) {
      append_name(out, name);
    }
    return out;
  }
  // The first entry goes out without a separator in front, which keeps a relative path relative.
  switch (first.kind) {
    case FlavorEntry::Kind::Root:
      out = "/";
      break;
    case FlavorEntry::Kind::Parent:
      out = "..";
      break;
    default:
      out.append(first.text);
      break;
  }
  for (std::size_t i = 1; i < entries.size(); ++i) {
    switch (entries[i].kind) {
      case FlavorEntry::Kind::Name:
        append_name(out, entries[i].text);
        break;
      case FlavorEntry::Kind::Parent:
        append_name(out, "..");
        break;
      default:
        break;
    }
  }
  if (out.empty()) {
    out = "/";
  }
  return out;
}

}  // namespace

std::string to_flavor_path(PathFlavor flavor, std::string_view base, std::string_view path) {
  std::string text = utf8_lossy(path);
  // Under Posix a backslash is left as it is, as an ordinary character of a name.
  if (flavor.kind != PathFlavor::Kind::Posix) {
    for (char& c : text) {
      if (c == '\\') {
        c = '/';
      }
    }
  }
  std::string joined;
  // A path with a drive or share of its own replaces the base entirely. This has to be asked
  // before the test for a leading separator, which a network path would pass too.
  if (starts_with_drive(text) || network_prefix_length(text) > 0) {
    joined = std::move(text);
  } else if (!text.empty() && is_path_separator(text.front())) {
    // A rooted path keeps only the drive or share of the base: "/A" on the base "C:/DIR" gives
    // "C:/A".
    joined.append(base.substr(0, path_prefix_length(base)));
    joined.append(text);
  } else if (base.empty()) {
    joined = std::move(text);
  } else {
    joined.append(base);
    // A bare drive takes a relative name without a separator ("C:name").
    bool bare_drive = base.size() == 2 && starts_with_drive(base);
    // An empty path adds no separator. "A" on the bare drive "C:" is joined as "C:A", and
    // rendering then puts the '/' in.
    if (!text.empty() && !is_path_separator(base.back()) && !bare_drive) {
      joined.push_back('/');
    }
    joined.append(text);
  }
  return render_entries(flavor_entries(joined));
}

// Only the ASCII letters a to z are folded, independent of the locale; other bytes, those of UTF-8
// sequences included, stay as they are. "Read.me" becomes "READ.ME" under a flavor that folds case
// and is returned unchanged under one that doesn't.
std::string name_key(PathFlavor flavor, std::string_view name) {
  std::string key(name);
  if (flavor.folds_case()) {
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return key;
}

}  // namespace fs
