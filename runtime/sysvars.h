// System variable numbers, in the compiler's order (negative variable
// numbers).  Names follow the spelling procedures use, without the
// underscore.
#pragma once

#include <cstdint>

namespace kx::runtime::sv {

enum : int16_t {
  TIMEOUT = -1,
  DELAY = -2,
  DISPCOL = -3,
  ERROR = -4,
  TIME = -5,
  SECS = -6,
  DAY = -7,
  MONTH = -8,
  YEAR = -9,
  CURX = -10,
  CURY = -11,
  STACK = -12,
  MONTH_S = -13,
  MODE = -14,
  DISP_ON = -15,
  DAY_S = -16,
  WINDOW = -17,
  FLIP_TI = -18,
  WHEN_TI = -19,
  LAST_KE_S = -20,
  LAST_KE = -21,
  TRACE = -22,
  STRFREE = -23,
  SAVATTR = -24,
  NOTELEN = -25,
  DEFSEG = -26,
  AX = -27,
  BX = -28,
  CX = -29,
  DX = -30,
  SI = -31,
  DI = -32,
  BP = -33,
  DS = -34,
  ES = -35,
  FLAGS = -36,
  HOURS = -37,
  MINS = -38,
  AX_S = -39,
  BX_S = -40,
  CX_S = -41,
  DX_S = -42,
  SI_S = -43,
  DI_S = -44,
  BP_S = -45,
  BASE = -46,
  WIDTH = -47,
  IF_SCRN = -48,
  WE_SCRN = -49,
  DI_SCRN = -50,
  TYPE_ID = -51,
  DOS_OK = -52,
  FILE_ER = -53,
  EOF_ = -54,
  PATH_S = -55,
  ACC_FLA = -56,
  SNOW = -57,
  KX_VEC = -58,
  BORDER = -59,
  BORDCOL = -60,
  BORDER_S = -61,
  HOTKEY = -62,
  USER_SS = -63,
  USER_SP = -64,
  CLK_RAT = -65,
  XT_FLAG = -66,
  WAIT_MT = -67,
  DOS_INH = -68,
  LAST_SC = -69,
  BAR_COL = -70,
  BAR_W = -71,
  BAR_X = -72,
  FIRSTCH = -73,
  PROMPT_S = -74,
  VERSION_S = -75,
  KEYBOAR = -76,
};

inline constexpr int kNamed = 76;

// Slot of a numeric variable number (system or user).
constexpr int slot(int n) { return n + 80; }

// Reading _DOS_OK from the task waits while DOS is busy; reading any other
// number neither waits nor raises an event.
constexpr bool read_may_wait(int n) { return n == DOS_OK; }

// Reading one of these computes its value (Runtime::sys_read); any other
// system number reads its slot as it stands, which the loop then does
// itself.
constexpr bool read_is_computed(int n) {
  switch (n) {
    case TIMEOUT: case DELAY: case AX_S: case BX_S: case CX_S: case TIME: case SECS: case HOURS: case MINS:
    case DAY: case MONTH: case YEAR: case CURX: case CURY: case MODE: case LAST_KE: case STRFREE: case DOS_OK:
    case KX_VEC: case USER_SS: case USER_SP: case FLIP_TI: case WHEN_TI: case BASE: case WIDTH: case ACC_FLA:
    case SNOW: case CLK_RAT: case XT_FLAG: case WAIT_MT: case DOS_INH: case LAST_SC: case BAR_COL: case BAR_W:
    case BAR_X: case FIRSTCH:
      return true;
    default:
      return false;
  }
}

}  // namespace kx::runtime::sv
