#pragma once
// The one result type of the backend: a value, or one sentence saying what went wrong.

#include <expected>
#include <string>
#include <system_error>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;

// An operation that answers nothing but may fail.
using Status = Result<void>;

// Builds the failing side of a Result from a sentence.
inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

// A file-system error as the page sees it: the system's description and its code.
inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}
