// RAII owners for every kind of resource the program holds, so that
// "released on every path" holds by construction.
#pragma once

#include "platform/platform.h"

// A block from malloc/calloc/realloc, released with free.
template <typename T>
class HeapPtr {
 public:
  HeapPtr() = default;
  explicit HeapPtr(T* pointer) : pointer_(pointer) {}
  HeapPtr(const HeapPtr&) = delete;
  HeapPtr& operator=(const HeapPtr&) = delete;
  ~HeapPtr() { free(pointer_); }

  T* get() const { return pointer_; }
  T& operator[](size_t index) const { return pointer_[index]; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void reset(T* pointer = nullptr) {
    free(pointer_);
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

// A block from the firmware pool, released with FreePool.
template <typename T>
class PoolPtr {
 public:
  PoolPtr() = default;
  explicit PoolPtr(T* pointer) : pointer_(pointer) {}
  PoolPtr(const PoolPtr&) = delete;
  PoolPtr& operator=(const PoolPtr&) = delete;
  ~PoolPtr() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void reset(T* pointer = nullptr) {
    if (pointer_ != nullptr) FreePool(pointer_);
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

// An open Shell file, closed with ShellCloseFile (its status ignored: a
// caller that must know it after a write calls close() itself).
class ShellFile {
 public:
  ShellFile() = default;
  ShellFile(const ShellFile&) = delete;
  ShellFile& operator=(const ShellFile&) = delete;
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
// (free_loaded_archive, free_input_set, ...). The record starts zeroed.
template <typename Record, void (*Release)(Record*)>
class ScopedRecord {
 public:
  ScopedRecord() = default;
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;
  ~ScopedRecord() { Release(&record_); }

  Record* get() { return &record_; }
  Record* operator->() { return &record_; }
  Record& operator*() { return record_; }

 private:
  Record record_{};
};
