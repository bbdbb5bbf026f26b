/*
 * Builds the comparison key of a name or place by lowering case and keeping only alphabetic and
 * numeric characters. Pure ASCII text takes a byte-by-byte path. Other text goes through ICU as
 * UTF-16, is lowered, filtered per code point and encoded back to UTF-8; an ICU failure answers an
 * empty string.
 */
#include "issues/normalize.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace issues {
namespace {

// Alphabetic covers letters of every script; the three number types add decimal digits, letter
// numbers and other numbers such as superscript digits.
bool keeps(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string normalize(std::string_view text) {
  // For ASCII input this gives what the Unicode path would: letters lowered, digits kept,
  // everything else dropped.
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  out.reserve(text.size());
  if (ascii) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') {
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        out.push_back(c);
      }
    }
    return out;
  }

  // Malformed UTF-8 becomes U+FFFD (a symbol), which is then dropped.
  std::vector<UChar> wide(text.size() + 1);
  int32_t wide_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return out;

  // Lowering can lengthen text; three units per input unit is tried first, and on overflow the
  // buffer is resized to the length ICU reported and lowering runs again.
  std::vector<UChar> lower(static_cast<size_t>(wide_len) * 3 + 1);
  status = U_ZERO_ERROR;
  // The root locale "" gives the default full mapping, final sigma included.
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.resize(static_cast<size_t>(lower_len) + 1);
    status = U_ZERO_ERROR;
    lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &status);
  }
  if (U_FAILURE(status)) return out;

  for (int32_t i = 0; i < lower_len;) {
    UChar32 c;
    U16_NEXT(lower.data(), i, lower_len, c);
    if (!keeps(c)) continue;
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, 4, c, error);
    if (!error) out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace issues
