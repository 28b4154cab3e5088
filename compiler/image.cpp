#include "compiler/image.h"

namespace kx::compiler {

std::vector<uint8_t> kxc_file_bytes(const ProcedureImage& image) {
  std::vector<uint8_t> out;
  out.reserve(4 + image.code.size() + image.strings.size());
  auto word = [&](size_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  word(image.code.size());
  word(image.strings.size());
  out.insert(out.end(), image.code.begin(), image.code.end());
  out.insert(out.end(), image.strings.begin(), image.strings.end());
  return out;
}

std::optional<ProcedureImage> parse_kxc_file(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  size_t lc = bytes[0] | (bytes[1] << 8);
  size_t ls = bytes[2] | (bytes[3] << 8);
  if (bytes.size() < 4 + lc + ls) return std::nullopt;
  ProcedureImage image;
  image.code.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(lc));
  image.strings.assign(bytes.begin() + 4 + static_cast<long>(lc), bytes.begin() + 4 + static_cast<long>(lc + ls));
  return image;
}

}  // namespace kx::compiler
