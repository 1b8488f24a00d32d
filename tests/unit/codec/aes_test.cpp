// SHA-256 and AES-256 against the published vectors of FIPS 180-4 and
// FIPS 197; 7z's key derivation and CBC decryption against 7zz's own
// encrypted archives.
#include <gtest/gtest.h>

#include <string>

#include "codec/aes_decoder.h"
#include "codec/sha256.h"
#include "unit/support/step_driver.h"
#include "unit/support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::from_hex;
using test_support::to_hex;

// Hashes the text repeat times over as one message, fed in pieces of at most piece bytes. The
// default piece is larger than the texts that rely on it, so they go in with one update. An empty
// text makes no update at all, which tests init followed directly by final.
std::string sha256_hex(const std::string& text, size_t repeat = 1, size_t piece = 1 << 20) {
  Sha256 hash;
  sha256_init(&hash);
  for (size_t r = 0; r < repeat; ++r) {
    // Cutting starts afresh with each repeat: 1000 bytes in pieces of 333 go in as 333, 333, 333
    // and 1, so updates end at changing places within the 64-byte blocks.
    for (size_t at = 0; at < text.size(); at += piece) {
      sha256_update(&hash, text.data() + at, std::min(piece, text.size() - at));
    }
  }
  uint8_t digest[kSha256Size];
  sha256_final(&hash, digest);
  return to_hex(digest, sizeof(digest));
}

// Runs the published digest through to_hex, so that its spacing matches that of the computed one.
std::string compact(const char* hex) { return to_hex(from_hex(hex)); }

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(sha256_hex("abc"),
            compact("ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad"));
  EXPECT_EQ(sha256_hex(""),
            compact("e3b0c442 98fc1c14 9afbf4c8 996fb924 27ae41e4 649b934c a495991b 7852b855"));
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string expected =
      compact("248d6a61 d20638b8 e5c02693 0c3e6039 a33ce459 64ff2167 f6ecedd4 19db06c1");
  // 56 bytes leave no room in one 64-byte block for the padding byte and the 8-byte length, so
  // final has to add a second block. The digest must not depend on the piece size.
  for (size_t piece : {1u, 7u, 56u}) EXPECT_EQ(sha256_hex(two_blocks, 1, piece), expected);
  EXPECT_EQ(sha256_hex(std::string(1000, 'a'), 1000, 333),
            compact("cdc76e5c 9914fb92 81a1c7e2 84d73e67 f1809a48 a497200e 046d39cc c7112cd0"));
}

TEST(Aes256, PublishedVector) {
  const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = from_hex("00112233445566778899aabbccddeeff");
  const Bytes cipher = from_hex("8ea2b7ca516745bfeafc49904b496089");
  Aes256 aes;
  aes256_set_key(&aes, key.data());
  uint8_t out[16];
  aes256_encrypt_block(&aes, plain.data(), out);
  EXPECT_EQ(to_hex(out, 16), to_hex(cipher));
  // The same key setup serves both directions.
  aes256_decrypt_block(&aes, cipher.data(), out);
  EXPECT_EQ(to_hex(out, 16), to_hex(plain));
}

// The UTF-16LE form of an ASCII password.
Bytes utf16le(const std::string& text) {
  Bytes out;
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    // The zero high byte is right for ASCII only; a longer UTF-8 sequence would become one unit
    // per byte.
    out.push_back(0);
  }
  return out;
}

TEST(AesDecoder, PropertiesAreParsedAndBadOnesRefused) {
  AesProperties parsed;
  // 2^19 rounds, 16 bytes of IV, no salt: as 7zz writes them.
  Bytes props = from_hex("53 0f");
  // 0x53 is 0x40, an IV follows, plus 19 for the rounds. The low half of 0x0f means 15 + 1 IV
  // bytes, so these 16 complete the properties.
  for (int i = 0; i < 16; ++i) props.push_back(static_cast<uint8_t>(i + 1));
  ASSERT_EQ(aes_parse_properties(props.data(), props.size(), &parsed), 0);
  EXPECT_EQ(parsed.cycles_power, 19u);
  EXPECT_EQ(parsed.salt_size, 0u);
  EXPECT_EQ(parsed.iv[15], 16);
  // 0xd3 announces salt and IV, and 0x11 gives each a size of 1 + 1. So aa bb is the salt and cc
  // 01 the IV.
  const Bytes salt_and_short_iv = from_hex("d3 11 aa bb cc 01");  // salt 2, IV 2
  ASSERT_EQ(aes_parse_properties(salt_and_short_iv.data(), salt_and_short_iv.size(), &parsed), 0);
  EXPECT_EQ(parsed.salt_size, 2u);
  // A short IV is filled up with zeros. As parsed is reused, the third byte also shows that the
  // earlier IV, which had 3 there, is gone.
  EXPECT_EQ(to_hex(parsed.iv, 3), "cc 01 00");
  // In order: nothing, no size byte, one of 16 IV bytes, none of the salt and IV, and a second
  // byte where neither was announced.
  for (const char* bad : {"", "53", "53 0f 01", "c0 ff", "13 00"}) {
    const Bytes b = from_hex(bad);
    EXPECT_NE(aes_parse_properties(b.data(), b.size(), &parsed), 0) << bad;
    EXPECT_EQ(test_support::last_message(), "invalid AES-256 coder properties") << bad;
  }
  parsed = AesProperties{};
  // Set by hand, as the limit tested here is the one in aes_derive_key.
  parsed.cycles_power = 30;
  uint8_t key[kAes256KeySize];
  EXPECT_NE(aes_derive_key(&parsed, nullptr, 0, key), 0);
  EXPECT_EQ(test_support::last_message(),
            "AES-256 key derivation with 2^30 rounds (at most 2^24)");
}

// The coder properties of the AES coder in a plain (unencoded) header.
Bytes aes_properties_in(const Bytes& archive) {
  const Bytes id = from_hex("24 06 f1 07 01");
  auto at = std::search(archive.begin(), archive.end(), id.begin(), id.end());
  if (at == archive.end()) return {};
  // The byte after the coder's id is the size of its properties, which follow directly.
  const size_t size = at[id.size()];
  return Bytes(at + id.size() + 1, at + id.size() + 1 + size);
}

TEST(AesDecoder, DecryptsWhat7zzEncrypted) {
  const Bytes content = test_support::text_bytes(5000, 12);
  // Its ASCII part: utf16le widens bytes.
  const std::string secret = test_support::throwaway_password().substr(0, 13);
  // Stored without compression, so decrypting alone gives the content back. The header stays
  // unencoded so that the coder's id can be found in it.
  const Bytes archive = test_support::seven_zip_archive_of({{"file.txt", content}},
                                                           "-mx0 -mhc=off '-p" + secret + "'");
  const Bytes props = aes_properties_in(archive);
  ASSERT_FALSE(props.empty());
  AesProperties parsed;
  ASSERT_EQ(aes_parse_properties(props.data(), props.size(), &parsed), 0);
  const Bytes password = utf16le(secret);
  // CBC works on whole blocks: 5000 bytes are stored as 5008. The packed data starts at byte 32,
  // behind the archive's signature header.
  const size_t packed = (content.size() + 15) / 16 * 16;
  const Bytes encrypted(archive.begin() + 32, archive.begin() + 32 + packed);
  for (uint32_t seed : {0u, 6u}) {
    uint8_t key[kAes256KeySize];
    // Derived anew for each seed, because aes_decoder_init wipes the key it is given.
    ASSERT_EQ(aes_derive_key(&parsed, password.data(), password.size(), key), 0);
    AesDecoder decoder;
    aes_decoder_init(&decoder, key, parsed.iv);
    EXPECT_EQ(to_hex(key, sizeof(key)), to_hex(Bytes(sizeof(key))));  // wiped
    size_t out = 0;
    const test_support::StepOutcome outcome = test_support::drive_steps(
        [&](DecodeStep* s) {
          const int status = aes_decode_step(&decoder, s);
          out += s->out_used;
          return status;
        },
        [&] { return out == packed; }, encrypted, seed);
    aes_decoder_free(&decoder);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    // Leaves out the 8 padding bytes at the end. The check of outcome.ok above comes first, as
    // this needs at least 5000 bytes of output.
    EXPECT_TRUE(Bytes(outcome.data.begin(), outcome.data.begin() + content.size()) == content);
  }
}

TEST(AesDecoder, DataEndingInsideABlockIsRefused) {
  uint8_t key[kAes256KeySize] = {};
  const uint8_t iv[kAesBlockSize] = {};
  AesDecoder decoder;
  aes_decoder_init(&decoder, key, iv);
  // 20 bytes are one block and 4 bytes over. The finish condition never holds, so the run can end
  // only with the decoder's refusal.
  const test_support::StepOutcome outcome = test_support::drive_steps(
      [&](DecodeStep* s) { return aes_decode_step(&decoder, s); }, [] { return false; },
      Bytes(20), 0);
  aes_decoder_free(&decoder);
  EXPECT_EQ(outcome.message, "AES-256 data that is not a whole number of blocks");
}

}  // namespace
