#include "compile_helpers.h"

#include <fmt/format.h>

namespace kx::compiler::testing {

Compiled compile(const std::string& source, ListingOptions listing) {
  Compiled c;
  CompileSettings s;
  s.listing = listing;
  c.result = compile_procedure(source, s, c.out);
  return c;
}

std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < bytes.size() && i < to; ++i) {
    if (!s.empty()) s += ' ';
    s += fmt::format("{:02x}", bytes[i]);
  }
  return s;
}

std::string body_hex(const Compiled& c) {
  const auto& code = c.result.image.code;
  return code.size() >= 5 ? hex(code, 1, code.size() - 4) : std::string("<short>");
}

std::string string_at(const Compiled& c, int offset) {
  const auto& s = c.result.image.strings;
  std::string r;
  for (size_t i = static_cast<size_t>(offset); i < s.size() && s[i]; ++i) r.push_back(static_cast<char>(s[i]));
  return r;
}

}  // namespace kx::compiler::testing
