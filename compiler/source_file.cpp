#include "compiler/source_file.h"

#include <algorithm>
#include <cstdint>

namespace kx::compiler {
namespace {
int hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

class ViewBytes final : public SourceBytes {
 public:
  explicit ViewBytes(std::string_view b) : b_(b) {}
  int next() override { return i_ < b_.size() ? static_cast<uint8_t>(b_[i_++]) : -1; }
  int peek() override { return i_ < b_.size() ? static_cast<uint8_t>(b_[i_]) : -1; }

 private:
  std::string_view b_;
  size_t i_ = 0;
};
}  // namespace

LoadedSource load_kxl_source(SourceBytes& in, size_t room) {
  LoadedSource r;
  std::string& t = r.text;
  // The end of the file is delivered as a Ctrl-Z.
  auto next = [&]() -> uint8_t {
    int c = in.next();
    return c < 0 ? 0x1A : static_cast<uint8_t>(c);
  };
  bool ended = false;
  auto store = [&](uint8_t c) {
    t.push_back(static_cast<char>(c));
    if (room) --room;
  };
  while (!ended && room > 0) {
    uint8_t c = next();
    if (c == '\n') {
      store('\r');
      store('\n');
    } else if (c == '\r') {
      continue;
    } else if (c == '{') {
      uint8_t d = next();
      if (d == 'K' || d == 'k') {
        uint8_t h = next(), l = next();
        store(0xFF);
        store(static_cast<uint8_t>(hex(h) * 16 + hex(l)));
        if (in.peek() == '}') in.next();
      } else {
        store('{');
        store(d);
        if (d == 0x1A) ended = true;
      }
    } else if (c == 0xFF) {
      store(c);
      store(next());
    } else {
      store(c);
      if (c == 0x1A) ended = true;
    }
  }
  r.complete = ended;
  // The text runs to the first zero byte or Ctrl-Z; a colour mark is never cut.
  size_t n = 0;
  while (n < t.size()) {
    uint8_t c = static_cast<uint8_t>(t[n]);
    if (c == 0 || c == 0x1A) break;
    n += (c == 0xFF) ? 2 : 1;
  }
  t.resize(std::min(n, t.size()));
  return r;
}

LoadedSource load_kxl_source(std::string_view bytes, size_t room) {
  ViewBytes in(bytes);
  return load_kxl_source(in, room);
}

}  // namespace kx::compiler
