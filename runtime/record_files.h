// Record files: the read file and the write file of READ, WRITE, CREATE and
// F_RESET, plain (NUL-ended, delimited, fixed-length) or indexed, with the
// DOS work that reads and writes their records.  All access goes through the
// common library's DOS wrappers on the machine; every piece of it runs
// inside the guard the runtime gives (the critical-error dialogue behind
// INT 24), and what an operation did comes back as a result for the
// interpreter to put into the procedure's variables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kx::common {
class Library;
}

namespace kx::runtime {

inline constexpr std::size_t kRecordBuffer = 4000;
inline constexpr std::size_t kMaxFixedLength = 4096;

// Record file layout.
inline constexpr std::uint16_t kIndexBlock = 512;
inline constexpr int kIndexEntries = 256;           // 16-bit entries per block
// Block 0 ends in three counters: index blocks, records written, next free paragraph.
inline constexpr int kEntryBlocks = 253, kEntryCount = 254, kEntryFree = 255;
inline constexpr int kReservedRecords = 253;        // record numbers that use entries 0-252
inline constexpr int kReservedSkip = 11;            // from 253 on: entry = number + 11
inline constexpr std::uint16_t kHeaderSize = 16;
inline constexpr std::uint16_t kNoRecord = 0xFFFF;
inline constexpr char kSignatureType2[] = "VELMARKOS kx";
inline constexpr char kSignatureType1[] = "VELMARKOS/kx";
inline constexpr int kFileErrIndexFull = 11;

// Runs DOS file work so that a critical error asks the user instead of the
// foreground program.  False when the user abandoned the work: it was cut
// off where DOS asked, and abandoned_error() is the DOS error to report.
class FileGuard {
 public:
  virtual ~FileGuard() = default;
  virtual bool guarded(const std::function<void()>& work) = 0;
  virtual std::int16_t abandoned_error() const = 0;
};

class RecordFiles {
 public:
  RecordFiles(common::Library& lib, FileGuard& guard) : lib_(lib), guard_(guard) {}

  // How a plain file's records end: fixed bytes long, else at the delimiter
  // (empty: a NUL).
  struct Form {
    std::size_t fixed = 0;
    std::string delimiter;
  };
  struct Read {
    bool opened = false;  // the file is open: _EOF and _FILE_ER start at 0
    bool end = false;     // no record there (_EOF = 1)
    int error = 0;        // the DOS error (or ours) for _FILE_ER, 0 none
    std::string record;   // what the variable gets (empty unless read)
    bool ok() const { return opened && !end && error == 0; }
  };
  // The record (record < 0: the next one) of the named file.
  Read read(const std::string& name, std::int16_t record, const Form& form);
  // Appends a record; 0 or the error.
  int write(const std::string& name, std::string_view value, const Form& form);
  // Creates an empty file, indexed with that many index blocks unless 0;
  // 0 or the error.
  int create(const std::string& name, int blocks);
  // The read or the write file has that name.
  bool remembers(const std::string& name) const { return name == rd_.name || name == wr_.name; }
  // F_RESET: a file of ours of that name is closed and forgotten.
  void forget(const std::string& name);
  // Closes and forgets both (reset, UNHOOK).
  void reset();

  // The handles live in the foreground program's table, which DOS empties
  // when the program ends: whenever the task waits they are closed, and the
  // next READ or WRITE opens the file again where it was.
  bool holding_handles() const { return rd_.handle != 0 || wr_.handle != 0; }
  void close_handles();

 private:
  struct File {
    std::string name;          // full path, empty = none remembered
    std::uint16_t handle = 0;  // 0 = not open
    int type = 0;              // 0 plain, 1 or 2 indexed
    std::uint32_t pos = 0;
    bool device = false;       // a device (PRN, CON, ...): written to as it comes, never read
  };
  void read_guarded(const std::string& name, std::int16_t record, const Form& form, Read& out);
  int write_guarded(const std::string& name, std::string_view value, const Form& form);
  // Makes f the file of that name, open; 0 or the error.
  int open(File& f, const std::string& name, bool for_writing);
  void close_both();
  // Closes both inside the guard (after an abandoned dialogue too): their
  // handles are gone whatever DOS said.
  void let_go();

  common::Library& lib_;
  FileGuard& guard_;
  File rd_, wr_;
};

}  // namespace kx::runtime
