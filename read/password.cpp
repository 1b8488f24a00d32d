/*
 * Keeps one password and the last AES key derived from it in the caller's Password record.
 * password_give fills the record from the command line; failing that, password_key asks at the
 * console on first use. Both ways end in keep_units, which stores the bytes that the key
 * derivation takes.
 */
#include "read/password.h"

#include "base/text.h"
#include "base/wipe.h"
#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// Nothing to ask with: no terminal, or a caller without a console.
int fail_no_password(const char* archive) {
  return fail_format("no terminal to ask for the password of %s: give it with -p{password}",
                     archive);
}

int fail_too_long() {
  return fail_format("password longer than %u characters",
                     static_cast<unsigned>(kMaxPasswordUnits));
}

int fail_not_utf8() { return fail("the password is not valid UTF-8"); }

// Writes the low byte first whatever the machine's byte order: unit 0x20AC is stored as AC 20.
// text has room for kMaxPasswordUnits units, so count must not exceed that.
void keep_units(Password* password, const uint16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    password->text[2 * i] = static_cast<uint8_t>(units[i]);
    password->text[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  password->size = 2 * count;
  password->known = true;
}

int keep_text(Password* password, const char* text, size_t length) {
  // A first pass without an output buffer only measures, so a password that is too long is refused
  // before the fixed-size buffer is written.
  const Converted measured = utf8_to_utf16(text, length, nullptr, TextMode::strict);
  if (measured.fault != TextFault::none) return fail_not_utf8();
  if (measured.length > kMaxPasswordUnits) return fail_too_long();
  uint16_t units[kMaxPasswordUnits + 1];
  (void)utf8_to_utf16(text, length, units, TextMode::strict);
  keep_units(password, units, measured.length);
  wipe(units, sizeof(units));
  return 0;
}

int ask(Password* password, const char* archive) {
  static const char kPrompt[] = "Enter password:";
  CHAR16 prompt[sizeof(kPrompt)];
  (void)utf8_to_utf16(kPrompt, sizeof(kPrompt) - 1, prompt, TextMode::strict);
  CHAR16 units[kMaxPasswordUnits];
  UINTN count = 0;
  const EFI_STATUS status = TarnelReadPassword(prompt, units, kMaxPasswordUnits, &count);
  if (status == EFI_SUCCESS) keep_units(password, units, count);
  // Wiped before the status is looked at, so the failing cases clear the buffer too.
  wipe(units, sizeof(units));
  switch (status) {
    case EFI_SUCCESS:
      return 0;
    case EFI_NOT_FOUND:
      return fail_no_password(archive);
    case EFI_BUFFER_TOO_SMALL:
      return fail_too_long();
    case EFI_INVALID_PARAMETER:
      return fail_not_utf8();
    case EFI_OUT_OF_RESOURCES:
      return fail("out of memory for the password");
    default:
      return fail_format("no password was typed for %s", archive);
  }
}

bool same_key_properties(const AesProperties* a, const AesProperties* b) {
  // The sizes must agree before the salts are compared, and only the bytes in use count.
  return a->cycles_power == b->cycles_power && a->salt_size == b->salt_size &&
         memcmp(a->salt, b->salt, a->salt_size) == 0;
}

}  // namespace

int password_give(Password* password, char* text) {
  // Drops any key made from an earlier password as well; otherwise password_key could go on
  // returning that key.
  password_wipe(password);
  const size_t length = strlen(text);
  const int status = keep_text(password, text, length);
  // Runs whatever keep_text returned, so a refused password is cleared from the argument too.
  wipe(text, length);
  return status;
}

int password_key(Password* password, const char* archive, const AesProperties* properties,
                 uint8_t key[kAes256KeySize]) {
  if (password == nullptr) return fail_no_password(archive);
  if (!password->known && ask(password, archive) != 0) return 1;
  if (!password->has_key || !same_key_properties(&password->key_properties, properties)) {
    // Cleared before deriving: if that fails, the next call must not take key for a match of
    // key_properties.
    password->has_key = false;
    if (aes_derive_key(properties, password->text, password->size, password->key) != 0) return 1;
    password->key_properties = *properties;
    password->has_key = true;
  }
  memcpy(key, password->key, kAes256KeySize);
  return 0;
}

void password_wipe(Password* password) { wipe(password, sizeof(*password)); }

int fail_wrong_password(const char* archive) {
  return fail_format("wrong password or damaged archive: %s", archive);
}
