// Key scripts: what `kx pc --headless --keys FILE` and `kx run --keys FILE`
// types into the machine.  One action per line; `#` at the start of a line
// or after a blank starts a comment (inside "quotes" it is text).
//
//   type TEXT        keys for TEXT; \r \n \t \e \\ \" escapes; "quotes" optional
//   key NAME+NAME    press and release a combination (key F1, key alt+rshift)
//   press NAME       hold a key down     release NAME   let it go
//   wait SECONDS     let virtual time pass (decimals allowed)
//   until TEXT [S]   run until the screen shows TEXT; fail after S seconds (30)
//   shot FILE        write the screen as it is now as a PNG picture
//
// An unquoted `until` text whose last word is a number takes that number
// as its time limit; quote the text to keep such a word in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc {
class Headless;
}

namespace kx {

struct KeyAction {
  enum class Kind { type, key, press, release, wait, until, shot } kind = Kind::type;
  std::string text;      // type / until text (escapes resolved), key names, shot's file
  double seconds = 0;    // wait, until's limit
  int line = 0;
};

// Parses a whole script.  On a bad line returns false with "LINE: reason"
// in `error`, and nothing in `out`.
bool parse_key_script(std::string_view script, std::vector<KeyAction>& out, std::string& error);

// What run_key_script returns.
enum ScriptResult : int {
  kScriptDone = 0,
  kScriptUntilFailed = 1,  // an `until` timed out; later actions did not run
  kScriptCutOff = 3,       // the time limit came before the script's end
  kScriptShotFailed = 2,   // a `shot` could not be written
};

// Runs the actions on a booted headless machine, until virtual second
// `limit` at most (a `wait` or `until` that reaches it is cut short there).
// The reason of a failure or cut-off goes to `error`.
int run_key_script(pc::Headless& h, const std::vector<KeyAction>& actions, std::string& error,
                   double limit = 1e300);

}  // namespace kx
