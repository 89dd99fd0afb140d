#pragma once

// Identifiers of the check sites of the timing model's liveness checks.

#include <cstdint>
#include <string>

namespace m68k {

// 0 to 40; twenty of them have names.
struct LivenessSite {
    std::uint32_t id = 0;

    bool operator==(const LivenessSite&) const = default;
};

// "3=PHASED-cost(tarnel)", or "8=UNNAMED" for an identifier without a name.
std::string liveness_site_text(LivenessSite site);

}  // namespace m68k
