#pragma once

// The example DSP56000 program that the tests compare with the installed
// peers: every space in use, labels, a loop and a jump.

#include <string>
#include <string_view>

namespace asm_tool::test {

// `origin` is P's origin as source text ("$100").
inline std::string dsp_sample_source(std::string_view origin) {
    return "\torg p:" + std::string(origin) +
           "\nstart\tnop\n\tadd x0,a\n\ttst a\n\tjmp $100\n\tmove (r0)+n0\n\trep x0\n"
           "\tmpy x1,x0,a\n\tdo #10,endl\n\tnop\nendl\tnop\n\torg x:$10\ntab\tdc 1,2,3\n"
           "\torg y:$0\n\tdc $ABCDEF\n";
}

} // namespace asm_tool::test
