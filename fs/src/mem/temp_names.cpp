/*
 * Builds names for temporary entries from a prefix, a counter value and a suffix, and gives the
 * temporary directory of a flavour. The caller passes the counter value, which is what makes names
 * differ. Strict Atari TOS names are fitted to 8.3: the number is kept whole while the prefix and
 * extension are cut.
 */
#include "fs/src/mem/temp_names.hpp"

namespace fs {

std::atomic<std::uint64_t> temp_name_counter{0};

namespace {

// Keeps ASCII letters (upper-cased), digits, '_' and '-'.
std::string atari_name_chars(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      kept.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      kept.push_back(c);
    }
  }
  return kept;
}

}  // namespace

std::expected<std::string, IoError> mem_temp_name(PathFlavor flavor, const TempSpec& spec,
                                                  std::uint64_t counter) {
  if (auto valid = validate_temp_spec(spec); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const std::string number = std::to_string(counter);
  if (!flavor.is_atari_strict()) {
    return spec.prefix + number + spec.suffix;
  }
  std::string_view suffix = spec.suffix;
  // The first dot divides the suffix and later dots are filtered out: ".tar.gz" gives an empty
  // stem part and the extension "TAR".
  std::size_t dot = suffix.find('.');
  std::string stem = atari_name_chars(suffix.substr(0, dot));
  std::string extension;
  if (dot != std::string_view::npos) {
    extension = atari_name_chars(suffix.substr(dot + 1)).substr(0, 3);
  }
  const std::size_t width = stem.size() + number.size();
  if (width >= 9) {
    return io_failure(IoErrorKind::InvalidInput,
                      "temp name suffix '" + spec.suffix +
                          "' leaves no room for the name counter in an 8.3 stem");
  }
  // With suffix ".tmp" and counter 123 the width is 3, so the prefix gets 5 characters. At a width
  // of exactly 8 it gets none and the name starts with the number.
  const std::size_t room = 8 - width;
  std::string prefix = atari_name_chars(spec.prefix).substr(0, room);
  if (prefix.empty()) {
    prefix = std::string("VZFS").substr(0, room);
  }
  std::string name = prefix + number + stem;
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  if (auto valid = validate_path(flavor, name); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return name;
}

std::string flavor_temp_root(PathFlavor flavor) {
  switch (flavor.kind) {
    case PathFlavor::Kind::Posix:
      return "/tmp";
    case PathFlavor::Kind::Windows:
      return "C:/tmp";
    case PathFlavor::Kind::AtariTos:
      break;
  }
  return flavor.drive_letters ? "A:/TMP" : "/TMP";
}

}  // namespace fs
