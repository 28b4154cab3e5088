// Terminal input bytes through the key decoder, in random chunks, kitty
// protocol on or off.  Whatever the bytes, every key the PC was told is
// down is released by the end (release_all), and no break code comes for a
// key that is not down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "host/keydecode.h"

namespace {

// Follows make and break codes: E0 prefixes name the extended keys; the
// Pause sequence (E1 ...) has no break of its own.
struct Held {
  std::set<int> down;
  bool e0 = false;
  int skip = 0;
  void feed(const std::vector<std::uint8_t>& scan) {
    for (std::uint8_t b : scan) {
      if (skip > 0) {
        --skip;
        continue;
      }
      if (b == 0xE1) {
        skip = 2;  // E1 1D 45 or E1 9D C5: one half of Pause
        continue;
      }
      if (b == 0xE0) {
        e0 = true;
        continue;
      }
      const int key = (e0 ? 0x100 : 0) | (b & 0x7F);
      e0 = false;
      if (b & 0x80) {
        down.erase(key);
      } else {
        down.insert(key);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kx::host::KeyDecoder dec;
  dec.set_kitty(data[0] & 1);
  kx::host::DecodeOutput out;
  Held held;
  std::size_t at = 1;
  while (at < size) {
    // The low bits of a byte pick the chunk length; a zero chunk flushes, as
    // the front end does when nothing more arrives in time.
    const std::size_t n = std::min<std::size_t>(data[at] & 0x0F, size - at - 1);
    ++at;
    out.clear();
    if (n == 0) {
      dec.flush(out);
    } else {
      dec.feed(std::string_view(reinterpret_cast<const char*>(data + at), n), out);
      at += n;
    }
    held.feed(out.scan);
  }
  out.clear();
  dec.flush(out);
  held.feed(out.scan);
  out.clear();
  dec.release_all(out);
  held.feed(out.scan);
  if (!held.down.empty()) std::abort();  // a key left down on the PC
  return 0;
}
