// The workbench's shared state: where everything lives in its data segment,
// and the object that the menus, the recorder and the resident machinery
// all work on.  Each piece of behaviour has its own file and small header
// (keypad_menu, program_text, recorder, main_menu, event_menu,
// design_screen, run, prompt); this header only ties them together.
#pragma once

#include <array>
#include <cstdint>

#include "common/library.h"
#include "common/signature.h"
#include "compiler/compiler.h"
#include "pc/memory.h"
#include "workbench/design_screen.h"
#include "workbench/editor/editor.h"
#include "workbench/designer/designer.h"
#include "workbench/files/files.h"
#include "workbench/keypad_menu.h"
#include "workbench/main_menu.h"
#include "workbench/program_text.h"
#include "workbench/prompt.h"
#include "workbench/recorder.h"

namespace kx::workbench {

// The workbench's data segment (PSP + 0x10), from its start.  What other
// modules may reach (the mailbox at base + 9 and the program text behind
// it) and what the screen and compiler need as bytes in the machine's
// memory lives here; everything else is in the C++ objects below.
namespace layout {
inline constexpr uint16_t timer_entry = 0x0000;
inline constexpr uint16_t keyboard_entry = 0x0004;
inline constexpr uint16_t video_entry = 0x0008;
inline constexpr uint16_t raw_reader_entry = 0x000C;
inline constexpr uint16_t messages = 0x0100;       // 1 KiB: the Process helpers' scratch area
inline constexpr uint16_t library = 0x0500;        // the common library's area
inline constexpr uint16_t screen_save = 0x0900;    // 80 x 25 cells of the interrupted program
inline constexpr uint16_t menu_image = 0x18A0;     // the keypad menu window's cells
inline constexpr uint16_t prompt_save = 0x1C90;    // the screen under the prompt box
inline constexpr uint16_t help_save = 0x1F70;      // the screen under the "no help" box
inline constexpr uint16_t window_text = 0x2250;    // the design screen's window text
inline constexpr uint16_t image = 0x3200;          // the compiled procedure for the run request
inline constexpr uint16_t signature = 0x6300;      // 52 bytes in front of the mailbox
inline constexpr uint16_t text_length = 0x6334;    // the mailbox: base + 9 points here
inline constexpr uint16_t text = 0x6336;           // the program text buffer
inline constexpr uint16_t program_name = 0xA1D0;   // 12 characters and a zero
inline constexpr uint16_t file_buffer = 0xA1E0;    // Files & Options' reads and writes
inline constexpr uint16_t edit_window = 0xA5E0;    // the ScreenRect the editor works in (either text)
inline constexpr uint16_t stack = 0xA5F0;          // filled with 0x1234 at start-up
inline constexpr uint16_t stack_bytes = 0x2600;    // 9,728 bytes
inline constexpr uint16_t end_marker = stack + stack_bytes;
}  // namespace layout

inline constexpr uint16_t kScreenSaveBytes = 2 * common::kScreenCells;
inline constexpr uint16_t kWindowTextBytes = kWindowTextCapacity + 1;  // the editor's limit and a zero
inline constexpr uint16_t kImageCapacity = layout::signature - layout::image;
inline constexpr uint16_t kStackFill = 0x1234;
inline constexpr char kEndMarker[] = "TUTRIX END";

static_assert(layout::library + common::area::kSize <= layout::screen_save);
static_assert(layout::screen_save + kScreenSaveBytes <= layout::menu_image);
static_assert(layout::menu_image + kMenuImageBytes <= layout::prompt_save);
static_assert(layout::prompt_save + kPromptSaveBytes <= layout::help_save);
static_assert(layout::help_save + kPromptSaveBytes <= layout::window_text);
static_assert(layout::window_text + kWindowTextBytes <= layout::image);
static_assert(kImageCapacity >= 12499);
static_assert(layout::signature + common::kSignatureSize == layout::text_length);
static_assert(layout::text == layout::text_length + 2);
static_assert(layout::text + kTextCapacity <= layout::program_name);
static_assert(kTextCapacity == kProgramTextCapacity && kTextLimit == kProgramTextLimit);
static_assert(layout::program_name + kProgramNameSize <= layout::file_buffer);
static_assert(layout::file_buffer + kFileBufferSize <= layout::edit_window);
static_assert(layout::edit_window + sizeof(common::ScreenRect) <= layout::stack);

// The resident machinery as the menus see it (resident.cpp implements it).
class Shell {
 public:
  virtual ~Shell() = default;
  // Sleeps; ticks 0 = until recalled.  -1 for a periodic wake, else 0.
  virtual int yield_to_foreground(uint16_t ticks) = 0;
  // The main menu's Space/Esc and the end of Run: -1 after the next pop-up.
  virtual int send_to_background() = 0;
  // The attention-key definition screen and the capture (when pending).
  virtual void define_attention_key_if_pending() = 0;
  // -1 when DOS was found idle, 0 otherwise.
  virtual int wait_for_idle_dos() = 0;
  // 0 only when DOS refused to free the memory.
  virtual int remove_workbench() = 0;
  // The interrupted program's screen, cursor and keyboard flags: put back
  // from the save buffer, or saved into it again.
  virtual void restore_user_screen() = 0;
  virtual void save_user_screen() = 0;
  // Raw keyboard bytes, bypassing the interrupt base and the BIOS.
  virtual void raw_reader_on() = 0;
  virtual void raw_reader_off() = 0;
  virtual int read_raw_byte() = 0;
  // True while the workbench sleeps behind the interrupted program (the
  // recorder then works from a periodic wake).
  virtual bool in_background() const = 0;
  // Words of the 0x1234-filled stack area never written.
  virtual uint16_t unused_stack() const = 0;
};

struct Workbench;

class WorkbenchEditorHost final : public EditorHost {
 public:
  explicit WorkbenchEditorHost(Workbench& wb) : wb_(wb) {}
  std::string_view program_header() const override;
  void recorder_reset() override;
  void prompt_box_open(int inside_top) override;
  void dialog_closed() override;
  uint8_t choose_colour(uint8_t current) override;

 private:
  Workbench& wb_;
};

struct Workbench {
  Workbench(common::Library& l, uint16_t data_segment) : lib(l), m(l.m), ds(data_segment) {
    files.file_buffer = at(layout::file_buffer);
    editor.program_name = layout::program_name;
  }

  common::Library& lib;
  pc::Machine& m;
  uint16_t ds;
  Shell* shell = nullptr;

  ProgramText text;
  Recorder rec;
  MenuState menu;
  PromptBox prompt_box;
  MainMenuTexts main_menu;
  DesignState design;
  // What the editor needs of the workbench, the insertion state among it,
  // and the program text's descriptor (the exit point's line).
  WorkbenchEditorHost editor{*this};
  EditDescriptor program_edit;
  // The definition screen comes before the first sleep (or at Run).
  bool definition_pending = true;
  // -1: DOS was idle at the last pop-up (the first, transient run counts).
  int dos_usable = -1;
  // The designed window, its attributes and a menu's choices.
  WindowDesign designer;
  // Files & Options: the directory, the name of the program text ("" until
  // one is loaded or saved), the file buffer; and the listing switches.
  FilesState files;
  compiler::ListingOptions listing;
  int ctrl_home_count = 0;

  pc::FarPtr at(uint16_t off) const { return {ds, off}; }
};

}  // namespace kx::workbench
