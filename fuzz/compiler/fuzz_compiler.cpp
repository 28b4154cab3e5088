// Any bytes as program text (and as a KXL source file) must compile without
// crashing, hanging or touching memory outside the compiler's buffers; the
// image must stay within its limits and read back through the disassembler.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler/compiler.h"
#include "compiler/disassemble.h"
#include "compiler/keynames.h"
#include "compiler/source_file.h"

namespace {

class NullOutput : public kx::compiler::CompilerOutput {
 public:
  void write(std::string_view) override {}
  void new_line() override {}
  int page_rows() const override { return 25; }
  int continue_answer() override { return 'y'; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  kx::compiler::CompileSettings settings;
  settings.listing.list = data[0] & 1;
  settings.listing.print = data[0] & 2;
  settings.listing.debug = data[0] & 4;

  const std::string text = (data[0] & 8) ? kx::compiler::load_kxl_source(bytes).text : std::string(bytes);
  NullOutput out;
  auto r = kx::compiler::compile_procedure(text, settings, out);
  const auto& img = r.image;
  if (img.code.empty() || img.code[0] != 0) std::abort();
  if (img.code.size() + img.strings.size() > 12499) std::abort();
  kx::compiler::disassemble(img.code, img.strings);

  // The recorder's writers on the same bytes.
  kx::compiler::ScanByteWriter w;
  std::string t;
  for (size_t i = 0; i < bytes.size() && i < 256; ++i) {
    w.write(static_cast<uint8_t>(bytes[i]), t);
    t += kx::compiler::write_typed_key(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(i));
  }
  return 0;
}
