#pragma once
// SHA-256 (FIPS 180-4), fed in pieces, for the digests a kept theme records of
// its files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();
  // Finish, as 64 lowercase hexadecimal digits.
  std::string FinishHex();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes given
};

// The digest of the bytes, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tarnwick
