#include "host/recording.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "host/terminal_pc.h"
#include "pc/headless.h"

namespace kx::host {

CastRecorder::~CastRecorder() {
  std::string ignored;
  close(ignored);
}

bool CastRecorder::open(const std::string& path, const std::string& title, std::string& error) {
  discard();
  std::string why;
  if (!file_.open(path, why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  open_ = true;
  path_ = path;
  // The PC's screen and nothing else: a player's terminal of 80 x 25.
  renderer_.resize(kScreenColumns, kScreenRows);
  nlohmann::ordered_json header = {{"version", 2},
                           {"width", kScreenColumns},
                           {"height", kScreenRows},
                           {"timestamp", std::int64_t(std::time(nullptr))},
                           {"env", {{"TERM", "xterm-256color"}}}};
  if (!title.empty()) header["title"] = title;
  put(header.dump() + "\n");
  return true;
}

void CastRecorder::frame(double seconds, const ScreenModel& m) {
  if (!open_) return;
  const std::string bytes = renderer_.frame(m, "");
  if (bytes.empty()) return;
  // Times never go backwards in a recording.
  if (seconds < last_) seconds = last_;
  last_ = seconds;
  // The renderer's output is UTF-8; a stray byte is replaced, not fatal.
  put(nlohmann::json::array({seconds, "o", bytes}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n");
}

// Events are gathered and written in pieces of about 64 KiB, not a system
// call per frame.
void CastRecorder::put(const std::string& bytes) {
  if (failed_) return;
  pending_ += bytes;
  if (pending_.size() < (64u << 10)) return;
  failed_ = !file_.write(pending_, why_);
  pending_.clear();
}

void CastRecorder::follow(pc::Headless& h, double interval) {
  const std::uint64_t step = pc::seconds_to_cycles(interval);
  // Each look schedules the next; the event holds only this recorder and the machine.
  struct Look {
    CastRecorder* rec;
    pc::Headless* h;
    std::uint64_t step;
    void operator()() const {
      if (!rec->is_open()) return;
      ScreenModel m;
      read_screen(h->pc(), m);
      rec->frame(h->seconds(), m);
      h->machine().schedule(h->machine().now() + step, *this);
    }
  };
  Look look{this, &h, step};
  look();
}

bool CastRecorder::close(std::string& error) {
  if (!open_) return true;
  open_ = false;
  const bool ok = !failed_ && file_.write(pending_, why_) && file_.commit(why_);
  pending_.clear();
  failed_ = false;
  if (!ok) {
    file_.discard();
    error = "cannot write " + path_ + ": " + why_;
  }
  return ok;
}

void CastRecorder::discard() {
  open_ = failed_ = false;
  pending_.clear();
  file_.discard();
}

}  // namespace kx::host
