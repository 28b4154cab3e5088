// DOS for the substitute PC: INT 21 and its companions (INT 20, 23, 24, 27)
// as native handlers behind the real vectors, over a memory arena in
// emulated memory, drives on host folders and native programs that run on
// fibers of their own.
//
// Layers: int21.cpp unpacks registers; files.cpp, console.cpp and
// process.cpp are the services; host_drive.cpp is the backend on a host
// folder.  All DOS state a program can address (PSPs, environments, the
// MCB chain, the InDOS flag, disk transfer areas) lives in emulated memory
// at the places DOS keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cpu.h"
#include "pc/dos/arena.h"
#include "pc/dos/catalogue.h"
#include "pc/dos/constants.h"
#include "pc/dos/host_drive.h"
#include "pc/dos/names.h"
#include "pc/fiber.h"
#include "pc/machine.h"

namespace pc::dos {

// A gigabyte per drive unless told otherwise: more than any program of the
// time wrote, and a runaway write stops long before the host disk fills.
inline constexpr uint64_t kDefaultDriveLimit = uint64_t(1) << 30;

struct DosConfig {
  // Host folder of drive C:, created on first use.
  std::string drive_c = "kxdrive";
  // Host folders of the floppy drives; empty: no disk in the drive.
  std::string floppy_a, floppy_b;
  // The date DOS starts with; year 0 takes the host's local date.
  int year = 0, month = 1, day = 1;
  // Room for the files on each drive, in bytes (0: no limit): a procedure
  // or program that writes more finds the disk full.
  uint64_t drive_limit = kDefaultDriveLimit;
  // The first program's environment.
  std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "PROMPT=$P$G"};
};

// Thrown inside a program's own fiber to end the program (4C, INT 20, an
// aborted critical error, Ctrl-C); caught at the program's entry.
struct ProgramExit {
  uint8_t code = 0;
  uint8_t type = term::normal;
};

class Process;
struct ProgramImage;

class Dos {
 public:
  Dos(Machine& m, DosConfig cfg = {});
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Machine& machine() { return m_; }
  ProgramCatalogue& catalogue() { return catalogue_; }
  Arena& arena() { return arena_; }
  const DosConfig& config() const { return cfg_; }

  // Starts `program` (a catalogue name) as the first process, whose parent
  // is itself, as the foreground program.  Called from the host before the
  // machine runs.  Returns 0 or a DOS error code.
  uint16_t boot(std::string_view program, std::string_view tail = {});
  // Unwinds every program fiber, resident ones included.  Must run while
  // the devices those programs were using still exist; ~Dos calls it.
  void shutdown();

  uint16_t current_psp() const { return psp_; }
  FarPtr indos_address() const { return {kKernelSeg, kInDosOff}; }
  uint8_t indos() const { return m_.mem.read8(indos_address()); }
  int current_drive() const { return drive_; }
  HostDrive* drive(int n) { return n >= 0 && n < 26 ? drives_[size_t(n)].get() : nullptr; }
  // Return code and termination type of the last program that ended.
  uint16_t last_return() const { return return_code_; }
  // Programs still in memory (running or resident), by PSP segment.
  std::vector<uint16_t> live_programs() const;
  // Those that stayed resident, oldest first.
  std::vector<uint16_t> resident_programs() const;
  const NativeProgram* program_of(uint16_t psp) const;

  // The INT 21 dispatcher (int21.cpp); public so tests and resident
  // programs' chains can reach DOS behind whatever the vector holds.
  void int21(Regs& r);

 private:
  friend class Process;
  friend struct InDosScope;
  struct OpenFile {
    enum class Kind { none, con, aux, prn, nul, file } kind = Kind::none;
    int fd = -1;
    int refs = 0;
    uint8_t mode = 2;  // 0 read, 1 write, 2 both
    int drive = 0;
    uint32_t pos = 0;
    bool written = false;
    bool raw = false;  // a device in binary mode (44/01): reads take bytes as they come
  };
  struct ProgramRecord {
    const NativeProgram* program = nullptr;
    std::unique_ptr<NativeProgram> file_program;  // a program file's: `program` points here
    std::unique_ptr<Process> process;
    std::unique_ptr<Fiber> fiber;  // declared last: unwound first
    uint16_t parent_dta_seg = 0, parent_dta_off = 0;
    bool resident = false;
    uint64_t started = 0;  // order of creation
  };

  // --- processes (process.cpp) ---
  uint16_t exec(std::string_view path, FarPtr params);
  uint16_t create_process(const NativeProgram& prog, std::string_view full_name, uint16_t env_source,
                          const uint8_t* tail, size_t tail_len, FarPtr fcb1, FarPtr fcb2, uint16_t parent,
                          uint16_t& psp);
  void run_program(uint16_t psp);
  // A program file at `path` (NAME, NAME.COM or NAME.EXE; the last part
  // becomes the file's name): 0 and the program that loads and runs it on
  // the x86 processor, or a DOS error (2 when there is no such file).
  uint16_t program_file(DosPath& path, HostDrive& drv, std::unique_ptr<NativeProgram>& out);
  uint16_t read_program_file(const DosPath& path, HostDrive& drv, ProgramImage& img);
  // EXEC 4B03: the image of the file `name` (any name) at the segment the
  // block at `params` gives, relocated by its factor; nothing runs.
  uint16_t load_overlay(std::string_view name, FarPtr params);
  // The processor faulted with nobody to handle it: says so on the
  // console and ends the current program (or the guest code called from a
  // task that cannot end it).
  void fault(std::string_view message);
  [[noreturn]] void terminate(uint8_t code, uint8_t type);
  void finish_process(uint16_t psp, uint8_t code, uint8_t type);
  void stay_resident(uint16_t paragraphs, uint8_t code);
  bool in_memory(uint16_t psp, const ProgramRecord& rec) const;
  bool on_program_fiber() const;
  // Whether the running code is a program that can end itself (terminate)
  // or stay resident: the current program on its own fiber, in the
  // foreground for staying resident.  A resident module's background task,
  // switched in by an interrupt hook, is neither: its INT 20, 27, 21/31 and
  // 21/4C are refused with carry set and AX = 1.
  bool may_terminate() const { return on_program_fiber(); }
  bool may_stay_resident() const;

  // --- console (console.cpp) ---
  void con_out(uint8_t c);
  void con_write(std::string_view s);
  // One byte to LPT1 through the BIOS; false when the printer timed out.
  bool prn_out(uint8_t c);
  bool con_key_ready();
  uint16_t con_key_wait();
  uint8_t con_read(bool echo, bool check_break);
  uint8_t con_direct(Regs& r);  // 06
  void line_input(FarPtr buffer);
  std::string read_line(size_t max);
  std::string edit_line(size_t max, const std::string& templ);
  void check_break(uint8_t c);
  // The INT 1B flag seen: cleared, with the BIOS's zero word for it.
  void break_taken();
  void raise_break();

  // --- critical errors ---
  uint8_t critical(int drive, uint8_t code, bool write, uint8_t area);
  template <class F>
  uint16_t with_retry(int drive, bool write, uint8_t area, F&& op);

  // --- files and directories (files.cpp) ---
  uint16_t resolve(FarPtr name, LastPart last, DosPath& out, HostDrive*& drv);
  uint16_t resolve(std::string_view name, LastPart last, DosPath& out, HostDrive*& drv);
  int device_of(const DosPath& p) const;  // OpenFile::Kind or -1
  uint16_t open(FarPtr name, uint8_t mode, uint16_t& handle);
  uint16_t open(std::string_view name, uint8_t mode, uint16_t& handle);
  // `access` is the handle's (0 read, 1 write, 2 both); `only_new` fails
  // on an existing file (5B, 6C).
  uint16_t create(FarPtr name, uint8_t attrs, uint16_t& handle, uint8_t access = 2, bool only_new = false);
  uint16_t create(std::string_view name, uint8_t attrs, uint16_t& handle, uint8_t access = 2, bool only_new = false);
  // 5A: a new file of a made-up name in directory `dir` (which ends with a
  // backslash); the name is appended there.
  uint16_t create_temporary(FarPtr dir, uint8_t attrs, uint16_t& handle);
  // 6C: open, create or replace by `action`; `taken` 1 opened, 2 created,
  // 3 replaced.
  uint16_t open_extended(FarPtr name, uint16_t mode, uint8_t attrs, uint16_t action, uint16_t& handle,
                         uint16_t& taken);
  // 67: room for `count` handles in the current program's table.
  uint16_t set_handle_count(uint16_t count);
  uint16_t close(uint16_t handle);
  uint16_t read(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done);
  uint16_t write(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done);
  uint16_t seek(uint16_t handle, uint8_t method, int32_t offset, uint32_t& pos);
  uint16_t remove(FarPtr name);
  uint16_t rename(FarPtr from, FarPtr to);
  uint16_t mkdir(FarPtr name);
  uint16_t rmdir(FarPtr name);
  uint16_t chdir(FarPtr name);
  uint16_t getcwd(uint8_t drive, FarPtr buf);
  uint16_t find_first(FarPtr pattern, uint8_t attrs);
  uint16_t find_next();
  uint16_t find_fill(FarPtr dta, uint16_t dir_id, const std::string& pattern11, uint8_t attrs, uint16_t index);
  uint16_t device_info(uint16_t handle, uint16_t& info);
  uint16_t set_device_info(uint16_t handle, uint16_t info);
  // 44/06 and 44/07: 0xFF ready (input waiting, not at the end of a file),
  // 0x00 not.
  uint16_t input_status(uint16_t handle, uint8_t& status);
  uint16_t output_status(uint16_t handle, uint8_t& status);
  // 44/08: whether drive `drive` (0 current, 1 = A) takes removable disks.
  uint16_t removable(uint8_t drive, bool& yes);
  uint16_t get_attributes(FarPtr name, uint8_t& attrs);
  uint16_t set_attributes(FarPtr name, uint16_t attrs);
  uint16_t file_date(uint16_t handle, bool set, uint16_t& time, uint16_t& date);
  uint16_t disk_space(uint8_t drive, uint16_t& clusters_free, uint16_t& clusters);
  // 38/00: the country information of the United States (country code 1).
  void country_info(FarPtr buffer);
  uint16_t new_handle(int sft, uint16_t& handle);
  int sft_of(uint16_t handle) const;  // -1 when invalid
  FarPtr jft() const;
  int jft_size() const;
  void close_all_handles(uint16_t psp);
  std::vector<std::string> cwd_parts(int drive) const { return cwd_[size_t(drive)]; }
  std::vector<DirEntry> listing(const DosPath& dir, HostDrive& drv, uint16_t& error);
  // The listing of the last directory searched, read again only when DOS
  // changed a drive since or the host directory's stamp moved: a find-next
  // walk through n files then costs n, not n squared.
  const std::vector<DirEntry>* search_listing(const DosPath& dir, HostDrive& drv, uint16_t& error);

  // --- date and time ---
  void get_date(int& y, int& mo, int& d, int& dow);
  // The time of day from the BIOS tick count, in hundredths of a second.
  uint64_t hundredths_since_midnight() const;
  // Sets the BIOS tick count to the time of day given in hundredths.
  void set_hundredths_since_midnight(uint64_t hundredths);
  bool set_date(int y, int mo, int d);

  Machine& m_;
  DosConfig cfg_;
  Arena arena_;
  ProgramCatalogue catalogue_;
  std::array<std::unique_ptr<HostDrive>, 26> drives_;
  std::array<std::vector<std::string>, 26> cwd_;
  int drive_ = 2;
  FarPtr dta_{};
  uint16_t psp_ = 0;
  std::vector<OpenFile> sft_;
  uint16_t return_code_ = 0;
  uint16_t last_error_ = 0;   // what 59 reports: the code of the last failed call
  bool break_check_ = false;  // 33/01: BREAK ON or OFF, as programs set and read it
  bool verify_ = false;       // 2E: the verify switch
  uint16_t strategy_ = 0;     // 58: how 48 picks a free block (low two bits: Arena::Fit)
  uint32_t temp_names_ = 0;   // 5A: the next made-up name to try
  FarPtr case_map_{};         // 38: the routine that upper-cases characters past 0x7F
  FarPtr idle_entry_{};       // DOS's own INT 28: a vector holding anything else is hooked
  bool scan_pending_ = false;
  uint8_t pending_scan_ = 0;
  int column_ = 0;
  std::string con_line_;  // cooked console input not yet read through a handle
  bool break_pending_ = false;
  std::vector<DosPath> search_dirs_;
  struct SearchListing {
    DosPath dir;
    bool valid = false;
    uint64_t stamp = 0, changes = 0;
    std::vector<DirEntry> entries;
  } search_listing_;
  uint64_t disk_changes_ = 0;  // DOS calls that wrote to a drive
  long days_ = 0;        // days since 1980-01-01
  uint8_t last_midnight_ = 0;
  bool shutting_down_ = false;
  std::map<uint16_t, ProgramRecord> programs_;
  uint64_t next_start_ = 0;
};

// RAII for the InDOS flag: raised while a DOS call runs.
struct InDosScope {
  explicit InDosScope(Dos& d);
  ~InDosScope();
  void leave();   // the call is leaving DOS early (EXEC's child, staying resident)
  void reenter();
  Dos& dos;
  bool inside = true;
};

}  // namespace pc::dos
