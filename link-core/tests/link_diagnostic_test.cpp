/*
 * Checks how diagnostics are worded, collected and filtered, and which ones loading an archive
 * adds to the caller's list.
 */
#include "link-core/src/link_diagnostic.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "ar-core/tests/archive_builder.hpp"

namespace link_core {
namespace {

TEST(LinkDiagnostic, TextForms) {
    EXPECT_EQ(link_diagnostic_text({"a.o", "m", LinkSeverity::Warning}), "a.o: warning: m");
    EXPECT_EQ(link_diagnostic_text({"<link>", "m", LinkSeverity::Error}), "<link>: error: m");
    // An empty origin is replaced by a program name, so the text never starts with a bare colon.
    EXPECT_EQ(link_diagnostic_text({"", "undefined symbol 'x'", LinkSeverity::Error}),
              "vi-redu: error: undefined symbol 'x'");
    EXPECT_EQ(link_diagnostic_text({"", "m", LinkSeverity::Warning}), "vi-redu: warning: m");
}

TEST(LinkDiagnostic, ErrorsAndWarnings) {
    LinkDiagnostics list;
    push_link_warning(list, "a", "w1");
    EXPECT_FALSE(has_error(list));
    push_link_error(list, "b", "e");
    push_link_warning(list, "c", "w2");
    EXPECT_TRUE(has_error(list));
    // Filtering drops the error and keeps the warnings in the order they were added.
    EXPECT_EQ(keep_warnings(list), (LinkDiagnostics{{"a", "w1", LinkSeverity::Warning},
                                                    {"c", "w2", LinkSeverity::Warning}}));
}

TEST(LinkDiagnostic, LoadingArchives) {
    LinkDiagnostics list;
    const auto bad = ar_core::test_support::to_bytes("not an archive");
    EXPECT_FALSE(load_archive(bad, "lib.a", list).has_value());
    EXPECT_EQ(list, (LinkDiagnostics{{"lib.a", "not a valid ar archive (bad magic)",
                                      LinkSeverity::Error}}));

    list.clear();
    ar_core::test_support::ArchiveBuilder b;
    // The size field "9x" of the second member is not a number. Its header is at 70: 8 bytes of
    // magic, 60 of header and 2 of data. The scan stops there with a warning and keeps the member
    // already read.
    b.member("x.o/", {1, 2}).member("y.o/", {3, 4}, "9x");
    auto archive = load_archive(b.bytes, "lib.a", list);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->members.size(), 1u);
    EXPECT_EQ(list, (LinkDiagnostics{{"lib.a", "bad member size at offset 70; stopping scan",
                                      LinkSeverity::Warning}}));
}

} // namespace
} // namespace link_core
