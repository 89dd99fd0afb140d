// A real editor as the client: headless Neovim starts `re-rov --lsp` for a
// source, shows its error and the server's own warning, sees the error
// fixed, hovers and jumps to a label, and ends the session; with a main file
// and its include in a folder whose name the editor escapes, closing the
// main file leaves the include's error in place.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kEditorScript = R"lua(
local dir = ...
local out = assert(io.open(dir .. '/result.txt', 'w'))
local function say(text) out:write(text, '\n'); out:flush() end
local publications = 0
local exited = false
local client_id = vim.lsp.start_client({
  name = 're-rov',
  cmd = { vim.env.RE_ROV, '--lsp' },
  root_dir = dir,
  handlers = {
    ['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
      publications = publications + 1
      for _, d in ipairs(result.diagnostics) do
        say(string.format('diagnostic %d line=%d source=%s code=%s', publications,
                          d.range.start.line, d.source, tostring(d.code)))
      end
      say(string.format('publication %d count=%d', publications, #result.diagnostics))
      return vim.lsp.diagnostic.on_publish_diagnostics(err, result, ctx, config)
    end,
  },
  on_exit = function(code, signal)
    say(string.format('exit code=%d signal=%d', code, signal))
    exited = true
  end,
})
vim.cmd('edit ' .. dir .. '/a.s')
vim.lsp.buf_attach_client(0, client_id)
if not vim.wait(30000, function() return publications >= 1 end, 20) then say('timeout open') end
vim.api.nvim_buf_set_lines(0, 1, 2, false, { '\tnop' })
if not vim.wait(30000, function() return publications >= 2 end, 20) then say('timeout change') end
local position = { textDocument = vim.lsp.util.make_text_document_params(), position = { line = 4, character = 6 } }
local hover = vim.lsp.buf_request_sync(0, 'textDocument/hover', position, 30000)
for _, answer in pairs(hover or {}) do
  if answer.result then say('hover ' .. vim.split(answer.result.contents.value, '\n')[1]) end
end
local definition = vim.lsp.buf_request_sync(0, 'textDocument/definition', position, 30000)
for _, answer in pairs(definition or {}) do
  if answer.result then
    say(string.format('definition line=%d character=%d-%d', answer.result.range.start.line,
                      answer.result.range.start.character, answer.result.range['end'].character))
  end
end
vim.lsp.stop_client(client_id)
if not vim.wait(30000, function() return exited end, 20) then say('timeout exit') end
out:close()
vim.cmd('qa!')
)lua";

// Unlike the other script, this one records only the last path segment of each URI and its
// diagnostic count, since what matters is which file a publication is for. Attaching the main file
// must yield two publications, one for the include and one for itself; opening the include yields
// the third. '\195\169' is Lua's decimal spelling of the two UTF-8 bytes that the test writes as
// \xC3\xA9, so both name the same folder. The diagnostics are counted before and after the main
// buffer is deleted.
constexpr const char* kIncludeScript = R"lua(
local dir = ...
local out = assert(io.open(dir .. '/result.txt', 'w'))
local function say(text) out:write(text, '\n'); out:flush() end
local publications = 0
local exited = false
local client_id = vim.lsp.start_client({
  name = 're-rov',
  cmd = { vim.env.RE_ROV, '--lsp' },
  root_dir = dir,
  handlers = {
    ['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
      publications = publications + 1
      say(string.format('publication %d %s count=%d', publications, result.uri:match('[^/]*$'),
                        #result.diagnostics))
      return vim.lsp.diagnostic.on_publish_diagnostics(err, result, ctx, config)
    end,
  },
  on_exit = function(code, signal)
    say(string.format('exit code=%d signal=%d', code, signal))
    exited = true
  end,
})
local folder = dir .. '/D\195\169mo'
vim.cmd('edit ' .. vim.fn.fnameescape(folder .. '/main.s'))
local main = vim.api.nvim_get_current_buf()
say('uri ' .. vim.uri_from_bufnr(main))
vim.lsp.buf_attach_client(main, client_id)
if not vim.wait(30000, function() return publications >= 2 end, 20) then say('timeout main') end
vim.cmd('edit ' .. vim.fn.fnameescape(folder .. '/defs.s'))
local defs = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(defs, client_id)
if not vim.wait(30000, function() return publications >= 3 end, 20) then say('timeout defs') end
say('before close ' .. #vim.diagnostic.get(defs))
vim.api.nvim_buf_delete(main, { force = true })
-- A request answered after the close: the close's publications came before it.
local position = { textDocument = vim.lsp.util.make_text_document_params(defs), position = { line = 0, character = 0 } }
vim.lsp.buf_request_sync(defs, 'textDocument/hover', position, 30000)
say('after close ' .. #vim.diagnostic.get(defs))
vim.lsp.stop_client(client_id)
if not vim.wait(30000, function() return exited end, 20) then say('timeout exit') end
out:close()
vim.cmd('qa!')
)lua";

// Runs a script in headless Neovim with the editor's state under `dir`; the
// lines it wrote to result.txt.
std::string run_editor(const std::string& dir, const char* script) {
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the editor loads it.
    std::ofstream(dir + "/run.lua") << script;
    // HOME and the XDG folders point below `dir`, and -u NONE and -i NONE skip the user's
    // configuration and saved state, so the machine's own editor setup can't change the result.
    // RE_ROV_PROGRAM is a string literal joined in at compile time and reaches the script as the
    // RE_ROV variable. The paths stand in single quotes, so `dir` must not contain one. The
    // timeout command ends a stuck editor after 120 seconds with a nonzero status.
    const std::string command =
        "cd / && HOME='" + dir + "' XDG_STATE_HOME='" + dir + "/state' XDG_DATA_HOME='" + dir +
        "/data' XDG_CONFIG_HOME='" + dir + "/config' RE_ROV='" RE_ROV_PROGRAM
        "' timeout 120 nvim --headless -u NONE -i NONE -c \"lua assert(loadfile('" + dir +
        "/run.lua'))('" + dir + "')\" >/dev/null 2>&1";
    // A failed run is recorded but doesn't stop the helper, so the lines written so far still
    // reach the caller's messages.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::stringstream result;
    // A missing or empty result.txt inserts nothing, so the caller gets an empty string and its
    // searches fail.
    result << std::ifstream(dir + "/result.txt").rdbuf();
    return result.str();
}

TEST(LspEditor, HeadlessNeovimSeesAnErrorAndItsFix) {
    // The exit status of the shell's lookup decides: without nvim the test is skipped, not failed.
    if (std::system("command -v nvim >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nvim is not installed (Debian package neovim)";
    }
    // mkdtemp replaces the six X's in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/lsp-editor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/a.s") << "\tnop\n\tfrob\td0\nloop:\n\tmove.l d8,d0\n\tbra loop\n";
    const std::string lines = run_editor(dir, kEditorScript);
    for (const char* expected :
         {"diagnostic 1 line=3 source=ri-dez-iru code=invalid-register\n",
          "diagnostic 1 line=1 source=re-rov code=unknown-mnemonic\n",
          "diagnostic 2 line=3 source=ri-dez-iru code=invalid-register\n",
          "hover ### Label `loop`\n", "definition line=2 character=0-4\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in\n" << lines;
    }
    // The fix removes the error; the warning stays.
    EXPECT_EQ(lines.find("diagnostic 2 line=1"), std::string::npos) << lines;
    // A wait that ran out doesn't stop the script, so this search is what turns it into a failure.
    EXPECT_EQ(lines.find("timeout"), std::string::npos) << lines;
    // The exit line must be the last one: the script waits for on_exit before it closes the file,
    // so the server has ended by itself with code 0 and no signal.
    EXPECT_TRUE(lines.ends_with("exit code=0 signal=0\n")) << lines;
    // The checks since the folder was made are EXPECTs, which go on after a failure, so the folder
    // is removed in that case too.
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}


TEST(LspEditor, ClosingTheMainFileKeepsTheIncludesError) {
    if (std::system("command -v nvim >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nvim is not installed (Debian package neovim)";
    }
    char pattern[] = "/tmp/lsp-editor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The escape \xA9 ends before the m, which is no hex digit, so the literal holds exactly the
    // two bytes of the letter.
    const std::string folder = dir + "/D\xC3\xA9mo";
    // The folder must exist before the sources are written, because an ofstream creates files but
    // no directories.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The main file is correct in itself; the one error sits in the file it includes. That is why
    // the expected counts are 0 for main.s and 1 for defs.s.
    std::ofstream(folder + "/main.s") << "\tinclude \"defs.s\"\n\tnop\n";
    std::ofstream(folder + "/defs.s") << "\tnop\n        frob\n";

    const std::string lines = run_editor(dir, kIncludeScript);
    // The first string pins the editor's own spelling of the URI, with lower-case percent escapes.
    // The publication numbers also fix the order: the include's list comes before the main file's,
    // and opening the include gives its error again.
    for (const char* expected :
         {"/D%c3%a9mo/main.s\n", "publication 1 defs.s count=1\n", "publication 2 main.s count=0\n",
          "publication 3 defs.s count=1\n", "before close 1\n", "after close 1\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in\n" << lines;
    }
    // An empty list for defs.s at any moment would erase the error in the editor, even if a later
    // publication brought it back, so none may appear in the whole record.
    EXPECT_EQ(lines.find("defs.s count=0"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("timeout"), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("exit code=0 signal=0\n")) << lines;
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
