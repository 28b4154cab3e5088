// The help file: a text divided into numbered topics by header lines, read
// whole into one buffer, compacted in place (brace escapes resolved) and cut
// into topics whose titles, keywords and texts stay in that buffer.
//
// The functions here work on a byte buffer the caller owns (the resident
// viewer's lives in its data segment, where the topic lookup hands out
// addresses into it); they never read or write outside it, whatever bytes
// the file holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/screen.h"

namespace kx::help {

inline constexpr size_t kBufferSize = 40000;
inline constexpr size_t kMaxFileBytes = kBufferSize - 1;  // the last byte always stays zero
inline constexpr int kMaxTopics = 70;
inline constexpr int kMaxLinks = 10;
inline constexpr size_t kWorkLineSize = 128;
inline constexpr size_t kFooterMax = 30;
inline constexpr size_t kFileNameMax = 13;
inline constexpr size_t kDotEvery = 4096;

inline constexpr char kDefaultFileName[] = "KXHELP.TXT";
inline constexpr char kDefaultFooter[] = "kx\xFD manual";
inline constexpr common::ScreenRect kDefaultLinkWindow{2, 79, 0, 22};

inline constexpr uint8_t kEndOfText = 0x1A;
inline constexpr uint8_t kHeaderMark = '!';

struct Topic {
  bool defined = false;
  // Offsets into the buffer of zero-terminated strings.
  uint16_t title = 0;
  uint16_t keyword = 0;
  uint16_t text = 0;
  common::ScreenRect window{};
  std::array<int16_t, 2> spare{};
  uint8_t text_attr = 0;   // 0: shown as 0x07
  uint8_t frame_attr = 0;  // 0: shown as 0x0F
  std::array<int16_t, kMaxLinks> links{};  // a 0 ends the list
};

// What the option lines set.  A reload keeps these: only the topic tables
// start afresh.
struct HelpLayout {
  common::ScreenRect link_window = kDefaultLinkWindow;
  char footer[kFooterMax + 1] = {};
  HelpLayout();
};

struct HelpTables {
  std::array<Topic, kMaxTopics> topics{};
  int count = 0;
  // The topic with number n, or null when n is out of range or undefined.
  const Topic* find(int n) const {
    if (n < 0 || n >= kMaxTopics || !topics[size_t(n)].defined) return nullptr;
    return &topics[size_t(n)];
  }
};

// Where loading prints (the banner's dots, the option lines' echoes).
using HelpPrint = std::function<void(std::string_view)>;

// Compacts the first `n` bytes of `buf` (n < buffer size) in place: the top
// bit of every byte dropped, brace escapes resolved, the text ended at a
// Ctrl-Z or a zero byte.  Everything after the result is zeroed up to `n`.
// `dot` is called once for every kDotEvery bytes read.  Returns the length.
size_t help_compact(uint8_t* buf, size_t n, const std::function<void()>& dot = {});

// Cuts a compacted text of `len` bytes (buf[len] is zero) into topics.  The
// header lines are overwritten with the terminators of the texts, titles
// and keywords.  Returns the number of topics defined.
int help_parse(HelpTables& tables, HelpLayout& layout, uint8_t* buf, size_t len, const HelpPrint& print = {});

// Compacts and parses `n` bytes read from a file.
int help_build(HelpTables& tables, HelpLayout& layout, uint8_t* buf, size_t n, const HelpPrint& print = {});

}  // namespace kx::help
