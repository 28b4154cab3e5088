// KXHELP, the resident help viewer: loads the help file once, stays
// resident behind the help service at base + 12 and shows the topic each
// module asks for when the user presses keypad 5.  A second start hands its
// file name to the resident copy.
#pragma once

#include <cstdint>

#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::help {

inline constexpr char kBanner[] = "\r\nVelmarkos kx\xFD - Help program";
inline constexpr char kBannerSecond[] = "\r\nKeypad 5 shows help on whatever kx screen you are on";
inline constexpr char kLoading[] = "\r\nLoading text please wait ";
inline constexpr char kFailureStart[] = "\n\r\x07";
inline constexpr char kFailureFormat[] = "Help file (%s) is missing or invalid";

// Service functions (AH) at base + 12.
namespace service {
inline constexpr uint8_t reload_and_help = 0;  // AL = 0: load the file again first
inline constexpr uint8_t help = 1;             // BX = first topic, ES:DI = the caller's key service
inline constexpr uint8_t lookup = 2;           // BX = topic -> ES:SI text, ES:BX title
inline constexpr uint8_t show = 3;             // BX = topic, drawn without interaction
inline constexpr uint8_t load = 4;             // DS:SI = file name (13 bytes copied)
inline constexpr uint8_t uninstall = 0xFF;
}  // namespace service

// The program's data segment (PSP + 0x10), from its start.  The help text
// buffer is where the topic lookup's addresses point.
namespace layout {
inline constexpr uint16_t service_entry = 0x0034;  // the signature block fills 0x00-0x33
inline constexpr uint16_t keyboard_entry = 0x0038;  // our link in the BIOS keyboard interrupt's chain
inline constexpr uint16_t file_name = 0x0040;      // kFileNameMax bytes and a zero
inline constexpr uint16_t messages = 0x0100;       // 1 KiB: the Process helpers' scratch area
inline constexpr uint16_t library = 0x0500;        // the common library's area
inline constexpr uint16_t stack = 0x0900;          // the service's own stack
inline constexpr uint16_t stack_top = 0x0B00;
inline constexpr uint16_t buffer = 0x0B00;         // the help text, kBufferSize bytes
}  // namespace layout

// The program as EXEC runs it (registered as KXHELP.EXE).
int kxhelp_main(pc::dos::Process& p);
pc::dos::NativeProgram kxhelp_program();

}  // namespace kx::help
