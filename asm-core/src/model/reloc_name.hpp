#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace asm_core {

// The name a relocation refers to, or none. Most relocations refer to a
// section rather than a name, and a pass keeps one relocation per reference:
// the text lives out of line, shared by the copies of a relocation, so that
// a relocation without a name costs only the pointer. A name that is
// present may be empty (a reference to a name that could not be picked).
class RelocName {
public:
    RelocName() noexcept = default;
    RelocName(std::nullopt_t) noexcept {}
    RelocName(std::string_view name);
    RelocName(const char* name) : RelocName(std::string_view(name)) {}
    RelocName(const std::string& name) : RelocName(std::string_view(name)) {}
    RelocName(const std::optional<std::string>& name);
    RelocName(const RelocName& other) noexcept;
    RelocName(RelocName&& other) noexcept;
    RelocName& operator=(const RelocName& other) noexcept;
    RelocName& operator=(RelocName&& other) noexcept;
    ~RelocName();

    bool has_value() const noexcept { return text_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // The name; empty when there is none.
    std::string_view view() const noexcept;
    std::string_view operator*() const noexcept { return view(); }

    friend bool operator==(const RelocName& a, const RelocName& b) noexcept {
        return a.has_value() == b.has_value() && a.view() == b.view();
    }
    friend bool operator==(const RelocName& a, std::string_view b) noexcept {
        return a.has_value() && a.view() == b;
    }
    friend bool operator==(const RelocName& a, const char* b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const RelocName& a, const std::string& b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const RelocName& a, std::nullopt_t) noexcept { return !a.has_value(); }

    // For messages: the name in quotes, or "(none)".
    template <typename Stream>
    friend Stream& operator<<(Stream& out, const RelocName& name) {
        if (!name) {
            out << "(none)";
        } else {
            out << '"' << name.view() << '"';
        }
        return out;
    }

private:
    struct Text;
    void release() noexcept;

    Text* text_ = nullptr;
};

} // namespace asm_core
