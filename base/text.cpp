/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each whole-text conversion runs
 * twice over the input: the first pass finds faults and measures, the second writes, and both must
 * step through the text alike or the length would not match the output. The decoders report a
 * fault together with how many bytes or units to skip, and displayed turns it into U+FFFD where
 * the mode allows. Utf8Stream uses the same decoder on bytes it collects between calls.
 */
#include "base/text.h"

namespace {

bool is_surrogate(uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A malformed piece (fault set) becomes U+FFFD in replace mode; in strict
// mode it ends the conversion.
Decoded displayed(Decoded decoded, TextMode mode) {
  if (decoded.fault != TextFault::none && mode == TextMode::replace) {
    decoded.code_point = kReplacementCharacter;
    decoded.fault = TextFault::none;
  }
  return decoded;
}

}  // namespace

Decoded utf8_decode(const uint8_t* bytes, size_t available) {
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return {lead, 1, TextFault::none};
  size_t length = 0;
  uint32_t value = 0;
  // The smallest value that needs this length; anything below it is an overlong form. E0 80 80
  // decodes to 0, under 0x800, and is malformed.
  uint32_t minimum = 0;
  // C0 and C1 could only lead overlong forms; F5 and up only values above U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return {0, 1, TextFault::malformed};
  }
  for (size_t i = 1; i < length; ++i) {
    // Truncated means that every byte present fits so far and more could complete the sequence.
    // Utf8Stream::feed waits on exactly this answer. The length i covers the lead and the
    // continuation bytes seen, not a byte that breaks the sequence.
    if (i == available) return {0, i, TextFault::truncated};
    if ((bytes[i] & 0xC0) != 0x80) return {0, i, TextFault::malformed};
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  if (value < minimum) return {0, length, TextFault::malformed};
  // ED A0 80 comes out as 0xD800 and is refused here, as is F4 90 80 80, which gives 0x110000.
  if (is_surrogate(value) || value > 0x10FFFF) return {0, length, TextFault::not_scalar};
  return {value, length, TextFault::none};
}

Decoded utf16_decode(const uint16_t* units, size_t available) {
  const uint32_t unit = units[0];
  if (!is_surrogate(unit)) return {unit, 1, TextFault::none};
  // The available test comes before units[1] is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600.
  if (is_high_surrogate(unit) && available >= 2 && is_low_surrogate(units[1]))
    return {0x10000 + ((unit - 0xD800) << 10) + (units[1] - 0xDC00u), 2, TextFault::none};
  return {0, 1, TextFault::lone_surrogate};
}

size_t utf8_encode(uint32_t code_point, uint8_t ret[4]) {
  if (code_point < 0x80) {
    ret[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  size_t length = code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
  static constexpr uint8_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Fills from the last byte back, six bits at a time, and what remains fits beside the lead's
  // marker. U+20AC has length 3: AC, then 82, then E0 | 2, so E2 82 AC.
  for (size_t i = length - 1; i > 0; --i) {
    ret[i] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  ret[0] = static_cast<uint8_t>(kLead[length] | code_point);
  return length;
}

size_t utf16_encode(uint32_t code_point, uint16_t ret[2]) {
  if (code_point < 0x10000) {
    ret[0] = static_cast<uint16_t>(code_point);
    return 1;
  }
  // Leaves 20 bits, ten for each unit: U+1F600 becomes 0xF600, which gives D83D and DE00.
  code_point -= 0x10000;
  ret[0] = static_cast<uint16_t>(0xD800 | (code_point >> 10));
  ret[1] = static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF));
  return 2;
}

Converted utf8_to_utf16(const char* text, size_t count, uint16_t* ret, TextMode mode) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t length = 0;
  // Measured first, so that a strict conversion writes nothing when it fails.
  // ASCII, nearly every byte of a path, passes without a decode: extraction
  // converts each temporary name it tries.
  for (size_t at = 0; at < count;) {
    if (bytes[at] < 0x80) {
      ++length;
      ++at;
      continue;
    }
    const Decoded decoded = displayed(utf8_decode(bytes + at, count - at), mode);
    // Taken in strict mode only, since displayed has cleared the fault in replace mode. The
    // position is a byte offset into text.
    if (decoded.fault != TextFault::none) return {0, decoded.fault, at};
    length += decoded.code_point < 0x10000 ? 1 : 2;
    at += decoded.length;
  }
  if (ret == nullptr) return {length, TextFault::none, 0};
  uint16_t* out = ret;
  for (size_t at = 0; at < count;) {
    if (bytes[at] < 0x80) {
      *out++ = bytes[at++];
      continue;
    }
    // No fault check is needed: the first pass went through the same input in the same mode.
    const Decoded decoded = displayed(utf8_decode(bytes + at, count - at), mode);
    out += utf16_encode(decoded.code_point, out);
    at += decoded.length;
  }
  *out = 0;
  return {length, TextFault::none, 0};
}

Converted utf16_to_utf8(const uint16_t* units, size_t count, char* ret, TextMode mode) {
  size_t length = 0;
  uint8_t scratch[4];
  for (size_t at = 0; at < count;) {
    if (units[at] < 0x80) {
      ++length;
      ++at;
      continue;
    }
    const Decoded decoded = displayed(utf16_decode(units + at, count - at), mode);
    if (decoded.fault != TextFault::none) return {0, decoded.fault, at};
    // Encodes into scratch only for the count, so the measured length cannot differ from what the
    // second pass writes.
    length += utf8_encode(decoded.code_point, scratch);
    at += decoded.length;
  }
  if (ret == nullptr) return {length, TextFault::none, 0};
  auto* out = reinterpret_cast<uint8_t*>(ret);
  for (size_t at = 0; at < count;) {
    if (units[at] < 0x80) {
      *out++ = static_cast<uint8_t>(units[at++]);
      continue;
    }
    const Decoded decoded = displayed(utf16_decode(units + at, count - at), mode);
    out += utf8_encode(decoded.code_point, out);
    at += decoded.length;
  }
  *out = 0;
  return {length, TextFault::none, 0};
}

size_t utf16_length(const uint16_t* units) {
  size_t length = 0;
  while (units[length] != 0) ++length;
  return length;
}

// Between calls pending_ holds at most three bytes, the start of a sequence that may still be
// completed, so the new byte fits. Two code points come out when that byte breaks a sequence and
// is complete in itself: E2 82 followed by 41 gives U+FFFD and then A.
int Utf8Stream::feed(uint8_t byte, uint32_t ret[2]) {
  pending_[count_++] = byte;
  int produced = 0;
  while (count_ > 0) {
    const Decoded decoded = utf8_decode(pending_, count_);
    if (decoded.fault == TextFault::truncated) break;
    ret[produced++] = decoded.fault == TextFault::none ? decoded.code_point : kReplacementCharacter;
    // What follows a malformed piece starts afresh.
    for (size_t i = decoded.length; i < count_; ++i) pending_[i - decoded.length] = pending_[i];
    count_ -= decoded.length;
  }
  return produced;
}

int Utf8Stream::finish(uint32_t* ret) {
  if (count_ == 0) return 0;
  // However many bytes were waiting, they make one U+FFFD, as a cut-off end does in utf8_to_utf16.
  // The stream can then be fed afresh.
  count_ = 0;
  *ret = kReplacementCharacter;
  return 1;
}
