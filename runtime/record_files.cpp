// The DOS work of the record files.
#include "runtime/record_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/library.h"
#include "runtime/constants.h"

namespace kx::runtime {

namespace {

using common::Library;

inline constexpr int kModeRead = 0, kModeReadWrite = 2;
inline constexpr int kSeekStart = 0, kSeekEnd = 2;
inline constexpr int kMaxIndexBlocks = 256;  // a 16-bit paragraph counter addresses no more

bool seek_to(Library& lib, int handle, std::uint32_t pos, int method = kSeekStart) {
  return common::file_seek(lib, handle, std::uint16_t(pos), std::uint16_t(pos >> 16), method) >= 0;
}

int read_at(Library& lib, int handle, std::uint32_t pos, std::uint8_t* buf, std::size_t n) {
  if (!seek_to(lib, handle, pos)) return -1;
  return common::file_read(lib, handle, buf, std::uint16_t(n));
}

int write_at(Library& lib, int handle, std::uint32_t pos, const std::uint8_t* buf, std::size_t n) {
  if (!seek_to(lib, handle, pos)) return -1;
  return common::file_write(lib, handle, buf, std::uint16_t(n));
}

// The index type from the header after block 0: 2, the older 1, or 0 for a
// plain file.
int index_type(Library& lib, int handle) {
  std::uint8_t h[kHeaderSize] = {};
  if (read_at(lib, handle, kIndexBlock, h, kHeaderSize) != kHeaderSize) return 0;
  if (h[0] != 0x0D || h[1] != 0x00) return 0;
  if (std::memcmp(h + 2, kSignatureType2, 12) == 0) return 2;
  if (std::memcmp(h + 2, kSignatureType1, 12) == 0) return 1;
  return 0;
}

// Index entry of a record number: entries 253-255 of block 0 hold the
// counters and the header covers entries 256-263, so numbers from 253 on
// skip them.
int entry_of(int record) { return record < kReservedRecords ? record : record + kReservedSkip; }

std::uint32_t record_offset(std::uint16_t entry, int blocks) {
  return blocks <= 1 ? std::uint32_t(entry) * 16 + kIndexBlock
                     : std::uint32_t(entry) * 16 - 16 + std::uint32_t(kIndexBlock) * std::uint32_t(blocks);
}

std::uint16_t word_at(const std::uint8_t* block, int entry) {
  return std::uint16_t(block[2 * entry] | (block[2 * entry + 1] << 8));
}
void put_word(std::uint8_t* block, int entry, std::uint16_t v) {
  block[2 * entry] = std::uint8_t(v);
  block[2 * entry + 1] = std::uint8_t(v >> 8);
}


// A device name (CON, PRN, AUX, NUL, ...) as a record file: WRITE sends
// the record to the device through DOS as a plain record (PRN prints it,
// CON shows it), without first reading the "file" to see whether it is
// indexed -- on CON that read held the procedure until the user typed a
// line, and ate it.  READ of a device and CREATE of one are refused with
// _FILE_ER = 5 (access denied): a device holds no records to read back.
constexpr int kDeviceRecordFile = 5;

int open_record_file(Library& lib, const std::string& name, bool for_writing, bool& device) {
  int h = common::file_open(lib, name.c_str(), for_writing ? kModeReadWrite : kModeRead);
  if (h < 0 && for_writing) h = common::file_create(lib, name.c_str());
  device = h >= 0 && common::file_is_device(lib, h);
  if (device && !for_writing) {
    common::file_close(lib, h);
    return -kDeviceRecordFile;
  }
  return h;
}

}  // namespace

void RecordFiles::close_both() {
  for (File* f : {&rd_, &wr_}) {
    if (f->handle) common::file_close(lib_, f->handle);
    f->handle = 0;
  }
}

void RecordFiles::close_handles() { close_both(); }

void RecordFiles::reset() {
  close_both();
  rd_ = File{};
  wr_ = File{};
}

RecordFiles::Read RecordFiles::read(const std::string& name, std::int16_t record, const Form& form) {
  Read out;
  if (!guard_.guarded([&] { read_guarded(name, record, form, out); })) {
    // The user abandoned a critical error: the operation failed like any
    // other file error, and both files are let go.
    out.record.clear();
    out.end = false;
    out.error = guard_.abandoned_error();
    let_go();
  }
  return out;
}

int RecordFiles::write(const std::string& name, std::string_view value, const Form& form) {
  int error = 0;
  if (!guard_.guarded([&] { error = write_guarded(name, value, form); })) {
    error = guard_.abandoned_error();
    let_go();
  }
  return error;
}

int RecordFiles::open(File& f, const std::string& name, bool for_writing) {
  if (name != f.name) {
    close_both();
    f = File{};
    f.name = name;
  }
  if (f.handle) return 0;
  bool device = false;
  const int h = open_record_file(lib_, name, for_writing, device);
  if (h < 0) return -h;
  f.handle = std::uint16_t(h);
  f.device = device;
  f.type = device ? 0 : index_type(lib_, h);
  return 0;
}

void RecordFiles::let_go() {
  guard_.guarded([&] { close_both(); });
  rd_.handle = wr_.handle = 0;
}

void RecordFiles::read_guarded(const std::string& name, std::int16_t record, const Form& form, Read& out) {
  Library& lib = lib_;
  if ((out.error = open(rd_, name, false)) != 0) return;
  out.opened = true;
  std::vector<std::uint8_t> buf(kRecordBuffer);
  const int h = rd_.handle;
  const std::size_t fixed = form.fixed;
  if (rd_.type == 0) {
    const std::size_t want = fixed ? std::min(fixed, kRecordBuffer) : kRecordBuffer;
    const int got = read_at(lib, h, rd_.pos, buf.data(), want);
    if (got < 0) {
      out.error = -got;
      return;
    }
    if (got == 0) {
      out.end = true;
      return;
    }
    std::string_view all(reinterpret_cast<const char*>(buf.data()), std::size_t(got));
    std::string_view rec = all;
    std::size_t used = all.size();
    // A fixed record longer than the buffer is cut, but the position
    // steps over all of it so that the next record is read whole.
    if (fixed && used == want) used = fixed;
    if (!fixed) {
      const std::string_view end =
          form.delimiter.empty() ? std::string_view("\0", 1) : std::string_view(form.delimiter);
      const std::size_t at = all.find(end);
      if (at != std::string_view::npos) {
        rec = all.substr(0, at);
        used = at + end.size();
      }
    }
    rd_.pos += std::uint32_t(used);
    out.record.assign(rec);
    return;
  }
  // Indexed: the record through its entry.
  const int number_wanted = record < 0 ? int(rd_.pos) : record;
  std::uint8_t block0[kIndexBlock];
  int blocks = 0;
  if (read_at(lib, h, 0, block0, kIndexBlock) == kIndexBlock) blocks = word_at(block0, kEntryBlocks);
  if (rd_.type == 1) blocks = 1;
  const int entry = entry_of(number_wanted);
  std::uint8_t e[2] = {0xFF, 0xFF};
  if (entry < blocks * kIndexEntries && (rd_.type != 1 || number_wanted < kReservedRecords))
    read_at(lib, h, std::uint32_t(entry) * 2, e, 2);
  const std::uint16_t at = std::uint16_t(e[0] | (e[1] << 8));
  if (at == kNoRecord) {
    out.end = true;
    return;
  }
  std::uint8_t lw[2] = {0, 0};
  const std::uint32_t off = record_offset(at, blocks);
  int got = read_at(lib, h, off, lw, 2);
  std::size_t len = std::size_t(lw[0] | (lw[1] << 8));
  if (len == 0) len = 1;
  len = std::min(len, kRecordBuffer);
  if (got == 2) got = common::file_read(lib, h, buf.data(), std::uint16_t(len));
  if (got < 0) {
    out.error = -got;
    return;
  }
  rd_.pos = std::uint32_t(number_wanted + 1);
  out.record.assign(reinterpret_cast<const char*>(buf.data()), std::size_t(got));
}

// The read file is closed but keeps its name and position, so a procedure
// that copies records from one file to another reads on from where it was
// when it reopens it.
int RecordFiles::write_guarded(const std::string& name, std::string_view value, const Form& form) {
  Library& lib = lib_;
  if (const int error = open(wr_, name, true)) return error;
  const int h = wr_.handle;
  auto write_failed = [&](int code) {
    close_both();
    return code > 0 ? code : 0x1D;  // a short write counts as a write fault
  };
  if (wr_.type == 0) {
    std::string bytes(value);
    if (form.fixed)
      bytes.resize(form.fixed, '\0');
    else
      bytes += form.delimiter.empty() ? std::string(1, '\0') : form.delimiter;
    if (!wr_.device && !seek_to(lib, h, 0, kSeekEnd)) return write_failed(0x19);
    const int put = common::file_write(lib, h, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       std::uint16_t(bytes.size()));
    if (put != int(bytes.size())) return write_failed(put < 0 ? -put : 0);
    return 0;
  }
  // Indexed: the next record number gets the next free paragraph.
  std::uint8_t block0[kIndexBlock];
  if (read_at(lib, h, 0, block0, kIndexBlock) != kIndexBlock) return write_failed(0x1E);
  const int blocks = wr_.type == 1 ? 1 : std::max<int>(1, word_at(block0, kEntryBlocks));
  const int count = word_at(block0, kEntryCount);
  const std::uint16_t free = word_at(block0, kEntryFree);
  const int entry = entry_of(count);
  if (entry >= blocks * kIndexEntries || (wr_.type == 1 && count >= kReservedRecords)) {
    close_both();
    return kFileErrIndexFull;
  }
  const std::size_t len = std::min(value.size(), kMaxStringLength);
  // Paragraphs the record takes; the padding fills exactly these, so the
  // next record starts where the free counter says.
  const std::size_t paragraphs = (len + 2) / 16 + 1;
  std::vector<std::uint8_t> rec(paragraphs * 16, 0);
  rec[0] = std::uint8_t(len);
  rec[1] = std::uint8_t(len >> 8);
  if (len) std::memcpy(rec.data() + 2, value.data(), len);
  // The free counter is a 16-bit paragraph number and 0xFFFF means "no
  // record": a record that would carry it past that would wrap round onto
  // the index, so the file counts as full.
  if (std::uint32_t(free) + paragraphs > kNoRecord) {
    close_both();
    return kFileErrIndexFull;
  }
  const std::uint32_t off = record_offset(free, blocks);
  if (write_at(lib, h, off, rec.data(), rec.size()) != int(rec.size())) return write_failed(0);
  put_word(block0, kEntryCount, std::uint16_t(count + 1));
  put_word(block0, kEntryFree, std::uint16_t(free + paragraphs));
  if (entry < kIndexEntries) {
    put_word(block0, entry, free);
  } else {
    std::uint8_t e[2] = {std::uint8_t(free), std::uint8_t(free >> 8)};
    if (write_at(lib, h, std::uint32_t(entry) * 2, e, 2) != 2) return write_failed(0);
  }
  if (write_at(lib, h, 0, block0, kIndexBlock) != kIndexBlock) return write_failed(0);
  return 0;
}

int RecordFiles::create(const std::string& name, int blocks) {
  Library& lib = lib_;
  int h = -1;
  int error = 0;
  const bool done = guard_.guarded([&] {
    // Emptying a file we hold open would leave stale positions behind; the
    // read file keeps its place when it is another file.
    if (name == rd_.name || name == wr_.name) {
      close_both();
      if (name == rd_.name) rd_.pos = 0;
    }
    h = common::file_create(lib, name.c_str());
    if (h >= 0 && common::file_is_device(lib, h)) {
      common::file_close(lib, h);
      h = -kDeviceRecordFile;
    }
    if (h < 0) {
      error = -h;
      return;
    }
    if (blocks != 0) {
      blocks = blocks < 0 ? 1 : std::min(blocks, kMaxIndexBlocks);
      std::uint8_t block[kIndexBlock];
      std::memset(block, 0xFF, sizeof block);
      put_word(block, kEntryBlocks, std::uint16_t(blocks));
      put_word(block, kEntryCount, 0);
      put_word(block, kEntryFree, 1);
      bool ok = common::file_write(lib, h, block, kIndexBlock) == kIndexBlock;
      std::memset(block, 0xFF, sizeof block);
      for (int i = 1; i < blocks && ok; ++i) ok = common::file_write(lib, h, block, kIndexBlock) == kIndexBlock;
      std::uint8_t header[kHeaderSize] = {0x0D, 0x00};
      std::memcpy(header + 2, kSignatureType2, 12);
      ok = ok && write_at(lib, h, kIndexBlock, header, kHeaderSize) == kHeaderSize;
      if (!ok) error = 0x1D;
    }
    common::file_close(lib, h);
    h = -1;
  });
  if (!done) {
    error = guard_.abandoned_error();
    if (h >= 0) guard_.guarded([&] { common::file_close(lib, h); });
    rd_.handle = wr_.handle = 0;
  }
  return error;
}

void RecordFiles::forget(const std::string& name) {
  if (!remembers(name)) return;
  let_go();
  if (name == rd_.name) rd_ = File{};
  if (name == wr_.name) wr_ = File{};
}

}  // namespace kx::runtime
