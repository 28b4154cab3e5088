// The scratch folders of the targets that let the PC write to a host drive:
// a base folder in the temporary directory holding the drive folder and,
// beside it, a folder DOS must never reach.  outside_state() is everything
// below the base except the drive (paths, kinds, sizes, contents), so a
// target compares it before and after an input.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace kx::fuzz {

struct Sandbox {
  std::filesystem::path base, drive, outside;

  explicit Sandbox(std::string_view name) {
    namespace fs = std::filesystem;
    base = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    drive = base / "c";
    outside = base / "outside";
    fs::remove_all(base);
    fs::create_directories(outside);
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::map<std::string, std::string> outside_state() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> st;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (p == drive) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat s {};
      ::lstat(p.c_str(), &s);
      std::string v = std::to_string(s.st_mode) + ":" + std::to_string(s.st_size) + ":";
      if (S_ISREG(s.st_mode)) {
        std::ifstream f(p, std::ios::binary);
        v.append(std::istreambuf_iterator<char>(f), {});
      }
      st[p.string()] = v;
    }
    return st;
  }
};

}  // namespace kx::fuzz
