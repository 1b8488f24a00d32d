// What Deflate's and Deflate64's symbols stand for: length and distance
// bases and their extra bits.
#pragma once

#include <stdint.h>

inline constexpr uint32_t kDeflateWindow = 0x8000;
inline constexpr uint32_t kDeflate64Window = 0x10000;
inline constexpr uint16_t kDeflateEndOfBlock = 256;
inline constexpr uint16_t kDeflateFirstLength = 257;
inline constexpr uint32_t kDeflateLengthCodes = 29;
inline constexpr uint32_t kDeflateDistanceCodes = 30;
// Two more codes than Deflate, whose streams are refused when they use them.
inline constexpr uint32_t kDeflate64DistanceCodes = 32;
inline constexpr uint32_t kDeflateMaxLength = 258;

// Indexed by symbol - 257. Symbol 269 is index 12: base 19 with 2 extra bits, so lengths 19 to 22,
// and the next base is 23.
inline constexpr uint16_t kDeflateLengthBase[kDeflateLengthCodes] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kDeflateLengthExtra[kDeflateLengthCodes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Deflate64's last length code instead.
inline constexpr uint16_t kDeflate64LastLengthBase = 3;
// With base 3 the lengths run from 3 to 3 + 65535 = 65538.
inline constexpr uint8_t kDeflate64LastLengthExtra = 16;
// Code 29 reaches 24577 + 8191 = 32768, the whole Deflate window; code 31 reaches 49153 + 16383 =
// 65536, the whole Deflate64 window.
inline constexpr uint16_t kDeflateDistanceBase[kDeflate64DistanceCodes] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr uint8_t kDeflateDistanceExtra[kDeflate64DistanceCodes] = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
