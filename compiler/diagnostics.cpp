#include "compiler/diagnostics.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

namespace kx::compiler {

namespace {
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kMagenta = "\x1b[1;35m";
constexpr const char* kGreen = "\x1b[1;32m";
constexpr const char* kReset = "\x1b[0m";
}  // namespace

DiagnosticPrinter::DiagnosticPrinter(std::ostream& err, std::string file, std::string_view source, bool colour,
                                     CompilerOutput* listing)
    : err_(err), file_(std::move(file)), source_(source), colour_(colour), listing_(listing) {}

void DiagnosticPrinter::write(std::string_view text) {
  if (listing_) listing_->write(text);
}
void DiagnosticPrinter::new_line() {
  if (listing_) listing_->new_line();
}
void DiagnosticPrinter::progress(std::string_view text) {
  if (listing_) listing_->progress(text);
}
int DiagnosticPrinter::continue_answer() { return listing_ ? listing_->continue_answer() : 'n'; }
void DiagnosticPrinter::printer_write(std::string_view text) {
  if (listing_) listing_->printer_write(text);
}
void DiagnosticPrinter::printer_new_line() {
  if (listing_) listing_->printer_new_line();
}
void DiagnosticPrinter::printer_form_feed() {
  if (listing_) listing_->printer_form_feed();
}

std::string DiagnosticPrinter::source_line(int line) const {
  size_t pos = 0;
  for (int n = 1; n < line; ++n) {
    size_t nl = source_.find('\n', pos);
    if (nl == std::string_view::npos) return {};
    pos = nl + 1;
  }
  std::string out;
  for (size_t i = pos; i < source_.size() && source_[i] != '\n' && source_[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(source_[i]);
    if (c == '\r') continue;
    if (c == '\t') {
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      // Colour marks and keys (0xFF and one byte) take two columns, as in the compiler.
      out.push_back(c < 0x20 || c == 0x7F || c == 0xFF ? '.' : static_cast<char>(c));
    }
  }
  return out;
}

void DiagnosticPrinter::diagnostic(Severity s, int line, int column, std::string_view text) {
  const bool error = s == Severity::Error;
  ++(error ? errors_ : warnings_);
  const char* kind = error ? "error" : "warning";
  std::string where = column > 0 ? fmt::format("{}:{}:{}:", file_, line, column) : fmt::format("{}:{}:", file_, line);
  if (colour_)
    err_ << kBold << where << kReset << ' ' << (error ? kRed : kMagenta) << kind << ':' << kReset << ' ' << kBold
         << text << kReset << '\n';
  else
    err_ << where << ' ' << kind << ": " << text << '\n';
  const std::string src = source_line(line);
  if (src.empty()) return;
  const std::string number = fmt::format("{:5} | ", line);
  err_ << number << src << '\n';
  if (column > 0) {
    err_ << std::string(number.size() - 2, ' ') << "| " << std::string(size_t(column - 1), ' ');
    err_ << (colour_ ? kGreen : "") << '^' << (colour_ ? kReset : "") << '\n';
  }
}

bool parse_colour_choice(std::string_view word, int fd, bool& colour) {
  if (word == "never") colour = false;
  else if (word == "always") colour = true;
  else if (word == "auto") colour = ::isatty(fd) != 0 && getenv("NO_COLOR") == nullptr;
  else return false;
  return true;
}

}  // namespace kx::compiler
