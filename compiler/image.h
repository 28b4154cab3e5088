// The procedure image as the compiler's interface names it: the one type
// and file form of the image layer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/kxc.h"

namespace kx::compiler {

using image::ProcedureImage;

// File form of an image (image::write_kxc).
inline std::vector<uint8_t> kxc_file_bytes(const ProcedureImage& image) { return image::write_kxc(image); }
// Reads the file form; nullopt when the lengths promise more than there is.
inline std::optional<ProcedureImage> parse_kxc_file(const std::vector<uint8_t>& bytes) {
  image::KxcResult r = image::parse_kxc(bytes);
  if (r.status != image::KxcStatus::Ok) return std::nullopt;
  return std::move(r.image);
}

}  // namespace kx::compiler
