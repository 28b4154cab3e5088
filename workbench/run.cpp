#include "workbench/run.h"

#include <string>

#include "common/procedure_dialogue.h"
#include "common/screen.h"
#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr ConsoleWindow kCompileWindow{{23, 79, 0, 0}, 0, 0};

// The compiler's output on the console window the Run screen prepared.
class ConsoleOutput final : public compiler::CompilerOutput {
 public:
  explicit ConsoleOutput(Workbench& wb) : wb_(wb) {}
  void write(std::string_view text) override {
    const std::string s(text);
    console_printf(wb_.lib, "%s", s.c_str());
  }
  void new_line() override { console_printf(wb_.lib, "\r\n"); }
  int page_rows() const override { return console_window(wb_.lib).rect.rows_m1 + 1; }
  bool pause_prompt() override { return pause_prompt_quit(wb_.lib); }
  bool key_waiting() override { return key_read(wb_.lib, 1) != 0; }
  int continue_answer() override {
    const int c = console_getch(wb_.lib);
    return c == 0 ? console_getch(wb_.lib) : c;
  }
  // The listing's printer copy, as the console's printer echo behaves: the
  // first time-out stops it for the rest of the compilation, with one beep.
  void printer_write(std::string_view text) override {
    for (char c : text) print(uint8_t(c));
  }
  void printer_new_line() override {
    print('\r');
    print('\n');
  }
  void printer_form_feed() override { print('\f'); }

 private:
  void print(uint8_t c) {
    if (printer_off_) return;
    if (!detail::printer_put(wb_.lib, c)) {
      printer_off_ = true;
      console_putc(wb_.lib, 0x07);
    }
  }

  Workbench& wb_;
  bool printer_off_ = false;
};

// The runtime's stop state + 1, 0 when the runtime is not resident; every
// call is a stop request too.
int runtime_status(Workbench& wb) {
  pc::Regs out;
  if (!runtime_call(wb.lib, 1, 0, 0, 0, 0, kRuntimeStatus, &out)) return 0;
  return out.al + 1;
}

}  // namespace

int run_procedure(Workbench& wb) {
  Library& lib = wb.lib;
  wb.rec.teach = TeachMode::Off;
  wb.rec.hit_flag = 0;
  screen_fill(lib, uint16_t(' ' | lib.screen.current_attr));
  ConsoleWindow window = kCompileWindow;
  console_set_window(lib, &window);
  console_goto(lib, 0, 0);
  console_printf(lib, " Compiling... %s", wb.files.current_file);
  console_printf(lib, "\r\n");

  ConsoleOutput out(wb);
  compiler::CompileSettings settings;
  settings.listing = wb.listing;
  settings.unused_stack = wb.shell->unused_stack();
  const compiler::CompileResult result = compiler::compile_procedure(text_contents(wb), settings, out);
  if (result.status == compiler::CompileResult::Status::Abandoned) {
    console_set_window(lib, nullptr);
    abandon(lib);
  }
  if (result.status != compiler::CompileResult::Status::Accepted) {
    console_set_window(lib, nullptr);
    return 0;
  }

  console_set_window(lib, nullptr);
  pause_prompt(lib);
  wb.shell->define_attention_key_if_pending();

  int status = runtime_status(wb);
  if (status == 0) {
    screen_write_field(lib, "", kScreenCols - 1, 0, kScreenRows - 1);
    console_goto(lib, kScreenRows - 1, 0);
    console_printf(lib, "%s", kNoRuntime);
    wait_key_taken(wb);
    return 0;
  }
  if (status < kRuntimeIdle) {
    // The runtime finishes its procedure while the user's program runs.
    wb.shell->restore_user_screen();
    while (status < kRuntimeIdle) {
      while (wb.shell->yield_to_foreground(kStopWaitTicks) == -1) {
      }
      status = runtime_status(wb);
    }
    wb.shell->save_user_screen();
  }

  const std::size_t code = result.image.code.size(), strings = result.image.strings.size();
  if (code + strings > kImageCapacity) return 0;  // the compiler keeps images within its buffer
  pc::Memory& mem = wb.m.mem;
  mem.write_block(wb.at(layout::image), result.image.code.data(), code);
  mem.write_block(wb.at(uint16_t(layout::image + code)), result.image.strings.data(), strings);
  runtime_call(lib, layout::image, uint16_t(code), uint16_t(layout::image + code), uint16_t(strings), 0, kRunMode);
  wb.shell->send_to_background();
  return -1;
}

}  // namespace kx::workbench
