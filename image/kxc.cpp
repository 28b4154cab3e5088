#include "image/kxc.h"

#include <algorithm>

namespace kx::image {

KxcResult parse_kxc(std::span<const std::uint8_t> file) {
  KxcResult r;
  // Each read must deliver all it asked for, as a DOS read would be checked.
  if (file.size() < kKxcHeaderSize) return r;
  std::uint8_t head[kKxcHeaderSize];
  std::copy_n(file.begin(), kKxcHeaderSize, head);
  const KxcHeader h = kxc_header(head);
  r.code_length = h.code_length;
  r.string_length = h.string_length;
  const std::size_t code_end = kKxcHeaderSize + std::size_t(r.code_length);
  if (file.size() < code_end) return r;
  const std::size_t strings_end = code_end + r.string_length;
  if (file.size() < strings_end) return r;
  r.image.code.assign(file.begin() + std::ptrdiff_t(kKxcHeaderSize), file.begin() + std::ptrdiff_t(code_end));
  r.image.strings.assign(file.begin() + std::ptrdiff_t(code_end), file.begin() + std::ptrdiff_t(strings_end));
  r.status = KxcStatus::Ok;
  return r;
}

std::vector<std::uint8_t> write_kxc(const ProcedureImage& image) {
  const auto lc = std::uint16_t(std::min(image.code.size(), kMaxAreaSize));
  const auto ls = std::uint16_t(std::min(image.strings.size(), kMaxAreaSize));
  std::vector<std::uint8_t> out;
  out.reserve(kKxcHeaderSize + std::size_t(lc) + ls);
  out.push_back(std::uint8_t(lc));
  out.push_back(std::uint8_t(lc >> 8));
  out.push_back(std::uint8_t(ls));
  out.push_back(std::uint8_t(ls >> 8));
  out.insert(out.end(), image.code.begin(), image.code.begin() + lc);
  out.insert(out.end(), image.strings.begin(), image.strings.begin() + ls);
  return out;
}

}  // namespace kx::image
