/*
 * Repairs, trims, counts and cuts UTF-8 text without help from a locale. Repair and trimming go
 * character by character through one strict decoder, while counting and cutting only look for
 * bytes that are not continuation bytes. Text of unknown origin should therefore pass the repair
 * before it is counted or cut.
 */
#include "speech_text.hpp"

#include <cstdint>

namespace speech_text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence at `i`, or 0 when the bytes there are not one.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t* out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) {
    *out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // C0 and C1 are kept out of this range because they could only start overlong forms, so the
    // check after the loop needs no case for n == 2.
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *out = cp;
  return n;
}

// Bytes that belong to one broken sequence: the lead byte and the
// continuation bytes that could still have followed it.
std::size_t broken_length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // For E3 81 followed by "a", want is 3 and k stops at 2: both bytes become one replacement and
  // the "a" is read afresh. The result is at least 1, so the repair loop moves on.
  std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  std::size_t k = 1;
  while (k < want && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  return want == 1 ? 1 : k;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single stray byte turns into three.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t n = sequence_at(bytes, i, &cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(replacement);
      i += broken_length(bytes, i);
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t n = sequence_at(text, begin, &cp);
    if (n == 0 || !is_space(cp)) break;
    begin += n;
  }
  // end moves only past characters that are not white space, so inner spaces survive. For "a b  "
  // it goes to 1, then 3, and stays there.
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = sequence_at(text, i, &cp);
    bool space = n > 0 && is_space(cp);
    // An invalid byte counts as one character that is not a space, so it is kept.
    i += n > 0 ? n : 1;
    if (!space) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string first(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls just before the lead byte of the next character, so character n keeps its
      // continuation bytes. With three-byte characters and n = 1 it falls at byte 3.
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

}  // namespace speech_text
