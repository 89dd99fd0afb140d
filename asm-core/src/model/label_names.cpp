/*
 * Builds the full names of local labels and classifies label spellings. A local name is normally
 * joined to its scope by a space and a dot; the file-global form drops the scope instead. The
 * predicates look only at the text they are given.
 */
#include "asm-core/src/model/label_names.hpp"


namespace asm_core {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

void write_qualified_local_name(std::string_view scope, std::string_view local,
                                bool file_global, std::string& buffer) {
    // The buffer is emptied before the views are read, so neither scope nor local may point into
    // it.
    buffer.clear();
    if (file_global && local.size() >= 2 && local.starts_with(".L")) {
        buffer.append(local);
        return;
    }
    // The added dot makes L1 and .L1 the same name, .L1.
    if (file_global && !local.empty() && local.front() == 'L') {
        buffer.reserve(local.size() + 1);
        buffer += '.';
        buffer.append(local);
        return;
    }
    append_scoped_name(scope, local, buffer);
}

std::string qualified_local_name(std::string_view scope, std::string_view local,
                                 bool file_global) {
    std::string name;
    name.reserve(scope.size() + 2 + local.size());
    write_qualified_local_name(scope, local, file_global, name);
    return name;
}

std::string join_scope_name(std::string_view scope, std::string_view name) {
    std::string joined;
    append_scoped_name(scope, name, joined);
    return joined;
}

void append_scoped_name(std::string_view scope, std::string_view name, std::string& text) {
    text.reserve(text.size() + scope.size() + 2 + name.size());
    text.append(scope);
    // Scope main and name loop append "main .loop".
    text += " .";
    text.append(name);
}

bool is_numeric_local_label(std::string_view name) {
    if (name.size() >= 2 && name.back() == '$') {
        return all_digits(name.substr(0, name.size() - 1));
    }
    if (name.starts_with("L?")) {
        // A bare L? is rejected, since all_digits is false for empty text.
        return all_digits(name.substr(2));
    }
    return false;
}

bool is_file_global_name(std::string_view local) {
    return local.starts_with(".L") || local.starts_with('L');
}

bool is_file_global_qualified(std::string_view name) {
    // The second test matches scoped names too, such as "main .L1" joined from main and L1.
    return name.starts_with(".L") || name.find(" .L") != std::string_view::npos;
}

} // namespace asm_core
