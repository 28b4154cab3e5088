// Small native foreground programs for the machine tests.
#pragma once

#include "pc/headless.h"

namespace pctest {

inline uint16_t int16(pc::Pc& p, uint8_t ah) {
  pc::Regs r;
  r.ah = ah;
  p.machine.interrupt(0x16, r);
  return r.ax;
}

inline void teletype(pc::Pc& p, uint8_t c) {
  pc::Regs r;
  r.ah = 0x0E;
  r.al = c;
  p.machine.interrupt(0x10, r);
}

inline void print(pc::Pc& p, std::string_view s) {
  for (char c : s) teletype(p, uint8_t(c));
}

// Reads keys with INT 16 AH 00 and echoes their characters with INT 10
// teletype; Enter gives CR LF.
inline void echo_program(pc::Pc& p) {
  for (;;) {
    uint16_t w = int16(p, 0x00);
    uint8_t c = uint8_t(w);
    if (c == '\r') {
      teletype(p, '\r');
      teletype(p, '\n');
    } else if (c) {
      teletype(p, c);
    }
  }
}

// Blocks in INT 16 AH 00 forever, recording the key words.
struct KeyRecorder {
  std::vector<uint16_t> words;
  void operator()(pc::Pc& p) {
    for (;;) words.push_back(int16(p, 0x00));
  }
};

}  // namespace pctest
