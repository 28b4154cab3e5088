// The signature block every module of one installation carries: 51
// printable characters and a zero byte.  A module that owns a vector stores
// it in the 52 bytes just before that vector's entry; the others recognise
// it there.  Change it only for all modules at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::common {

inline constexpr size_t kSignatureSize = 52;
inline constexpr char kSignatureText[kSignatureSize] = "kx resident module signature: one text, all modules";
static_assert(kSignatureText[kSignatureSize - 2] != 0 && kSignatureText[kSignatureSize - 1] == 0);

}  // namespace kx::common
