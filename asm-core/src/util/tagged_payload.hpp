#pragma once

// Records with a numbered kind and a payload per kind (statements,
// operands) are std::variants whose alternative index is the kind. Small
// payloads are held in place; the few large ones sit behind a box, so the
// record stays small. Every payload type names its kind in a static
// `kind` member, and `kinds_follow_indices` checks at compile time that the
// alternatives are in kind order.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "asm-core/src/util/split_pointer.hpp"

namespace asm_core {

template <typename T>
using Box = std::unique_ptr<T>;

template <typename T>
struct Unboxed {
    using type = T;
};
template <typename T>
struct Unboxed<std::unique_ptr<T>> {
    using type = T;
};
template <typename T>
struct Unboxed<SplitBox<T>> {
    using type = T;
};
template <typename T>
using unboxed_t = typename Unboxed<T>::type;

template <typename Variant, std::size_t... I>
consteval bool kinds_follow_indices(std::index_sequence<I...>) {
    return ((static_cast<std::size_t>(unboxed_t<std::variant_alternative_t<I, Variant>>::kind) == I) &&
            ...);
}

template <typename Variant>
consteval bool kinds_follow_indices() {
    return kinds_follow_indices<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// The variant holding `payload` under its kind, boxed where the variant
// boxes that kind.
template <typename Variant, typename Payload>
Variant make_tagged(Payload payload) {
    constexpr std::size_t index = static_cast<std::size_t>(Payload::kind);
    using Held = std::variant_alternative_t<index, Variant>;
    if constexpr (std::is_same_v<Held, Payload>) {
        return Variant(std::in_place_index<index>, std::move(payload));
    } else {
        static_assert(std::is_same_v<Held, Box<Payload>>, "payload type does not match its kind");
        return Variant(std::in_place_index<index>, std::make_unique<Payload>(std::move(payload)));
    }
}

// The payload of kind `Payload::kind`, or null when the variant holds
// another kind.
template <typename Payload, typename Variant>
auto* get_tagged(Variant& variant) noexcept {
    constexpr std::size_t index = static_cast<std::size_t>(Payload::kind);
    using Result = std::conditional_t<std::is_const_v<Variant>, const Payload, Payload>;
    auto* held = std::get_if<index>(&variant);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*held)>, Payload>) {
        return static_cast<Result*>(held);
    } else {
        return held == nullptr ? static_cast<Result*>(nullptr) : static_cast<Result*>(held->get());
    }
}

} // namespace asm_core
