// The password of the encrypted archives a command reads: given on the
// command line, or asked at the console the first time an archive needs
// one. It and the keys made from it are wiped when the record goes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codec/aes_decoder.h"

inline constexpr size_t kMaxPasswordUnits = 1024;  // UTF-16 units

struct Password {
  bool known;                           // given or typed
  size_t size;                          // bytes of text
  uint8_t text[2 * kMaxPasswordUnits];  // UTF-16LE, as the key is made from it
  // The last key made, for the next stream of the same salt and rounds:
  // 7zz gives every folder and the header the same ones.
  bool has_key;
  AesProperties key_properties;  // its IV is not part of the key
  uint8_t key[kAes256KeySize];
};

// Takes the password given on the command line (UTF-8) and wipes it there.
[[nodiscard]] int password_give(Password* password, char* text);
// The key of a stream of archive (for messages) with these properties; asks
// for the password when none is known yet. password may be null: nothing to
// ask with.
[[nodiscard]] int password_key(Password* password, const char* archive,
                               const AesProperties* properties, uint8_t key[kAes256KeySize]);
void password_wipe(Password* password);
// The one message for data that decrypts to nonsense.
[[nodiscard]] int fail_wrong_password(const char* archive);
