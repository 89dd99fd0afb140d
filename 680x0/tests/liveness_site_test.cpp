/*
 * Checks that liveness_site_text writes the decimal id, an equals sign and the site's label.
 */
#include "680x0/src/decode/liveness_site.hpp"

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(LivenessSite, DisplayText) {
    struct Case {
        std::uint32_t id;
        std::string text;
    };
    // Ids without a label, in gaps such as 8 and 39 as well as beyond 40, must still give text,
    // with UNNAMED as the label.
    const Case cases[] = {
        {0, "0=plain-read"},          {3, "3=PHASED-cost(tarnel)"},
        {8, "8=UNNAMED"},             {9, "9=UNNAMED"},
        {10, "10=elapsed-hidden-summand"}, {12, "12=UNNAMED"},
        {20, "20=pipe-word-spans"},   {21, "21=UNNAMED"},
        {39, "39=UNNAMED"},           {40, "40=encoding"},
        {41, "41=UNNAMED"},           {4294967295u, "4294967295=UNNAMED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(liveness_site_text(LivenessSite{c.id}), c.text);
    }
}

}  // namespace
}  // namespace m68k
