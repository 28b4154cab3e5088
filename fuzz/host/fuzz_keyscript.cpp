// Key scripts as `--keys` reads them.  Parsing any bytes ends in actions or
// one error line; an error line holds no control characters (it goes to the
// user's terminal) and a script that parses has only the actions it names,
// with finite, non-negative times.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<kx::KeyAction> actions;
  std::string error;
  if (!kx::parse_key_script(script, actions, error)) {
    if (error.empty()) std::abort();  // a refusal says why
    for (unsigned char c : error)
      if (c < 0x20 || c == 0x7F) std::abort();  // raw control bytes would reach the terminal
    return 0;
  }
  for (const auto& a : actions)
    if (!std::isfinite(a.seconds) || a.seconds < 0) std::abort();
  return 0;
}
