// RAII owners for every kind of resource the program holds, so that
// "released on every path" holds by construction.
#pragma once

#include "platform/platform.h"

// The owner of one block: move-only, released by Deleter on every path, so
// that a function can return what it allocates.
template <typename T, typename Deleter>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T* pointer) : pointer_(pointer) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& other) : pointer_(other.release()) {}
  Owner& operator=(Owner&& other) {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Owner() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  template <typename U = T>
  U& operator[](size_t index) const {
    return pointer_[index];
  }
  explicit operator bool() const { return pointer_ != nullptr; }
  void reset(T* pointer = nullptr) {
    if (pointer_ != nullptr) Deleter{}(pointer_);
    pointer_ = pointer;
  }
  [[nodiscard]] T* release() {
    T* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }

 private:
  T* pointer_ = nullptr;
};

struct HeapDeleter {
  void operator()(void* pointer) const { free(pointer); }
};
struct PoolDeleter {
  void operator()(void* pointer) const { FreePool(pointer); }
};

// A block from malloc/calloc/realloc, released with free.
template <typename T>
using HeapPtr = Owner<T, HeapDeleter>;
// A block from the firmware pool, released with FreePool.
template <typename T>
using PoolPtr = Owner<T, PoolDeleter>;

// count zeroed elements from calloc, or an empty owner.
template <typename T>
HeapPtr<T> heap_array(uint64_t count) {
  if (count > SIZE_MAX / sizeof(T)) return HeapPtr<T>();
  return HeapPtr<T>(static_cast<T*>(calloc(count == 0 ? 1 : count, sizeof(T))));
}

struct JobSetCloser {
  void operator()(TarnelJobSet* set) const { TarnelJobsClose(set); }
};
// An open job set: closing it stops and joins every job still running.
using JobSetPtr = Owner<TarnelJobSet, JobSetCloser>;

// An open Shell file, closed with ShellCloseFile (its status ignored: a
// caller that must know it after a write calls close() itself).
class ShellFile {
 public:
  ShellFile() = default;
  ShellFile(const ShellFile&) = delete;
  ShellFile& operator=(const ShellFile&) = delete;
  ShellFile(ShellFile&& other) : handle_(other.handle_) { other.handle_ = nullptr; }
  ShellFile& operator=(ShellFile&& other) {
    if (this != &other) {
      (void)close();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  ~ShellFile() { (void)close(); }

  SHELL_FILE_HANDLE get() const { return handle_; }
  SHELL_FILE_HANDLE* out() { return &handle_; }
  EFI_STATUS close() {
    if (handle_ == nullptr) return EFI_SUCCESS;
    EFI_STATUS status = ShellCloseFile(&handle_);
    handle_ = nullptr;
    return status;
  }
  // For calls that close the handle themselves (ShellDeleteFile).
  void forget() { handle_ = nullptr; }

 private:
  SHELL_FILE_HANDLE handle_ = nullptr;
};

// A plain record whose contents are released by its own free function
// (free_byte_buffer, free_streams_info, ...). The record starts zeroed, and
// a moved-from one is zeroed again.
template <typename Record, void (*Release)(Record*)>
class ScopedRecord {
 public:
  ScopedRecord() = default;
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;
  ScopedRecord(ScopedRecord&& other) : record_(other.record_) { other.record_ = Record{}; }
  ScopedRecord& operator=(ScopedRecord&& other) {
    if (this != &other) {
      Release(&record_);
      record_ = other.record_;
      other.record_ = Record{};
    }
    return *this;
  }
  ~ScopedRecord() { Release(&record_); }

  Record* get() { return &record_; }
  Record* operator->() { return &record_; }
  Record& operator*() { return record_; }
  const Record* operator->() const { return &record_; }
  const Record& operator*() const { return record_; }

 private:
  Record record_{};
};
