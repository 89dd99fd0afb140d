#include "asm-core/src/model/label_names.hpp"

#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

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
    buffer.clear();
    if (file_global && local.size() >= 2 && local.starts_with(".L")) {
        buffer.append(local);
        return;
    }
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
    text += " .";
    text.append(name);
}

std::pair<std::uint32_t, std::uint32_t> append_qualified_local_name(PassState& state,
                                                                    std::string_view scope,
                                                                    std::string_view local,
                                                                    bool file_global) {
    return append_qualified_local_name(state.sections, scope, local, file_global);
}

bool is_numeric_local_label(std::string_view name) {
    if (name.size() >= 2 && name.back() == '$') {
        return all_digits(name.substr(0, name.size() - 1));
    }
    if (name.starts_with("L?")) {
        return all_digits(name.substr(2));
    }
    return false;
}

bool is_file_global_name(std::string_view local) {
    return local.starts_with(".L") || local.starts_with('L');
}

bool is_file_global_qualified(std::string_view name) {
    return name.starts_with(".L") || name.find(" .L") != std::string_view::npos;
}

bool is_label_defined(PassState& state, std::string_view text) {
    ParseOptions profile = dialect_pass_profile(state.dialect);
    bool file_global = profile.gas_syntax != 0;
    if (!text.empty() && text.front() == '.') {
        std::string name = qualified_local_name(state.global_scope, text.substr(1), file_global);
        if (is_symbol_defined(state.symbols, name)) {
            return true;
        }
    } else {
        bool local = (profile.turboasm_syntax != 0 && text.size() >= 2 && text.starts_with("@@")) ||
                     is_numeric_local_label(text);
        bool defined = local ? is_symbol_defined(state.symbols,
                                                 qualified_local_name(state.global_scope, text,
                                                                      file_global))
                             : is_symbol_defined(state.symbols, text);
        if (defined) {
            return true;
        }
    }
    if (!state.shared_definitions_enabled || !state.setstr_state) {
        return false;
    }
    auto guard = lock_definitions(state.setstr_state);
    return find_definition(*guard, text, state.global_scope) != nullptr;
}

} // namespace asm_core
