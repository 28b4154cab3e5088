// Session recordings in the asciicast v2 format: a JSON header line, then
// one JSON array per output event, [seconds, "o", text], the text being
// what a terminal of the PC's size needs to draw the screen as it changed
// (the renderer's frames), so any asciicast player replays the session.
// Times are whatever clock the caller runs on: wall time in the terminal,
// virtual time in headless runs.
#pragma once

#include <string>

#include "host/renderer.h"
#include "pc/host_file.h"

namespace pc {
class Headless;
}

namespace kx::host {

class CastRecorder {
 public:
  CastRecorder() = default;
  ~CastRecorder();
  CastRecorder(const CastRecorder&) = delete;
  CastRecorder& operator=(const CastRecorder&) = delete;

  // Starts the recording and writes the header; false with the reason.
  // The events go to a temporary file beside `path`, which close() (or the
  // destructor) puts in place, so a recording never lands half over an old
  // file and never through a link planted at the name.
  bool open(const std::string& path, const std::string& title, std::string& error);
  bool is_open() const { return open_; }
  // The screen at `seconds`: an event when anything on it changed.
  void frame(double seconds, const ScreenModel& m);
  // A headless machine in virtual time: the screen is looked at every
  // `interval` virtual seconds from now on, for as long as the machine runs.
  void follow(pc::Headless& h, double interval = 1.0 / 30);
  // Puts the recording in place; false when a write failed on the way (the
  // old file is then left as it was).
  bool close(std::string& error);
  // Ends the recording without touching the file at the name.
  void discard();

 private:
  void put(const std::string& bytes);

  pc::HostFileWriter file_;
  bool open_ = false;
  std::string path_, pending_, why_;
  Renderer renderer_;
  bool failed_ = false;
  double last_ = 0;
};

}  // namespace kx::host
