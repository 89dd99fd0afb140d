#pragma once

// Splits the text of a response file into arguments. Only the splitting is
// here: reading the file and expanding nested response files belong to the
// command that takes them.

#include <string>
#include <string_view>
#include <vector>

namespace ar_core {

// Words are separated by runs of space, tab, line feed, carriage return and
// form feed outside quotes. Single quotes take everything literally, double
// quotes everything but the double quote; the quotes themselves are dropped,
// and pieces that touch form one word. There is no escape character, a word
// that ends up empty is dropped, and an unterminated quote runs to the end.
std::vector<std::string> split_response_file(std::string_view text);

} // namespace ar_core
