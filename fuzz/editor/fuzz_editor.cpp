// Random texts and random key sequences through edit_text; no sequence may
// corrupt the text (see editor_drive.h for what is checked).
#include <cstdio>
#include <cstdlib>

#include "fuzz/editor/editor_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kxfuzz::Outcome o = kxfuzz::drive_editor(data, size);
  if (!o.failure.empty()) {
    std::fprintf(stderr, "editor invariant broken: %s\n", o.failure.c_str());
    std::abort();
  }
  return 0;
}
