#include "pc/dos/program_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "pc/cpu/x86.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"

namespace pc::dos {

namespace {

// The .EXE header, in words.
namespace mz {
inline constexpr size_t last_page = 0x02, pages = 0x04, relocations = 0x06, header_paragraphs = 0x08,
                        min_alloc = 0x0A, max_alloc = 0x0C, ss = 0x0E, sp = 0x10, ip = 0x14, cs = 0x16,
                        relocation_table = 0x18, size = 0x1C;
}  // namespace mz

uint16_t word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

uint16_t paragraphs(size_t bytes) { return uint16_t(std::min<size_t>((bytes + 15) / 16, 0xFFFF)); }

// A .COM file is loaded right after its PSP and starts at its first byte.
constexpr uint16_t kComEntry = psp::kParagraphs * 16;
constexpr size_t kComMinimumStack = 0x100;

}  // namespace

uint16_t parse_program_file(const std::vector<uint8_t>& file, ProgramImage& out) {
  out = ProgramImage{};
  const bool mz_sig = file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  if (!mz_sig) {
    if (file.size() > kMaxComImage) return err::insufficient_memory;
    out.module = file;
    out.min_paragraphs = paragraphs(kComEntry + file.size() + kComMinimumStack);
    return 0;
  }
  if (file.size() < mz::size) return err::bad_format;
  out.exe = true;
  const uint16_t last = word(file, mz::last_page), pages = word(file, mz::pages);
  size_t image = size_t(pages) * 512;
  if (last) {
    if (last >= 512 || pages == 0) return err::bad_format;
    image -= 512 - last;
  }
  const size_t header = size_t(word(file, mz::header_paragraphs)) * 16;
  if (header < mz::size || header > image) return err::bad_format;
  // A file shorter than its header says loads what there is.
  const size_t end = std::min(image, file.size());
  if (end < header) return err::bad_format;
  if (end - header > kMaxProgramFile) return err::insufficient_memory;
  out.module.assign(file.begin() + long(header), file.begin() + long(end));
  const size_t count = word(file, mz::relocations), table = word(file, mz::relocation_table);
  if (count && (table < mz::size || table + count * 4 > file.size())) return err::bad_format;
  for (size_t i = 0; i < count; ++i)
    out.relocations.emplace_back(word(file, table + i * 4), word(file, table + i * 4 + 2));
  out.ip = word(file, mz::ip);
  out.cs = word(file, mz::cs);
  out.sp = word(file, mz::sp);
  out.ss = word(file, mz::ss);
  const size_t load = 0x10 + paragraphs(out.module.size());
  out.min_paragraphs = uint16_t(std::min<size_t>(load + word(file, mz::min_alloc), 0xFFFF));
  out.max_paragraphs = uint16_t(std::min<size_t>(load + word(file, mz::max_alloc), 0xFFFF));
  if (load + word(file, mz::min_alloc) > 0xFFFF) return err::insufficient_memory;
  out.max_paragraphs = std::max(out.max_paragraphs, out.min_paragraphs);
  return 0;
}

Regs load_program_image(Memory& mem, uint16_t psp, const ProgramImage& img) {
  Regs r;
  r.flags = 0x0202;  // interrupts on
  r.ds = r.es = psp;
  if (!img.exe) {
    mem.write_block(FarPtr{psp, kComEntry}, img.module.data(), img.module.size());
    const uint32_t room = uint32_t(uint16_t(mem.read16({psp, psp::mem_top}) - psp)) * 16;
    r.cs = r.ss = psp;
    r.ip = kComEntry;
    r.sp = room >= 0x10000 ? 0xFFFE : uint16_t(room - 2);
    // A zero word on the stack: a RET from the program reaches the INT 20
    // at PSP:0 and ends it.
    r.sp = uint16_t(r.sp - 2);
    mem.write16(FarPtr{psp, r.sp}, 0);
    return r;
  }
  const uint16_t load = uint16_t(psp + psp::kParagraphs);
  mem.write_block(FarPtr{load, 0}.linear(), img.module.data(), img.module.size());
  for (auto [off, seg] : img.relocations) {
    FarPtr at{uint16_t(load + seg), off};
    mem.write16(at, uint16_t(mem.read16(at) + load));
  }
  r.cs = uint16_t(load + img.cs);
  r.ip = img.ip;
  r.ss = uint16_t(load + img.ss);
  r.sp = img.sp;
  return r;
}

uint16_t Dos::read_program_file(const DosPath& path, HostDrive& drv, ProgramImage& img) {
  int fd = -1;
  if (uint16_t e = drv.open_file(path.parts, 0, fd)) return e;
  std::vector<uint8_t> bytes;
  uint8_t buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxProgramFile + 0x10000) break;
  }
  ::close(fd);
  return parse_program_file(bytes, img);
}

uint16_t Dos::load_overlay(std::string_view name, FarPtr params) {
  DosPath p;
  HostDrive* drv = nullptr;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return e;
  if (p.parts.empty() || !drv->ready() || drv->file_exists(p.parts) != 0) return err::file_not_found;
  ProgramImage img;
  if (uint16_t e = read_program_file(p, *drv, img)) return e;
  Memory& mem = m_.mem;
  const uint16_t seg = mem.read16(params), factor = mem.read16(params + 2);
  mem.write_block(FarPtr{seg, 0}.linear(), img.module.data(), img.module.size());
  for (auto [off, rseg] : img.relocations) {
    FarPtr at{uint16_t(seg + rseg), off};
    mem.write16(at, uint16_t(mem.read16(at) + factor));
  }
  return 0;
}

uint16_t Dos::program_file(DosPath& path, HostDrive& drv, std::unique_ptr<NativeProgram>& out) {
  if (!drv.ready()) return err::file_not_found;
  std::string last = path.parts.back();
  size_t dot = last.find('.');
  std::string ext = dot == std::string::npos ? std::string() : upper(last.substr(dot + 1));
  std::vector<std::string> names;
  if (ext.empty()) {
    names = {last + ".COM", last + ".EXE"};
  } else if (ext == "COM" || ext == "EXE") {
    names = {last};
  } else {
    return err::file_not_found;
  }
  for (const std::string& name : names) {
    path.parts.back() = name;
    if (drv.file_exists(path.parts) != 0) continue;
    auto img = std::make_shared<ProgramImage>();
    if (uint16_t e = read_program_file(path, drv, *img)) return e;
    std::string up = upper(name);
    size_t d = up.find('.');
    auto prog = std::make_unique<NativeProgram>();
    prog->name = up.substr(0, d);
    prog->extension = up.substr(d + 1);
    prog->paragraphs = img->max_paragraphs;
    prog->min_paragraphs = img->min_paragraphs;
    prog->main = [img](Process& p) {
      Machine& m = p.machine();
      try {
        cpu::X86::of(m).run_program(load_program_image(m.mem, p.psp(), *img));
      } catch (const cpu::GuestFault&) {
        // A fault DOS could not end the program for (it had made another
        // PSP the current one): the program ends here all the same.
        return int(kFaultReturnCode);
      }
      return 0;
    };
    out = std::move(prog);
    return 0;
  }
  path.parts.back() = last;
  return err::file_not_found;
}

void Dos::fault(std::string_view message) {
  con_write("\r\n");
  con_write(message);
  con_write("\r\n");
  if (may_terminate()) terminate(kFaultReturnCode, term::normal);
  auto* x86 = dynamic_cast<cpu::X86*>(m_.guest_cpu());
  if (x86 && x86->running_here()) throw cpu::GuestFault{};
  // Not the processor's fault at all (a hardware interrupt sent to vector
  // 0 or 6, a native caller): nothing to end, the message is all.
}

}  // namespace pc::dos
