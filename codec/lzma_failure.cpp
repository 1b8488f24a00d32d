/*
 * Puts the SDK's codes into words and records the dictionary memory failure, so that decoders word
 * their messages alike.
 */
#include "codec/lzma_failure.h"

#include "ground/last_error.h"
#include "ground/size_text.h"

const char* lzma_failure_words(SRes result, ELzmaStatus status) {
  switch (result) {
    // The SDK saw no error, yet the caller failed the stream, so the state tells why: with
    // LZMA_STATUS_FINISHED_WITH_MARK it is an early end marker.
    case SZ_OK:
      break;
    case SZ_ERROR_MEM:
      return "out of memory";
    case SZ_ERROR_DATA:
      return "data error";
    case SZ_ERROR_INPUT_EOF:
      return "unexpected end of the packed data";
    case SZ_ERROR_UNSUPPORTED:
      return "unsupported properties";
    default:
      return "decoder error";
  }
  switch (status) {
    case LZMA_STATUS_NEEDS_MORE_INPUT:
      return "unexpected end of the packed data";
    case LZMA_STATUS_FINISHED_WITH_MARK:
      return "end marker before the end of the data";
    case LZMA_STATUS_NOT_FINISHED:
      return "the data does not end where its size says";
    case LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK:
      return "packed data past the end of the data";
    default:
      return "data error";
  }
}

// ring_size is the size asked for, which can be less than the dictionary size in the stream's
// properties.
int fail_dictionary_memory(uint64_t ring_size, const char* name) {
  return fail_format("not enough memory for the %s dictionary of %s", size_text(ring_size).text,
                     name != nullptr ? name : "the data");
}
