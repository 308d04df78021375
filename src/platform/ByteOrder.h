// Explicit little- and big-endian access to byte buffers. File layouts are read
// and written through these, never by casting a struct over the bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace orisonary {

// Host-order access to a value at any alignment: record buffers that live
// only in this process's memory, never a file layout.
template <typename T>
T LoadNative(const void* p) {
  // Copying through memcpy reads T from an unaligned address without breaking aliasing rules;
  // StoreNative does the same in the other direction.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void StoreNative(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t GetLE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t GetLE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // Each byte is widened to uint32_t before shifting: shifted as an int, a top byte of 0x80 or
  // more would overflow into the sign bit. Bytes 01 02 03 04 give 0x04030201.
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline uint64_t GetLE64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // The first four bytes form the low half.
  return uint64_t{GetLE32(b)} | (uint64_t{GetLE32(b + 4)} << 32);
}
inline uint16_t GetBE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t GetBE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // Bytes 01 02 03 04 give 0x01020304, the reverse of GetLE32.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
inline uint64_t GetBE64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint64_t{GetBE32(b)} << 32) | uint64_t{GetBE32(b + 4)};
}
// Rebuilds the IEEE bit pattern from little-endian bytes, so the stored form does not depend on
// host byte order; PutLEDouble is the inverse.
inline double GetLEDouble(const void* p) {
  uint64_t bits = GetLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void PutLE16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  // The low byte goes first: 0x04030201 writes 01 02 03 04.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(void* p, uint64_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBE16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBE64(void* p, uint64_t v) {
  // The high half goes into the first four bytes.
  PutBE32(p, static_cast<uint32_t>(v >> 32));
  PutBE32(static_cast<uint8_t*>(p) + 4, static_cast<uint32_t>(v));
}
inline void PutLEDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLE64(p, bits);
}

}  // namespace orisonary
