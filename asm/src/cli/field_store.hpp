#pragma once

// Moves an argument's parsed values into its field of the options record.
// The field's type decides how: a flag is yes when given, a list takes every
// value, an optional field the single value if any, a defaulted value-set
// field its single value, which must be there.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "asm/src/cli/arg_matches.hpp"
#include "asm/src/cli/cli.hpp"

namespace asm_tool {

template <class T> struct FieldTypeOf;
template <class T> struct FieldTypeOf<T Cli::*> {
    using type = T;
};

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
    using value_type = T;
};

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {
    using value_type = T;
};

template <class T> T field_value(const ArgValue& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.bytes;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return value.number;
    } else {
        static_assert(std::is_enum_v<T>);
        return static_cast<T>(value.member);
    }
}

template <auto Field> bool store_field(Cli& cli, const ArgMatch& match) {
    using T = typename FieldTypeOf<decltype(Field)>::type;
    T& field = cli.*Field;
    if constexpr (std::is_same_v<T, bool>) {
        // Every flag carries the implicit default no, so Absent means a
        // definition without one.
        if (match.source == ValueSource::Absent) return false;
        field = match.source == ValueSource::CommandLine;
    } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
        field = match.source == ValueSource::CommandLine ? std::optional<bool>(true)
                                                         : std::nullopt;
    } else if constexpr (IsVector<T>::value) {
        field.clear();
        for (const ArgValue& value : match.values) {
            field.push_back(field_value<typename IsVector<T>::value_type>(value));
        }
    } else if constexpr (IsOptional<T>::value) {
        if (match.values.empty()) {
            field.reset();
        } else {
            field = field_value<typename IsOptional<T>::value_type>(match.values.front());
        }
    } else {
        if (match.values.empty()) return false;
        field = field_value<T>(match.values.front());
    }
    return true;
}

}  // namespace asm_tool
