#pragma once

// Why an object writer refused an assembly: the one failure that every
// writer's entry reports. The container names the form and opens the text
// the user reads; the message says what the form cannot carry.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace asm_core {

struct ObjectWriteError {
    std::string_view container;  // "GST object", "DRI object" ...: text that lives for good
    std::string message;         // "more than 32767 external names"

    friend bool operator==(const ObjectWriteError&, const ObjectWriteError&) = default;
};

// A writer's refusal: `container` must outlive the error (a literal).
inline std::unexpected<ObjectWriteError> object_write_failure(std::string_view container,
                                                              std::string message) {
    return std::unexpected(ObjectWriteError{container, std::move(message)});
}

// "GST object: more than 32767 external names".
inline std::string object_write_error_text(const ObjectWriteError& error) {
    std::string text(error.container);
    text += ": ";
    text += error.message;
    return text;
}

} // namespace asm_core
