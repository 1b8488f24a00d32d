// The encoder's input: the set's files read one after another, in entry
// order, each one's CRC filled in as its last byte goes by.
#pragma once

#include <stdint.h>

#include "codec/lzma_sdk.h"
#include "create/input_set.h"
#include "platform/owners.h"

struct InputStream {
  ISeqInStream reader{};  // first: the SDK passes its address back as the stream
  InputSet* set = nullptr;
  uint64_t next_entry = 0;     // the entry after the one being read
  ShellFile file;              // open while a file is being read
  const char* path = nullptr;  // the file being read; null between files
  uint64_t remaining = 0;      // bytes of it the walk saw and the read has not given yet
  uint32_t crc = 0;
};

// Ready to give the set's first file; the set outlives the stream.
void input_stream_begin(InputStream* stream, InputSet* set);
// Whether every file has been read to its end and found its walked size.
bool input_stream_done(const InputStream& stream);
