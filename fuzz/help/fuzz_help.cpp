// Any bytes as a help file must load without touching memory outside the
// 40,000-byte buffer, and every topic it defines must show, and the
// interactive help run over it, without writing outside the text page.
//
// Input: two bytes of start topic, 32 bytes of key words for the viewer,
// then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/library.h"
#include "help/help_file.h"
#include "help/viewer.h"
#include "pc/machine.h"

namespace {

constexpr size_t kHeader = 2 + 32;
constexpr pc::FarPtr kArea{0x2000, 0};
constexpr uint32_t kPage = 0xB8000, kPageBytes = 4000, kGuard = 0x8000;
constexpr uint8_t kSentinel = 0x5A;

struct Board {
  pc::Machine m;
  std::unique_ptr<kx::common::Library> lib;
  Board() {
    // A colour adapter without snow: plain writes into B800.
    m.set_vector(0x10, m.add_firmware_native([](pc::Machine&, pc::Regs& r) {
      if (r.ah == 0x0F) r.ax = 0x5003, r.bh = 0;
    }));
    lib = std::make_unique<kx::common::Library>(m, kx::common::LibraryConfig{kArea, 0});
    lib->screen.no_snow = 1;
    kx::common::video_detect(*lib);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int first = int16_t(data[0] | (data[1] << 8));
  std::vector<uint16_t> keys;
  for (size_t i = 2; i < kHeader; i += 2) keys.push_back(uint16_t(data[i] | (data[i + 1] << 8)));
  const size_t n = std::min(size - kHeader, kx::help::kMaxFileBytes);

  // Exactly the buffer's size on the heap, so that a byte past it is seen.
  std::vector<uint8_t> buf(kx::help::kBufferSize, 0);
  auto load = [&](kx::help::HelpTables& t, kx::help::HelpLayout& l) {
    std::fill(buf.begin(), buf.end(), 0);
    std::copy_n(data + kHeader, n, buf.begin());
    return kx::help::help_build(t, l, buf.data(), n);
  };
  kx::help::HelpTables tables;
  kx::help::HelpLayout layout;
  const int count = load(tables, layout);
  if (count < 0 || count > kx::help::kMaxTopics) std::abort();
  if (buf[kx::help::kMaxFileBytes] != 0) std::abort();
  for (const auto& t : tables.topics) {
    if (!t.defined) continue;
    if (t.title >= n + 1 || t.keyword >= n + 1 || t.text > n) std::abort();
  }

  static Board board;
  pc::Memory& mem = board.m.mem;
  for (uint32_t a = kPage + kPageBytes; a < kPage + kGuard; ++a) mem.write8(a, kSentinel);
  const kx::help::HelpView view{tables, layout, buf.data()};
  for (int k = 0; k < kx::help::kMaxTopics; ++k) kx::help::help_show_topic(*board.lib, view, k);
  size_t next = 0;
  kx::help::InteractiveHooks hooks;
  hooks.read_key = [&]() -> uint16_t { return next < keys.size() ? keys[next++] : 0x011B; };
  hooks.reload = [&] { load(tables, layout); };
  kx::help::help_interactive(*board.lib, view, first, hooks);
  for (uint32_t a = kPage + kPageBytes; a < kPage + kGuard; ++a)
    if (mem.read8(a) != kSentinel) std::abort();
  return 0;
}
