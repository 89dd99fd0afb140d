#pragma once

// Builds `ar` archives in memory for tests, member by member.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace ar_core::test_support {

inline std::vector<std::uint8_t> to_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Builds archives member by member; `offsets` records each header offset.
struct ArchiveBuilder {
    std::vector<std::uint8_t> bytes = to_bytes("!<arch>\n");
    std::vector<std::uint64_t> offsets;

    ArchiveBuilder& member(std::string_view name, const std::vector<std::uint8_t>& data,
                           std::string size_field = {}) {
        offsets.push_back(bytes.size());
        if (size_field.empty()) size_field = std::to_string(data.size());
        const std::string header = fmt::format("{:<16}{:<12}{:<6}{:<6}{:<8}{:<10}`\n", name,
                                               "0", "0", "0", "644", size_field);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (bytes.size() % 2 != 0) bytes.push_back('\n');
        return *this;
    }
};

} // namespace ar_core::test_support
