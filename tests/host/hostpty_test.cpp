// The pieces of HOST without a PC: BIOS key words to terminal bytes, the
// terminal's cells to code page 437 and text attributes, the command-line
// policy, and a host program in a pty started, read and ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/hostpty/keys.h"
#include "host/hostpty/policy.h"
#include "host/hostpty/pty_child.h"
#include "host/hostpty/screen.h"

namespace kx::hostpty {
namespace {

struct Cell {
  uint8_t ch = 0, attr = 0;
};

// A 25 x 80 terminal drawing into an array, as video memory would hold it.
struct Fixture {
  std::vector<Cell> cells = std::vector<Cell>(25 * 80);
  int cursor_row = -1, cursor_col = -1;
  bool cursor_visible = false;
  TerminalScreen screen;
  explicit Fixture(bool blink = true)
      : screen(25, 80, blink,
               TextSink{[this](int r, int c, uint8_t ch, uint8_t a) { cells[size_t(r * 80 + c)] = {ch, a}; },
                        [this](int r, int c, bool v) { cursor_row = r, cursor_col = c, cursor_visible = v; },
                        [this](int r, int c, int sr, int sc, int n, int w) {
                          std::vector<Cell> copy = cells;
                          for (int i = 0; i < n; ++i)
                            for (int j = 0; j < w; ++j) cells[size_t((r + i) * 80 + c + j)] = copy[size_t((sr + i) * 80 + sc + j)];
                        },
                        {}}) {
    screen.repaint();
  }
  void show(std::string_view bytes) {
    screen.feed(bytes);
    screen.flush();
  }
  Cell at(int r, int c) const { return cells[size_t(r * 80 + c)]; }
  std::string typed(uint16_t word, uint8_t shift = 0) {
    screen.key(terminal_key(word, shift));
    return screen.take_output();
  }
};

TEST(HostKeys, BiosWordsBecomeTheBytesAnXtermSends) {
  struct Row {
    uint16_t word;
    uint8_t shift;
    const char* bytes;
  };
  const Row rows[] = {
      {0x1E61, 0, "a"},         {0x1E41, 0x02, "A"},     {0x1C0D, 0, "\r"},       {0x0E08, 0, "\x7f"},
      {0x0F09, 0, "\t"},        {0x0F00, 0, "\x1b[Z"},   {0x011B, 0, "\x1b"},     {0x2E03, 0, "\x03"},
      {0x2308, 0, "\x08"},      {0x2D00, 0, "\x1bx"},    {0x7800, 0, "\x1b" "1"}, {0x4800, 0, "\x1b[A"},
      {0x48E0, 0, "\x1b[A"},    {0x5000, 0, "\x1b[B"},   {0x4B00, 0, "\x1b[D"},   {0x4D00, 0, "\x1b[C"},
      {0x4700, 0, "\x1b[H"},    {0x4F00, 0, "\x1b[F"},   {0x4900, 0, "\x1b[5~"},  {0x5100, 0, "\x1b[6~"},
      {0x5200, 0, "\x1b[2~"},   {0x53E0, 0, "\x1b[3~"},  {0x3B00, 0, "\x1bOP"},   {0x4400, 0, "\x1b[21~"},
      {0x8500, 0, "\x1b[23~"},  {0x8600, 0, "\x1b[24~"}, {0x7300, 0, "\x1b[1;5D"}, {0x4800, 0x01, "\x1b[1;2A"},
      {0x5400, 0, "\x1b[1;2P"}, {0x9800, 0, "\x1b[1;3A"}, {0x4838, 0, "8"},        {0xE00D, 0, "\n"},  // libvterm's keypad Enter
      {0x0081, 0, "\xc3\xbc"},  // ü typed as CP437 0x81 with Alt and the keypad
  };
  for (const Row& r : rows) {
    Fixture f;
    EXPECT_EQ(f.typed(r.word, r.shift), r.bytes) << std::hex << r.word;
  }
}

TEST(HostKeys, CursorAndKeypadFollowTheModesTheProgramSets) {
  Fixture f;
  f.show("\x1b[?1h\x1b=");  // application cursor keys, application keypad
  EXPECT_EQ(f.typed(0x4800), "\x1bOA");
  EXPECT_EQ(f.typed(0x4F31), "\x1bOq");  // keypad 1 with Num Lock
  EXPECT_EQ(f.typed(0xE00D), "\x1bOM");  // keypad Enter
  f.show("\x1b[?1l\x1b>");
  EXPECT_EQ(f.typed(0x4800), "\x1b[A");
  EXPECT_EQ(f.typed(0x4F31), "1");
}

TEST(HostScreen, CellsArriveAsCodePage437WithTextAttributes) {
  struct Row {
    const char* bytes;  // written at the top left of a fresh screen
    uint8_t ch, attr;
  };
  const Row rows[] = {
      {"A", 'A', 0x07},
      {"\x1b[31;44mA", 'A', 0x14},         // red on blue
      {"\x1b[1;32mB", 'B', 0x0A},          // bold to bright
      {"\x1b[1mB", 'B', 0x0F},             // bold default to white
      {"\x1b[7mR", 'R', 0x70},             // reverse video
      {"\x1b[33;41;7mR", 'R', 0x64},       // reverse of brown on red
      {"\x1b[93;100mX", 'X', 0x0E},        // bright background without its bit when blinking is on
      {"\x1b[5;36mX", 'X', 0x83},          // blink
      {"\x1b[38;5;226mX", 'X', 0x0E},      // 256 colours: to the nearest
      {"\x1b[38;5;196mX", 'X', 0x04},      // pure red is nearer the dark red than the light
      {"\x1b[38;2;0;0;170mX", 'X', 0x01},  // direct colour
      {"\xe2\x94\x8c", 0xDA, 0x07},        // ┌
      {"\xe2\x95\x90", 0xCD, 0x07},        // ═
      {"\xe2\x96\x88", 0xDB, 0x07},        // █
      {"\xe2\x96\x91", 0xB0, 0x07},        // ░
      {"\xc3\xa9", 0x82, 0x07},            // é
      {"\xc3\x91", 0xA5, 0x07},            // Ñ
      {"\xe2\x82\xac", kSubstitute, 0x07}, // €: not in the code page
      {"\xe4\xb8\xad", kSubstitute, 0x07}, // a wide character
  };
  for (const Row& r : rows) {
    Fixture f;
    f.show(r.bytes);
    EXPECT_EQ(f.at(0, 0).ch, r.ch) << r.bytes;
    EXPECT_EQ(f.at(0, 0).attr, r.attr) << r.bytes;
  }
  Fixture wide;
  wide.show("\xe4\xb8\xad|");
  EXPECT_EQ(wide.at(0, 1).ch, ' ');
  EXPECT_EQ(wide.at(0, 2).ch, '|');
}

TEST(HostScreen, BrightBackgroundsWithoutBlinkingAndTheCursor) {
  Fixture f(false);
  f.show("\x1b[93;100mX\x1b[5;7H");
  EXPECT_EQ(f.at(0, 0).attr, 0x8E);
  EXPECT_EQ(f.cursor_row, 4);
  EXPECT_EQ(f.cursor_col, 6);
  EXPECT_TRUE(f.cursor_visible);
  f.show("\x1b[?25l");
  EXPECT_FALSE(f.cursor_visible);
  // Erasing keeps the background colour; the line feed at the bottom
  // scrolls the erased row 2 up to row 1.
  f.show("\x1b[2;1H\x1b[0;44m\x1b[K\x1b[0m\x1b[25;1Hlast\n");
  EXPECT_EQ(f.at(0, 0).attr, 0x17);
  EXPECT_EQ(f.at(23, 0).ch, 'l');
  // The alternate screen, and back to the main one as it was.
  f.show("\x1b[?1049h\x1b[H\x1b[2Jalt");
  EXPECT_EQ(f.at(0, 0).ch, 'a');
  f.show("\x1b[?1049l");
  EXPECT_EQ(f.at(23, 0).ch, 'l');
}

TEST(HostScreen, AnswersTheProgramsQueries) {
  Fixture f;
  f.show("\x1b[3;5H\x1b[6n");  // where is the cursor?
  EXPECT_EQ(f.screen.take_output(), "\x1b[3;5R");
}

TEST(HostPolicy, OffUnlessAllowedAndOnlyTheNamedCommands) {
  EXPECT_NE(refusal({}, "bc").find("--allow-host"), std::string::npos);
  EXPECT_EQ(refusal({true, {}}, "bc"), "");
  EXPECT_EQ(refusal({true, {"bc", "dialog"}}, "dialog"), "");
  EXPECT_NE(refusal({true, {"bc", "dialog"}}, "sh"), "");
  EXPECT_NE(refusal({true, {"bc"}}, "/usr/bin/bc"), "");  // names match as typed
}

TEST(HostPolicy, TheTailSplitsIntoAnArgumentVector) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_arguments(" bc -q"), (V{"bc", "-q"}));
  EXPECT_EQ(split_arguments("  dialog --menu \"Pick one\" 10 40 2\t a \"\""), (V{"dialog", "--menu", "Pick one", "10", "40", "2", "a", ""}));
  EXPECT_EQ(split_arguments("echo $HOME;rm x"), (V{"echo", "$HOME;rm", "x"}));
  EXPECT_EQ(split_arguments("   "), V{});
}

// Reads until the program's side closes or `seconds` pass.
std::string read_all(PtyChild& c, double seconds = 5) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && c.read_available(out))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return out;
}

TEST(HostPty, ArgumentsSizeTermAndExitStatus) {
  PtyChild c;
  std::string error;
  ASSERT_TRUE(c.start({"sh", "-c", "printf '%s|' \"$1\" \"$TERM\"; stty size; exit 7", "sh", "a b;c"}, 25, 80, error))
      << error;
  EXPECT_EQ(read_all(c), "a b;c|xterm|25 80\r\n");
  EXPECT_EQ(c.terminate(), 7);
}

TEST(HostPty, ACommandThatCannotRunIsAnError) {
  PtyChild c;
  std::string error;
  EXPECT_FALSE(c.start({"kx-no-such-command"}, 25, 80, error));
  EXPECT_NE(error.find("cannot run kx-no-such-command"), std::string::npos) << error;
}

TEST(HostPty, EndingHangsUpAndReapsTheProgram) {
  pid_t pid;
  {
    PtyChild c;
    std::string error;
    ASSERT_TRUE(c.start({"sleep", "100"}, 25, 80, error)) << error;
    pid = c.pid();
    EXPECT_FALSE(c.exited());
    // Keys typed at a program that reads none wait in the queue or the pty.
    c.write("12345\r");
  }
  // Reaped: no such child any more, zombie or not.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kx::hostpty
