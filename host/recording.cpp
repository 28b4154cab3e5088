#include "host/recording.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/terminal_pc.h"
#include "pc/headless.h"

namespace kx::host {

CastRecorder::~CastRecorder() {
  std::string ignored;
  close(ignored);
}

bool CastRecorder::open(const std::string& path, const std::string& title, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  // The PC's screen and nothing else: a player's terminal of 80 x 25.
  renderer_.resize(kScreenColumns, kScreenRows);
  nlohmann::ordered_json header = {{"version", 2},
                           {"width", kScreenColumns},
                           {"height", kScreenRows},
                           {"timestamp", std::int64_t(std::time(nullptr))},
                           {"env", {{"TERM", "xterm-256color"}}}};
  if (!title.empty()) header["title"] = title;
  const std::string line = header.dump() + "\n";
  failed_ = std::fwrite(line.data(), 1, line.size(), file_) != line.size();
  return true;
}

void CastRecorder::frame(double seconds, const ScreenModel& m) {
  if (!file_) return;
  const std::string bytes = renderer_.frame(m, "");
  if (bytes.empty()) return;
  // Times never go backwards in a recording.
  if (seconds < last_) seconds = last_;
  last_ = seconds;
  // The renderer's output is UTF-8; a stray byte is replaced, not fatal.
  const std::string line =
      nlohmann::json::array({seconds, "o", bytes}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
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
  if (!file_) return true;
  const bool ok = std::fclose(file_) == 0 && !failed_;
  file_ = nullptr;
  if (!ok) error = "cannot write " + path_;
  return ok;
}

}  // namespace kx::host
