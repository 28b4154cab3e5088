#include "host/host_paths.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "pc/cp437.h"
#include "pc/host_file.h"

namespace kx::host {

namespace fs = std::filesystem;

bool prepare_drive(const std::string& cmd, const std::string& path, std::ostream& err) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return true;
    err << fmt::format("{}: --drive {} is not a folder (drive C: is a host folder)\n", cmd, path);
    return false;
  }
  if (!fs::create_directories(path, ec) && ec) {
    err << fmt::format("{}: --drive {}: cannot create the folder: {}\n", cmd, path, ec.message());
    return false;
  }
  return true;
}

std::string kxl_text_from_host(std::string bytes) {
  bool beyond_ascii = false;
  for (unsigned char c : bytes) beyond_ascii = beyond_ascii || c >= 0x80;
  if (!beyond_ascii) return bytes;
  std::u32string text = pc::utf8_decode(bytes);
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);  // the mark some editors put first
  std::string out;
  for (char32_t u : text) {
    if (u < 0x80) {
      out.push_back(char(u));
      continue;
    }
    const auto c = u == 0xFFFD ? std::nullopt : pc::unicode_to_cp437(u);  // U+FFFD: not UTF-8 here
    if (!c || *c < 0x80) return bytes;
    out.push_back(char(*c));
  }
  return out;
}

bool check_floppy(const std::string& cmd, const std::string& path, std::ostream& err) {
  if (path.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  err << fmt::format("{}: --floppy {} is not a folder (drive A: shows an existing host folder)\n", cmd, path);
  return false;
}

bool read_key_script_file(const std::string& cmd, const std::string& path, std::string& text, std::ostream& err) {
  std::string why;
  if (!pc::read_host_file(path, text, why)) {
    err << fmt::format("{}: cannot read the key script {}: {}\n", cmd, pc::quote_controls(path), why);
    err << fmt::format("{}: --keys takes the name of a key-script file (see \"Key scripts\" in README.md)\n", cmd);
    return false;
  }
  return true;
}

}  // namespace kx::host
