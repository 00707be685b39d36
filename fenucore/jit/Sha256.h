#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace FENU_Jit {

// SHA-256 over bytes fed in any number of pieces. Our own, so that a process
// does not load and relocate a whole crypto library to name its modules.
class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  Sha256() noexcept;
  void update(std::string_view bytes) noexcept;
  // The digest of everything fed; the object is spent afterwards.
  Digest finish() noexcept;

 private:
  void compress(const unsigned char* block) noexcept;

  uint32_t state_[8];
  unsigned char block_[64];
  std::size_t filled_ = 0;  // bytes waiting in block_
  uint64_t length_ = 0;     // bytes fed in all
};

}  // namespace FENU_Jit
