/*
 * Carries out the statements that bring other files into a pass: included sources, binary data,
 * include directories and symbol files. An include is looked up, read and handed to
 * run_included_text, which makes the file's name and text the current ones, executes its
 * statements in place and then restores the includer's. INCBIN only measures its file in the first
 * pass to reserve the space, and reads and emits the bytes in the final pass. INCDIR extends the
 * search path that every later lookup here uses, so its place among the statements matters. Most
 * problems are reported at the statement, and the statement is then passed over.
 */
#include "asm-core/src/passes/include_exec.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/genpc_sym.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/message_exec.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "fs/src/traits.hpp"

namespace asm_core {

namespace {

// What an include the passes run inside a loop, an expansion or another
// included text costs in execution steps before its text is parsed and run
// (which cost as an expansion does): finding the file along the search path
// and reading it, many times a macro expansion's setup. Includes repeated
// by loops and macros, and files that include each other more than once
// (a tree that doubles with each allowed level), stop at the statement
// budget, as a user error, instead of reading files for minutes.
constexpr std::uint64_t pass_include_steps = 1024;

// INCBIN reserves at most this many bytes.
constexpr std::uint64_t incbin_reservation_limit = 0x4000000;

// The path is recorded in its cleaned form, so that different spellings which clean to the same
// path make one entry.
void note_dependency(PassState& state, const std::string& path) {
    state.inputs.dependencies.insert(clean_include_path(path));
}

// The reports made while an included text ran hold offsets into that text,
// not into the source: they are placed in the file here, and keep their
// place (a nested include's reports are placed by its own run).
void locate_in_included_text(Diagnostics& sink, std::size_t first, std::string_view path,
                             std::string_view text) {
    // Records before `first` were made before this text was parsed and belong to other places, so
    // their offsets must not be looked up in this text.
    for (std::size_t index = first; index < sink.records.size(); ++index) {
        Diagnostic& record = sink.records[index];
        if (record.placed_in_file) {
            continue;
        }
        const LineColumn position = line_and_column(text, record.start);
        record.file.assign(path);
        record.line = position.line;
        record.col = position.column;
        record.placed_in_file = true;
    }
}

// Runs an included text in place under its own file name.
void run_included_text(PassState& state, std::string path, std::string text,
                       const Statement& statement, bool pass2, Diagnostics& sink) {
    // Noted ahead of the depth and include-once tests, so a file that is found but then not run
    // still counts as a dependency.
    note_dependency(state, path);
    if (state.control.include_depth >= include_depth_limit) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {state.inputs.file_name, statement.start, statement.end},
               "include depth limit exceeded (circular include?)");
        return;
    }
    // The include-once test comes after the depth test, so an include refused for its depth does
    // not mark its file as seen.
    if (!mark_include_once(state.model.include_once_names, state.settings.include_once_mode, path,
                           state.progress.current_text)) {
        return;
    }
    // The text is given away here; from now on only the returned view is used, both for parsing
    // and as the current text.
    const std::optional<std::string_view> admitted =
        admit_expansion_text(state, std::move(text), statement.start, statement.end, sink);
    if (!admitted) {
        return;
    }
    // The depth, the file name and the current text are changed from here on and put back at the
    // end. There is no return in between; one added there would leave the includer running under
    // the wrong name and depth.
    ++state.control.include_depth;
    // Counted before parsing, so that the reports of the parser are placed in the included file as
    // well as those of the execution.
    const std::size_t first_record = sink.records.size();
    std::string saved_name = std::exchange(state.inputs.file_name, std::move(path));
    ParsedStatements parsed = parse_pass_text(state, *admitted, sink);
    std::string_view saved_text = std::exchange(state.progress.current_text, *admitted);
    // Taken before the statements run, because keep_statements_for_replay is given the count as it
    // stood on entry, not the one the statements leave behind.
    const std::uint64_t journaled = state.control.deferred_repeats_journaled;
    for (const Statement& inner : parsed.statements) {
        execute_statement(state, inner, pass2, sink);
        // Asked after each statement, since any of them can end the list early; the cleanup below
        // still runs.
        if (leaves_statement_list(state)) {
            break;
        }
    }
    keep_statements_for_replay(state, parsed.statements, journaled);
    // Has to happen before the name is restored: the reports take their file from the state, which
    // still names the included text here.
    locate_in_included_text(sink, first_record, state.inputs.file_name, *admitted);
    state.progress.current_text = saved_text;
    state.inputs.file_name = std::move(saved_name);
    --state.control.include_depth;
}

// The file an INCLUDE names, found and read once a run; null, with the
// error reported, when it cannot be. Failures are not kept: each include
// that fails reports its own.
const IncludedFile* pass_included_file(PassState& state, std::string_view written,
                                       const Statement& statement, Diagnostics& sink) {
    ExecutionControl& control = state.control;
    std::string key = include_base_directory(state.inputs.file_name);
    // The key joins everything the search reads that can change between includes, with a null byte
    // between the parts so that "ab" + "c" and "a" + "bc" stay apart. From directory "src" with
    // one include directory "inc", "defs.i" gives src, defs.i and inc. An INCDIR lengthens the
    // list and so leads to a new key, and a new search.
    key.append(1, '\0').append(written);
    for (const std::string& directory : control.include_paths) {
        key.append(1, '\0').append(directory);
    }
    if (!control.included_files) {
        control.included_files = std::make_shared<std::unordered_map<std::string, IncludedFile>>();
    }
    auto& files = *control.included_files;
    if (auto found = files.find(key); found != files.end()) {
        return &found->second;
    }
    std::optional<IncludedFile> file =
        include_file(*control.files, state.inputs.file_name, written, control.include_paths,
                     control.path_map, statement.start, statement.end, sink);
    if (!file) {
        return nullptr;
    }
    // The pointer stays valid while nested includes add entries, because an unordered_map does not
    // move its elements when it grows.
    return &files.emplace(std::move(key), std::move(*file)).first->second;
}

// Tells "#include" from INCLUDE by the first character of the statement, which requires the
// current text to be the one the statement's offsets refer to. A start beyond the text answers
// false.
bool written_with_hash(const PassState& state, const Statement& statement) {
    return statement.start < state.progress.current_text.size() &&
           state.progress.current_text[statement.start] == '#';
}

// An expression that is absent and one whose value is no integer give the same empty answer;
// INCBIN then skips nothing, or reads up to the end of the file.
std::optional<std::int64_t> integer_of(PassState& state, const OptionalExpr& expr, bool pass2) {
    if (!expr) {
        return std::nullopt;
    }
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    EvalContext context = refresh_encode_context(state, base);
    ExprValue value = evaluate_expr(*expr, context);
    if (!value.is_int()) {
        return std::nullopt;
    }
    return value.int_value;
}

// An unsigned sum that wraps is smaller than either operand, which is how the overflow is seen.
// With a two below 2^64 and b = 5 the sum wraps to 3 and the maximum is returned, so a huge skip
// plus length still compares as past the file's end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

} // namespace

std::optional<std::string> find_data_file(const PassState& state, std::string_view written) {
    if (state.control.files == nullptr) {
        return std::nullopt;
    }
    return resolve_include_path(
        *state.control.files, include_base_directory(state.inputs.file_name),
        state.control.include_paths, state.control.path_map, clean_include_path(written));
}

void execute_include(PassState& state, const Statement& statement, bool pass2,
                     Diagnostics& sink) {
    std::string_view written = body_payload<IncludeBody>(statement.body)->path;
    const fs::FileSystem* files = state.control.files;
    // An include standing directly in the main text runs once per passage and is not charged; one
    // in a loop, an expansion or another include can multiply.
    const bool repeatable = state.progress.expansion_depth > 0 || state.control.loops_running > 0 ||
                            state.control.include_depth > 0;
    // Charged before the lookup, so that includes which find no file use up the budget too.
    if (repeatable &&
        !charge_execution(state, pass_include_steps, statement.start, statement.end, sink)) {
        return;
    }
    // The "#" form tolerates a missing file, with a warning in the final pass alone so that it is
    // not repeated for each pass. It also reads its file anew each time, without the kept files
    // that the plain form uses.
    if (written_with_hash(state, statement)) {
        std::optional<std::string> path =
            files == nullptr
                ? std::nullopt
                : resolve_include_path(*files, include_base_directory(state.inputs.file_name),
                                       state.control.include_paths, state.control.path_map,
                                       clean_include_path(written));
        if (!path) {
            if (pass2) {
                report(sink, ReportLevel::AtLeastWarning, WarningCategory::ParserHeuristic,
                       {state.inputs.file_name, statement.start, statement.end},
                       fmt::format("#include '{}': file not found; skipped", written));
            }
            return;
        }
        std::optional<std::string> text = read_source_file(*files, *path);
        if (!text) {
            report(sink, ReportLevel::Error, WarningCategory::FileIo,
                   {state.inputs.file_name, statement.start, statement.end},
                   fmt::format("include '{}': cannot read '{}'", written, *path));
            return;
        }
        run_included_text(state, std::move(*path), std::move(*text), statement, pass2, sink);
        return;
    }
    if (files == nullptr) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {state.inputs.file_name, statement.start, statement.end},
               fmt::format("include '{}': file not found", written));
        return;
    }
    const IncludedFile* file = pass_included_file(state, written, statement, sink);
    if (file != nullptr) {
        // The path and text are copied, since run_included_text takes both by value and gives them
        // away; the kept entry has to stay whole for the next include of the file.
        run_included_text(state, file->path, file->text, statement, pass2, sink);
    }
}

void execute_incbin(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<IncludeBinaryBody>(statement.body);
    const std::string_view file = state.inputs.file_name;
    // Only the builtin BSS is refused here; when a named section is current, the builtin one
    // recorded beside it does not count.
    if (!state.model.sections.current_named &&
        state.model.sections.current_builtin == BuiltinSection::Bss) {
        report(
            sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
            {file, statement.start, statement.end},
            fmt::format("incbin '{}' in BSS section ignored — BSS is zero-fill only", body.path));
        return;
    }
    std::optional<std::int64_t> skip_value = integer_of(state, body.offset, pass2);
    // A negative skip becomes 0 only for the moment, to avoid a huge unsigned number; the loop
    // over skip and length below looks at the original value and refuses it.
    std::uint64_t skip = skip_value && *skip_value > 0 ? static_cast<std::uint64_t>(*skip_value) : 0;
    std::optional<std::string> path = find_data_file(state, body.path);
    if (!path && state.control.files != nullptr) {
        // A name that names no file may be a pattern that names one.
        WildcardMatch match = match_wildcard_name(
            *state.control.files, include_base_directory(state.inputs.file_name),
            state.control.include_paths, state.control.path_map, clean_include_path(body.path));
        if (match.count > 1) {
            report(sink, ReportLevel::Error, WarningCategory::FileIo,
                   {file, statement.start, statement.end},
                   fmt::format("incbin: '{}' matches {} files; name one", body.path, match.count));
            return;
        }
        path = std::move(match.path);
    }
    if (!path) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {file, statement.start, statement.end},
               fmt::format("incbin: file not found: '{}'", body.path));
        return;
    }
    note_dependency(state, *path);
    // Safe to dereference, because a path is only found when there is file access.
    const fs::FileSystem& files = *state.control.files;
    std::optional<std::int64_t> length_value = integer_of(state, body.length, pass2);
    // A negative skip or length reads as no bytes, which is seldom what was
    // meant (-1 for "to the end" would write nothing): it is refused.
    for (const auto& [value, what] : {std::pair{skip_value, "skip"}, {length_value, "length"}}) {
        if (value && *value < 0) {
            report(sink, ReportLevel::Error, WarningCategory::FileIo,
                   {file, statement.start, statement.end},
                   fmt::format("incbin '{}': negative {} ({})", body.path, what, *value));
            return;
        }
    }
    // The cast relies on the negative values having been refused above. Without a written length
    // the rest of the file is taken: size 100 and skip 30 give 70. A skip of 120 gives 0, and the
    // range test then sees 120 > 100 and reports it.
    auto length_for = [&](std::uint64_t size) -> std::uint64_t {
        if (length_value) {
            return static_cast<std::uint64_t>(*length_value);
        }
        return skip > size ? 0 : size - skip;
    };
    auto report_past_end = [&](std::uint64_t total, std::uint64_t size) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {file, statement.start, statement.end},
               fmt::format("incbin '{}': skip+length ({}) exceeds file size ({})", body.path, total,
                           size));
    };
    // The first pass needs the length alone, so the file is not opened for its contents; reserving
    // the same number of bytes that the final pass emits keeps the labels behind it in place.
    if (!pass2) {
        auto metadata = files.metadata(*path);
        if (!metadata) {
            report(sink, ReportLevel::Error, WarningCategory::FileIo,
                   {file, statement.start, statement.end},
                   fmt::format("incbin '{}': {}", body.path, metadata.error().to_string()));
            return;
        }
        std::uint64_t size = metadata->len;
        std::uint64_t length = length_for(size);
        if (saturating_add(skip, length) > size) {
            report_past_end(saturating_add(skip, length), size);
        } else if (length > incbin_reservation_limit) {
            report(sink, ReportLevel::Error, WarningCategory::LayoutError,
                   {file, statement.start, statement.end}, "incbin reservation too large");
        } else {
            // The narrowing loses nothing: the length is at most 0x4000000 here, far below 2^32.
            reserve_space_checked(state, static_cast<std::uint32_t>(length), statement.start,
                                  statement.end, sink);
        }
        return;
    }
    // Only the bytes wanted are read: a small piece of a large image costs
    // its own size.
    auto fail = [&](const fs::IoError& error) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {file, statement.start, statement.end},
               fmt::format("incbin '{}': {}", body.path, error.to_string()));
    };
    auto handle = files.open_with(*path, fs::OpenOptions{.read = true});
    if (!handle) {
        fail(handle.error());
        return;
    }
    auto metadata = (*handle)->metadata();
    if (!metadata) {
        fail(metadata.error());
        return;
    }
    // Measured again on the open file, so the range tests hold for what is about to be read and do
    // not lean on the first pass's size.
    const std::uint64_t size = metadata->len;
    if (skip > size) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {file, statement.start, statement.end},
               fmt::format("incbin '{}': skip ({}) exceeds file size ({})", body.path, skip, size));
        return;
    }
    std::uint64_t length = length_for(size);
    if (saturating_add(skip, length) > size) {
        report_past_end(saturating_add(skip, length), size);
        return;
    }
    if (length > incbin_reservation_limit) {
        return;  // the layout pass has refused it
    }
    // Allocated only after the range and limit tests, which bound the buffer by both the file's
    // size and the reservation limit.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (skip != 0) {
        if (auto sought = (*handle)->seek(fs::SeekFrom{fs::SeekOrigin::Start, skip, 0}); !sought) {
            fail(sought.error());
            return;
        }
    }
    // All bytes are read before the first is emitted, so a failed read leaves the section without
    // a partial copy.
    if (auto read = (*handle)->read_exact(bytes); !read) {
        fail(read.error());
        return;
    }
    for (const std::uint8_t byte : bytes) {
        emit_byte(state.model.sections, byte);
    }
}

std::string include_directory_entry(const PassState& state, std::string_view file_name,
                                    std::string_view written) {
    std::string base = include_base_directory(file_name);
    // A file whose directory is "." needs no joining: the written text already names the same
    // place.
    if (state.control.files != nullptr && base != ".") {
        std::string joined = join_include_path(base, written);
        if (state.control.files->exists(joined)) {
            return joined;
        }
    }
    return std::string(written);
}

void execute_incdir(PassState& state, const Statement& statement, bool pass2) {
    std::string directory = include_directory_entry(
        state, state.inputs.file_name, body_payload<IncludeDirectoryBody>(statement.body)->path);
    // The journal entry comes first because the push below moves the string away. The directory
    // stays on the search path when an included text that added it ends, as run_included_text
    // restores only the name, the text and the depth.
    journal_include_directory(state, pass2, directory);
    state.control.include_paths.push_back(std::move(directory));
}

void execute_symbol_file(PassState& state, const Statement& statement, Diagnostics& sink) {
    const auto& body = *body_payload<SymbolFileLoadBody>(statement.body);
    std::optional<std::string> path = find_data_file(state, body.path);
    if (!path) {
        report(sink, ReportLevel::Error, WarningCategory::FileIo,
               {state.inputs.file_name, statement.start, statement.end},
               fmt::format("can't open file <{}>", body.path));
        return;
    }
    note_dependency(state, *path);
    // The fixed false turns the SY2 step off, so even a listing imports the symbol file alone from
    // here. The statement's span goes along as the place where the symbols are defined and
    // problems are reported.
    read_genpc_symbol_file(*state.control.files, *path, body.listing != 0, false,
                           state.model.symbols, state.inputs.file_name, statement.start,
                           statement.end, sink);
}

} // namespace asm_core
