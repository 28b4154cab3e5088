#include "host/host_paths.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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
