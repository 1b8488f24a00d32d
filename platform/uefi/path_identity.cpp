/*
 * Reduces a path to one canonical spelling, which TarnelSameFile compares unit by unit.
 * canonical_fat_path writes the folded mapping through a Builder and keeps its length as the floor
 * below which ".." cannot cut. add_components then appends the current directory's components, if
 * the path is relative to it, and after them the path's own, so a ".." in the path can undo a
 * directory from the first pass.
 */
#include "platform/uefi/path_identity.h"

namespace {

bool is_separator(uint16_t unit) { return unit == u'\\' || unit == u'/'; }

uint16_t folded(uint16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<uint16_t>(unit - 0x20);
  // Latin-1 small letters, but for the division sign and y with diaeresis,
  // whose capitals lie elsewhere.
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return static_cast<uint16_t>(unit - 0x20);
  return unit;
}

// Holds back one unit for the terminator: with a capacity of 4, three units fit and a fourth sets
// overflow_. Nothing clears that flag, so finish then gives 0.
class Builder {
 public:
  Builder(uint16_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void put(uint16_t unit) {
    if (used_ + 1 < capacity_) {
      out_[used_] = unit;
    } else {
      overflow_ = true;
    }
    ++used_;
  }
  size_t used() const { return used_; }
  // Drops the last component, never the root separator at floor.
  void drop_component(size_t floor) {
    while (used_ > floor && out_[used_ - 1] != u'\\') --used_;
    // The separator goes too: with floor 4, "FS0:\A\B" shrinks from 8 units to 7, then to 6.
    if (used_ > floor) --used_;
  }
  size_t finish() {
    if (overflow_ || capacity_ == 0) return 0;
    out_[used_] = 0;
    return used_;
  }

 private:
  uint16_t* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool overflow_ = false;
};

// Appends the components of text (a path without mapping) onto the result.
void add_components(Builder* result, const uint16_t* text, size_t floor) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    // The terminator ends a component as a separator does, so the last one is not lost.
    if (text[i] != 0 && !is_separator(text[i])) continue;
    size_t begin = start;
    size_t end = i;
    start = i + 1;
    const size_t length = end - begin;
    const bool is_dot = length == 1 && text[begin] == u'.';
    // Tested before the trimming below, which would leave nothing of "..".
    const bool is_parent = length == 2 && text[begin] == u'.' && text[begin + 1] == u'.';
    if (is_parent) {
      result->drop_component(floor);
    } else if (!is_dot && length != 0) {
      while (begin < end && text[begin] == u' ') ++begin;
      while (end > begin && (text[end - 1] == u'.' || text[end - 1] == u' ')) --end;
      if (end > begin) {
        result->put(u'\\');
        for (size_t k = begin; k < end; ++k) result->put(folded(text[k]));
      }
    }
    if (text[i] == 0) return;
  }
}

}  // namespace

size_t mapping_length(const uint16_t* path) {
  for (size_t i = 0; path[i] != 0 && !is_separator(path[i]); ++i) {
    if (path[i] == u':') return i + 1;
  }
  return 0;
}

size_t canonical_fat_path(const uint16_t* path, const uint16_t* current_directory, uint16_t* out,
                          size_t capacity) {
  static const uint16_t kNothing[] = {0};
  if (current_directory == nullptr) current_directory = kNothing;
  const size_t own = mapping_length(path);
  const size_t current = mapping_length(current_directory);
  const uint16_t* mapping = own != 0 ? path : current_directory;
  const size_t length = own != 0 ? own : current;
  if (length == 0) return 0;
  Builder result(out, capacity);
  for (size_t i = 0; i < length; ++i) result.put(folded(mapping[i]));
  const size_t floor = result.used();
  const uint16_t* rest = path + own;
  // The current directory counts only when it lies on the path's mapping.
  bool same_mapping = current == length;
  for (size_t i = 0; same_mapping && i < length; ++i) {
    same_mapping = folded(current_directory[i]) == folded(mapping[i]);
  }
  // With "fs0:\a" current, "b" gives "FS0:\A\B", but "\b" gives "FS0:\B" and "fs1:b" gives
  // "FS1:\B".
  if (!is_separator(rest[0]) && same_mapping) {
    add_components(&result, current_directory + current, floor);
  }
  add_components(&result, rest, floor);
  // No component was left, as for "fs0:" or "fs0:\a\..": both become "FS0:\".
  if (result.used() == floor) result.put(u'\\');
  return result.finish();
}
