#pragma once

// Test text as the bytes the file-system calls take.

#include <cstdint>
#include <span>
#include <string_view>

namespace fs::testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace fs::testing
