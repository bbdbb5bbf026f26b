/*
 * Makes random version 4 UUIDs as two 64-bit halves, drawn from a per-thread Mersenne Twister that
 * is seeded once from the system's random device, and `uuid_text` spells the halves out.
 * `AscendingIds` draws a whole batch up front and sorts the halves. That sort orders the texts
 * too, because the text writes the halves big-endian as fixed-width hex. `is_uuid` checks only the
 * shape of a text, and `format_time` writes instants as UTC text.
 */
#include "base/ids.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

namespace base {
namespace {

// Each thread gets its own engine, seeded on first use from eight device draws, so threads never
// share generator state.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hyphenated(std::string_view t) {
  if (t.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_slot ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

// The two halves of a new random version 4 UUID, big-endian: ordered as their text is.
std::array<uint64_t, 2> random_uuid() {
  auto& engine = generator();
  uint64_t hi = engine(), lo = engine();
  // Sets the version nibble (bits 12 to 15 of the high half, the high nibble of byte 6) to 4, and
  // sets the top two bits of the low half, the variant, to binary 10.
  hi = (hi & ~uint64_t{0xF000}) | uint64_t{0x4000};
  lo = (lo & ~(uint64_t{0xC0} << 56)) | (uint64_t{0x80} << 56);
  return {hi, lo};
}

std::string uuid_text(std::array<uint64_t, 2> halves) {
  std::array<uint8_t, 16> bytes{};
  const uint64_t hi = halves[0], lo = halves[1];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(hi >> (56 - 8 * i));
    bytes[8 + i] = static_cast<uint8_t>(lo >> (56 - 8 * i));
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

std::string id() { return uuid_text(random_uuid()); }

AscendingIds::AscendingIds(size_t count) {
  ids_.reserve(count);
  for (size_t i = 0; i < count; ++i) ids_.push_back(random_uuid());
  std::sort(ids_.begin(), ids_.end());
}

std::string AscendingIds::next() {
  // Hands out the sorted batch in order; after it runs out, ids come unsorted from `id()`.
  if (given_ < ids_.size()) return uuid_text(ids_[given_++]);
  return id();
}

bool is_uuid(std::string_view t) {
  if (t.size() == 32) {
    for (char c : t) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  // The braced and URN forms drop their wrapper, and what remains must be the 36-character
  // hyphenated form.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return is_hyphenated(t.substr(1, 36));
  if (t.size() == 45 && t.substr(0, 9) == "urn:uuid:") return is_hyphenated(t.substr(9));
  return is_hyphenated(t);
}

std::string format_time(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto secs = floor<seconds>(at);
  auto nanos = duration_cast<nanoseconds>(at - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf);
  // Uses the fewest of 3, 6 or 9 fraction digits that lose nothing: 500000000 ns is written ".500"
  // and 1500 ns ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  out += "+00:00";
  return out;
}

std::string now(const Clock& clock) { return format_time(clock()); }

}  // namespace base
