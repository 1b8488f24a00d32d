/*
 * Records the running CRC at each mark, then answers for a range by hashing only its two ragged
 * ends. The whole spacings between come from two stored marks, and the three CRCs are joined by
 * length.
 */
#include "codec/crc32_marks.h"

#include "codec/crc32.h"
#include "codec/crc32_combine.h"

namespace {

// Mark k stands at k spacings, the last at the end.
uint64_t mark_at(uint64_t k, uint64_t size) {
  const uint64_t at = k * kCrc32MarkSpacing;
  return at < size ? at : size;
}

}  // namespace

uint64_t crc32_mark_count(uint64_t size) {
  // Rounded up, plus the mark at 0: size 0 takes 1 mark, 16384 takes 2 and 16385 takes 3.
  return (size + kCrc32MarkSpacing - 1) / kCrc32MarkSpacing + 1;
}

void crc32_marks_fill(uint32_t* marks, const uint8_t* data, uint64_t size) {
  uint32_t crc = 0;
  marks[0] = 0;
  for (uint64_t k = 1, at = 0; at < size; ++k) {
    const uint64_t next = mark_at(k, size);
    crc = crc32_update(crc, data + at, next - at);
    marks[k] = crc;
    at = next;
  }
}

uint32_t crc32_marks_range(const uint32_t* marks, const uint8_t* data, uint64_t size,
                           uint64_t from, uint64_t to) {
  // The first mark at or after from and the last at or before to.
  const uint64_t first = (from + kCrc32MarkSpacing - 1) / kCrc32MarkSpacing;
  // The end mark may stand off the spacing, so only to == size selects it.
  const uint64_t last = to == size ? crc32_mark_count(size) - 1 : to / kCrc32MarkSpacing;
  // No whole stretch between marks: from 100 to 200 gives first 1, last 0.
  if (first >= last) return crc32_compute(data + from, to - from);
  const uint64_t middle_from = mark_at(first, size);
  const uint64_t middle_to = mark_at(last, size);
  const uint32_t head = crc32_compute(data + from, middle_from - from);
  const uint32_t middle = crc32_tail(marks[last], marks[first], middle_to - middle_from);
  const uint32_t tail = crc32_compute(data + middle_to, to - middle_to);
  return crc32_combine(crc32_combine(head, middle, middle_to - middle_from), tail,
                       to - middle_to);
}
