/*
 * Checks two file system wrappers of the language server: an overlay that answers reads of open
 * documents with the editor's text and leaves other paths to a base, and a guard that reads
 * regular files only. The overlay tests share an in-memory disk and a map of documents by URI, and
 * each builds its overlay on both after adding its own documents. Texts on disk and in the editor
 * differ for the same path, so the text read tells which side answered. The guard test uses the
 * real file system, because it needs a pipe, a link and devices.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "asm/src/lsp/overlay_fs.hpp"
#include "asm/src/lsp/regular_file_guard.hpp"
#include "asm/src/lsp/uri.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/real_fs.hpp"

namespace {

using asm_tool::lsp::Document;
using asm_tool::lsp::OverlayFs;

// The span points into the text and copies nothing, so the text must outlive the call that uses
// it. The callers pass string literals.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class LspOverlayTest : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(disk.create_dir_all("/w/sub"));
        ASSERT_TRUE(disk.write_file("/w/saved.s", bytes_of("disk text\n")));
        ASSERT_TRUE(disk.write_file("/w/other.s", bytes_of("other\n")));
        // Read-only on the disk, so that the attributes answered by the overlay differ from those
        // of the disk.
        ASSERT_TRUE(disk.set_file_readonly("/w/saved.s", true));
        add("file:///w/new.s", "unsaved\n");
        add("file:///w/saved.s", "editor text\n");
        // This URI has no file path, so the document must not be reachable under any name.
        add("untitled:Untitled-1", "never overlaid\n");
    }

    void add(std::string uri, std::string text) {
        // The key and the URI inside the document are the same string. Adding a URI again replaces
        // its document.
        documents.insert_or_assign(uri, Document(uri, 1, std::move(text)));
    }

    fs::MemFs disk = fs::new_mem_fs();
    std::map<std::string, Document> documents;
};

TEST_F(LspOverlayTest, OpenDocumentsAnswerReadsWithTheirEditorText) {
    const OverlayFs overlay(disk, documents);
    // A document that is not on disk.
    EXPECT_TRUE(overlay.exists("/w/new.s"));
    EXPECT_EQ(overlay.read_to_string("/w/new.s"), "unsaved\n");
    const auto metadata = overlay.metadata("/w/new.s");
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->is_file);
    EXPECT_FALSE(metadata->is_dir || metadata->is_symlink || metadata->permissions.readonly);
    // "unsaved\n" is 8 bytes with its line end. The size is that of the editor's text, as the disk
    // has no such file.
    EXPECT_EQ(metadata->len, 8u);
    EXPECT_EQ(metadata->permissions.mode, 0644u);
    EXPECT_EQ(metadata->modified.ticks, fs::unix_epoch_ticks);
    EXPECT_EQ(metadata->changed.ticks, fs::unix_epoch_ticks);
    EXPECT_EQ(metadata->nlink, 1u);
    EXPECT_EQ(overlay.symlink_metadata("/w/new.s").value(), *metadata);
    const auto listed = overlay.read_dir("/w");
    ASSERT_TRUE(listed);
    // A directory listing is the disk's alone: new.s exists for reads and metadata but is not
    // listed.
    for (const fs::FsDirEntry& entry : *listed) EXPECT_NE(entry.name, "new.s");

    // A saved file whose editor text differs: reads see the editor, opening sees the disk.
    const auto bytes = overlay.read_file("/w/saved.s");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "editor text\n");
    auto handle = overlay.open_file("/w/saved.s");
    ASSERT_TRUE(handle);
    std::string from_disk;
    ASSERT_TRUE((*handle)->read_to_string(from_disk));
    EXPECT_EQ(from_disk, "disk text\n");
    // Read-only on disk, plain in the overlay.
    EXPECT_EQ(overlay.dos_attributes("/w/saved.s"), fs::DosAttributes{});
    EXPECT_TRUE(disk.dos_attributes("/w/saved.s")->readonly);
    // The result is tested for success here, not for its attributes: a file on disk has some, a
    // missing one gives an error.
    EXPECT_TRUE(overlay.dos_attributes("/w/other.s"));
    EXPECT_FALSE(overlay.dos_attributes("/w/missing.s"));

    // Everything else is the disk's.
    EXPECT_EQ(overlay.read_to_string("/w/other.s"), "other\n");
    EXPECT_FALSE(overlay.exists("/w/missing.s"));
    EXPECT_FALSE(overlay.is_host());
}

TEST_F(LspOverlayTest, PathsMatchByComponents) {
    const OverlayFs overlay(disk, documents);
    struct OverlayLookupCase {
        const char* path;
        bool found;
    };
    // Doubled slashes, "." and a slash at the end make no difference. A ".." is not resolved, so
    // /w/sub/../new.s misses although /w/sub exists, and letter case and a final dot count.
    const OverlayLookupCase cases[] = {
        {"/w/new.s", true},      {"/w//./new.s", true},     {"//w/new.s/", true},
        {"/w/sub/../new.s", false}, {"/w/NEW.S", false},    {"/w/new.s.", false},
        {"Untitled-1", false},
    };
    for (const OverlayLookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(overlay.lookup(c.path) != nullptr, c.found);
        EXPECT_EQ(overlay.exists(c.path), c.found);
    }
}

TEST_F(LspOverlayTest, RelativePathsAreJoinedToTheProcessDirectory) {
    const std::string here = asm_tool::lsp::process_directory();
    // The directory name has a space, so the path has to survive the way into a URI and back.
    add(asm_tool::lsp::path_to_uri(here + "/rel dir/r.s"), "relative\n");
    const OverlayFs overlay(disk, documents);
    EXPECT_EQ(overlay.read_to_string("rel dir/r.s"), "relative\n");
    EXPECT_EQ(overlay.read_to_string("./rel dir//r.s"), "relative\n");
    // Given relatively, canonicalize keeps the path exactly as passed.
    EXPECT_EQ(overlay.canonicalize("./rel dir//r.s"), "./rel dir//r.s");
}

TEST_F(LspOverlayTest, WritesGoToTheDiskWhileReadsKeepTheEditorText) {
    const OverlayFs overlay(disk, documents);
    // The write creates the file on the disk, where it did not exist, and the open document still
    // hides it from reads.
    ASSERT_TRUE(overlay.write_file("/w/new.s", bytes_of("written\n")));
    EXPECT_EQ(disk.read_to_string("/w/new.s"), "written\n");
    EXPECT_EQ(overlay.read_to_string("/w/new.s"), "unsaved\n");

    // Setting attributes of an open document is refused even though the file is on the disk by
    // now, and the error names the path.
    const auto refused = overlay.set_dos_attributes("/w/new.s", fs::DosAttributes{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), fs::IoErrorKind::Unsupported);
    EXPECT_EQ(refused.error().to_string(), "/w/new.s does not support attribute mutation");
    EXPECT_FALSE(overlay.create_temp_file(fs::TempSpec{}));
}

TEST_F(LspOverlayTest, LinksOfOtherPathsAreFollowed) {
    ASSERT_TRUE(disk.symlink_file("/w/other.s", "/w/link.s"));
    const OverlayFs overlay(disk, documents);
    // The call that would normally describe the link itself describes its target here, so a link
    // to a file is reported as a plain file.
    const auto metadata = overlay.symlink_metadata("/w/link.s");
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->is_file);
    EXPECT_FALSE(metadata->is_symlink);
}

TEST_F(LspOverlayTest, DescribesItsBaseAndItsPaths) {
    const OverlayFs overlay(disk, documents);
    std::string text;
    overlay.describe(text);
    EXPECT_TRUE(text.starts_with("OverlayFs { base: ")) << text;
    EXPECT_NE(text.find("\"/w/new.s\": file:///w/new.s"), std::string::npos) << text;
    // A document without a path does not appear in the description either.
    EXPECT_EQ(text.find("untitled"), std::string::npos) << text;
}

TEST(LspRegularFileGuard, OnlyRegularFilesAreRead) {
    // An array and not a literal pointer, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/lsp-guard-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/pipe";
    const std::string plain = dir + "/plain.s";
    const std::string link = dir + "/link.s";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto host = std::make_shared<fs::RealFs>();
    ASSERT_TRUE(host->write_file(plain, bytes_of("text")));
    ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);
    const asm_tool::lsp::RegularFileGuard guard(host);

    // A guard that opened or read first would hang: opening a pipe for reading waits for a writer,
    // and /dev/zero never ends. All three ways of reading must refuse with the same message.
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/stdin"), dir}) {
        SCOPED_TRACE(path);
        const std::string message = path + ": not a regular file";
        const auto bytes = guard.read_file(path);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().kind(), fs::IoErrorKind::InvalidInput);
        EXPECT_EQ(bytes.error().to_string(), message);
        const auto text = guard.read_to_string(path);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().to_string(), message);
        const auto handle = guard.open_file(path);
        ASSERT_FALSE(handle);
        EXPECT_EQ(handle.error().to_string(), message);
    }
    EXPECT_EQ(guard.read_to_string(plain), "text");
    // The link is judged by what it points to, and a missing file keeps its own NotFound error
    // instead of "not a regular file".
    EXPECT_EQ(guard.read_to_string(link), "text");
    EXPECT_EQ(guard.read_to_string(dir + "/missing").error().kind(), fs::IoErrorKind::NotFound);
    EXPECT_TRUE(guard.is_host());

    ::unlink(link.c_str());
    ::unlink(plain.c_str());
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
