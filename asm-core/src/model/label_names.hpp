#pragma once

// The names under which local labels are stored: the scope (the last
// non-local label), " .", and the local part, so that one local label may
// appear under every global label of a file. Every writer of such a name goes
// through `write_qualified_local_name`, so a name written at definition and
// at use is the same text.

#include <cstdint>
#include <string>
#include <string_view>

namespace asm_core {

// Clears `buffer` and writes the qualified name. With `file_global` set, a
// local part beginning ".L" is used unchanged and one beginning 'L' becomes
// "." + local part, under every scope.
void write_qualified_local_name(std::string_view scope, std::string_view local,
                                bool file_global, std::string& buffer);

// The qualified name as a new text.
std::string qualified_local_name(std::string_view scope, std::string_view local,
                                 bool file_global);

// scope, " .", name; never applies the file-global rule.
std::string join_scope_name(std::string_view scope, std::string_view name);
void append_scoped_name(std::string_view scope, std::string_view name, std::string& text);

// Digits followed by '$' ("1$"), or "L?" followed by digits ("L?12").
bool is_numeric_local_label(std::string_view name);

// A local part that the file-global rule keeps out of every scope.
bool is_file_global_name(std::string_view local);

// A stored name that the file-global rule produced (begins ".L" or holds " .L").
bool is_file_global_qualified(std::string_view name);

} // namespace asm_core
