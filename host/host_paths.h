// Checks of the host folders and files the command line is given, shared by
// `kx pc`, `kx run` and `kx test`, so each refusal reads the same.
#pragma once

#include <iosfwd>
#include <string>

namespace kx::host {

// The folder behind drive C:: created when it does not exist yet.  False
// with "CMD: --drive PATH ..." on `err` when PATH is something else than a
// folder or cannot be created.
bool prepare_drive(const std::string& cmd, const std::string& path, std::ostream& err);

// The folder in drive A: must exist (empty: no disk, fine).
bool check_floppy(const std::string& cmd, const std::string& path, std::ostream& err);

// Reads a key script named by --keys; false with the reason and a hint that
// the option takes a file name.
bool read_key_script_file(const std::string& cmd, const std::string& path, std::string& text, std::ostream& err);

// A .KXL file written with an editor of this machine is most likely UTF-8;
// the PC's text is code page 437.  Valid UTF-8 with characters beyond ASCII
// that code page 437 all has becomes those bytes (é becomes 0x82; a leading
// byte-order mark goes); anything
// else (ASCII, a file the workbench saved, a character the PC lacks) stays
// byte for byte.
std::string kxl_text_from_host(std::string bytes);

}  // namespace kx::host
