/*
 * Parses volume names and sorts texts in the caller's arrays, allocating nothing.
 */
#include "platform/uefi/volume_names.h"

namespace {

bool text_before(const uint16_t* left, const uint16_t* right) {
  size_t i = 0;
  while (left[i] != 0 && left[i] == right[i]) ++i;
  return left[i] < right[i];
}

}  // namespace

bool volume_number(const uint16_t* name, size_t length, size_t* number) {
  if (length < 4 || name[length - 1] != u':') return false;
  // Setting bit 0x20 folds the letter case: 'F' (0x46) becomes 'f' (0x66).
  if ((name[0] | 0x20) != u'f' || (name[1] | 0x20) != u's') return false;
  const size_t digits = length - 3;
  if (digits > 1 && name[2] == u'0') return false;
  // Far more volumes than any machine has, and no overflow.
  if (digits > 4) return false;
  size_t value = 0;
  for (size_t i = 2; i < length - 1; ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
    value = value * 10 + (name[i] - u'0');
  }
  *number = value;
  return true;
}

// An insertion sort that moves indices, not texts. For the texts b, a, a, order grows from 0 to 1
// 0 to 1 2 0: an equal text is not passed.
void order_by_text(const uint16_t* const* texts, size_t count, size_t* order) {
  for (size_t i = 0; i < count; ++i) {
    size_t k = i;
    while (k > 0 && text_before(texts[i], texts[order[k - 1]])) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = i;
  }
}
