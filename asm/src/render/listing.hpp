#pragma once

// The framed terminal listing: rows grouped by function under block headers
// with their byte and cycle sums, one column per costed CPU, expensive and
// paired instructions marked, mnemonic and comment highlighted.

#include <string>

namespace asm_core {
struct ListingReport;
}

namespace asm_tool {

struct ListingRenderOptions {
    bool colour = false;   // paint with terminal styles
    bool unicode = false;  // box-drawing and arrow glyphs instead of ASCII
};

// The whole table; every line ends with "\n".
std::string render_listing(const asm_core::ListingReport& report, const ListingRenderOptions& options);

}  // namespace asm_tool
