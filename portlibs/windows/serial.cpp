// Serial line: one line at a time, opened exclusively with CreateFileW("\\.\COMn") for
// overlapped I/O, so a READBYTE waiting on one thread never holds up a SENDBYTE or a modem
// line on another. A named object claims the port as well, so a second program is refused
// even where the driver would share the port (Wine's does). Calls on an open line share
// the lock; OPENCOM and CLOSECOM take it alone, and first signal `cancel` so that waiting
// reads and writes give up at once. Closing waits at most the time-out in force for unsent
// output, then drops it.
#include <atomic>
#include <cstdio>
#include <cwchar>

#include "portlibs/common/description.h"
#include "portlibs/windows/hardware.h"

namespace {

constexpr int32_t kNothing = -1;         // READBYTE's answer when no byte arrives
constexpr int32_t kFirstTimeout = 1000;  // milliseconds, until TIMEOUT sets another
constexpr DWORD kWriteTimeout = 1000;    // ms a byte may wait to go out
constexpr DWORD kQueue = 4096;           // driver buffer sizes asked for, in bytes

struct Line {
  SRWLOCK lock = SRWLOCK_INIT;
  HANDLE handle = INVALID_HANDLE_VALUE;  // guarded by lock
  HANDLE claim = nullptr;                // the named claim on the port, while open
  char name[portcommon::kLongestDescription + 1] = {};  // "COM1", for the reasons
  DCB saved = {};                        // the line's state before OPENCOM
  COMMTIMEOUTS savedtimeouts = {};
  bool restore = false;
  std::atomic<bool> breaking{false};     // TXD(1) in force
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int32_t> timeout{kFirstTimeout};
};

Line line;

void linereason(const char* what, DWORD error) {
  char text[256];
  char cause[300];
  std::snprintf(cause, sizeof cause, "%s:%s:%lu", line.name, what, static_cast<unsigned long>(error));
  portcommon::reason(cause, "%s: %s: %s", line.name, what,
                     winport::errortext(error, text, sizeof text));
}

// READBYTE reads one byte, so a total time-out alone makes it wait up to `ms` for that
// byte. With 0 it reads only a byte already queued (ClearCommError tells), since Wine
// never completes an overlapped read that is to return at once. Writes give up after
// kWriteTimeout.
COMMTIMEOUTS timeouts(int32_t ms) {
  COMMTIMEOUTS t = {};
  t.ReadTotalTimeoutConstant = ms > 0 ? static_cast<DWORD>(ms) : 1;
  t.WriteTotalTimeoutConstant = kWriteTimeout;
  return t;
}

// Runs one overlapped transfer on the open line to its end, or until `cancel` is signalled.
// The caller holds the lock shared. Answers the bytes moved.
DWORD transfer(bool reading, uint8_t* byte) {
  OVERLAPPED o = {};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (o.hEvent == nullptr) return 0;
  DWORD moved = 0;
  const BOOL at_once = reading ? ReadFile(line.handle, byte, 1, &moved, &o)
                               : WriteFile(line.handle, byte, 1, &moved, &o);
  if (!at_once) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      const HANDLE either[] = {o.hEvent, line.cancel};
      const DWORD count = line.cancel != nullptr ? 2 : 1;
      if (WaitForMultipleObjects(count, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(line.handle, &o);
      }
      if (!GetOverlappedResult(line.handle, &o, &moved, TRUE)) moved = 0;
    } else {
      linereason(reading ? "reading" : "writing", error);
      moved = 0;
    }
  }
  CloseHandle(o.hEvent);
  return moved;
}

// Waits up to the time-out in force for what was sent to leave the line; what has not left
// by then is dropped, and said, so closing never waits on a stalled line.
void drain() {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(line.timeout.load());
  COMSTAT queued = {};
  DWORD errors = 0;
  while (ClearCommError(line.handle, &errors, &queued) && queued.cbOutQue > 0 &&
         GetTickCount64() < deadline) {
    Sleep(1);
  }
  if (queued.cbOutQue == 0) return;
  PurgeComm(line.handle, PURGE_TXABORT | PURGE_TXCLEAR);
  char cause[300];
  std::snprintf(cause, sizeof cause, "%s:unsent", line.name);
  portcommon::reason(cause, "%s: CLOSECOM: %lu bytes not sent within the time-out (%d ms): "
                     "dropped", line.name, static_cast<unsigned long>(queued.cbOutQue),
                     static_cast<int>(line.timeout.load()));
}

// Closes the open line, restoring the state it had. The caller holds the lock alone.
bool shut() {
  if (line.handle == INVALID_HANDLE_VALUE) return false;
  if (line.restore) drain();
  if (line.breaking.load()) EscapeCommFunction(line.handle, CLRBREAK);
  if (line.restore) {
    SetCommState(line.handle, &line.saved);
    SetCommTimeouts(line.handle, &line.savedtimeouts);
  }
  CloseHandle(line.handle);
  line.handle = INVALID_HANDLE_VALUE;
  if (line.claim != nullptr) CloseHandle(line.claim);
  line.claim = nullptr;
  line.restore = false;
  line.breaking = false;
  return true;
}

// OPENCOM and CLOSECOM: wakes every waiting transfer, then takes the lock alone.
class Alone {
 public:
  Alone() noexcept {
    if (line.cancel != nullptr) SetEvent(line.cancel);
    AcquireSRWLockExclusive(&line.lock);
    if (line.cancel != nullptr) ResetEvent(line.cancel);
  }
  ~Alone() { ReleaseSRWLockExclusive(&line.lock); }
  Alone(const Alone&) = delete;
  Alone& operator=(const Alone&) = delete;
};

BYTE parity(char p) {
  switch (p) {
    case 'E': return EVENPARITY;
    case 'O': return ODDPARITY;
    case 'M': return MARKPARITY;
    case 'S': return SPACEPARITY;
    default: return NOPARITY;
  }
}

BYTE stopbits(int halves) { return halves == 2 ? ONESTOPBIT : halves == 3 ? ONE5STOPBITS : TWOSTOPBITS; }

// Sets one modem line or the break state through EscapeCommFunction.
int32_t escape(DWORD on, DWORD off, const char* what, int32_t value) {
  winport::Shared hold(&line.lock);
  if (line.handle == INVALID_HANDLE_VALUE) return 0;
  if (!EscapeCommFunction(line.handle, value != 0 ? on : off)) {
    linereason(what, GetLastError());
    return 0;
  }
  if (on == SETBREAK) line.breaking.store(value != 0);
  return 1;
}

uint16_t modem(DWORD bit, const char* what) {
  winport::Shared hold(&line.lock);
  if (line.handle == INVALID_HANDLE_VALUE) return 0;
  DWORD status = 0;
  if (!GetCommModemStatus(line.handle, &status)) {
    linereason(what, GetLastError());
    return 0;
  }
  return (status & bit) != 0 ? 1 : 0;
}

}  // namespace

// 1 when the description is understood and the line is open with the settings it names
// (binary, no flow control, DTR and RTS on); 0 otherwise, with a reason. Opening a line
// while one is open closes that one first.
int32_t PORTCALL OPENCOM(const char* description) {
  portcommon::Description d;
  if (!portcommon::parsedescription(description, &d)) {
    char cause[portcommon::kLongestDescription + 16];
    std::snprintf(cause, sizeof cause, "grammar:%.*s", portcommon::kLongestDescription,
                  description == nullptr ? "(null)" : description);
    portcommon::reason(cause, "OPENCOM: \"%.64s\" is not COMn or COMn:baud,parity,data,stop "
                       "(e.g. COM1:9600,N,8,1)", description == nullptr ? "(null)" : description);
    return 0;
  }
  wchar_t path[portcommon::kLongestDescription + 8];
  if (d.port > 0) {
    std::swprintf(path, sizeof path / sizeof path[0], L"\\\\.\\COM%d", d.port);
  } else if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, d.device, -1, path,
                                 portcommon::kLongestDescription + 1) <= 0) {
    path[0] = L'\0';
  }

  Alone hold;
  shut();
  if (d.port > 0) {
    std::snprintf(line.name, sizeof line.name, "COM%d", d.port);
  } else {
    std::snprintf(line.name, sizeof line.name, "%s", d.device);
  }
  // Global\ reaches the programs of every session; COM1 and \\.\COM1 claim the same.
  wchar_t claim[portcommon::kLongestDescription + 40];
  std::swprintf(claim, sizeof claim / sizeof claim[0], L"Global\\quorlen-serial-%hs", line.name);
  for (wchar_t* c = claim + 7; *c != L'\0'; ++c) {
    if (*c == L'\\') *c = L'/';
  }
  line.claim = CreateMutexW(nullptr, FALSE, claim);
  if (line.claim != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(line.claim);
    line.claim = nullptr;
    char cause[300];
    std::snprintf(cause, sizeof cause, "%s:held", line.name);
    portcommon::reason(cause, "%s: another program holds the port; close it", line.name);
    return 0;
  }
  line.handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (line.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(line.claim);
    line.claim = nullptr;
    char text[256];
    char cause[300];
    std::snprintf(cause, sizeof cause, "%s:open:%lu", line.name, static_cast<unsigned long>(error));
    const char* fix = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? ": no such port (quorlen probe lists the ports)"
                      : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                          ? ": another program holds the port; close it"
                          : "";
    portcommon::reason(cause, "%s: %s%s", line.name, winport::errortext(error, text, sizeof text), fix);
    return 0;
  }

  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  line.saved.DCBlength = sizeof line.saved;
  if (!GetCommState(line.handle, &line.saved) || !GetCommTimeouts(line.handle, &line.savedtimeouts)) {
    linereason("not a serial port", GetLastError());
    shut();
    return 0;
  }
  line.restore = true;
  dcb = line.saved;
  dcb.BaudRate = static_cast<DWORD>(d.baud);
  dcb.ByteSize = static_cast<BYTE>(d.data);
  dcb.Parity = parity(d.parity);
  dcb.StopBits = stopbits(d.stophalves);
  dcb.fBinary = TRUE;
  dcb.fParity = d.parity != 'N';
  dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  if (!SetCommState(line.handle, &dcb)) {
    char what[96];
    std::snprintf(what, sizeof what, "the driver refuses %ld baud, parity %c, %d data bits",
                  static_cast<long>(d.baud), d.parity, d.data);
    linereason(what, GetLastError());
    shut();
    return 0;
  }
  DCB set = {};
  set.DCBlength = sizeof set;
  if (GetCommState(line.handle, &set) && set.BaudRate != dcb.BaudRate) {
    char cause[300];
    std::snprintf(cause, sizeof cause, "%s:rounded:%ld", line.name, static_cast<long>(d.baud));
    portcommon::reason(cause, "%s: %ld baud asked, the driver set %lu", line.name,
                       static_cast<long>(d.baud), static_cast<unsigned long>(set.BaudRate));
  }
  COMMTIMEOUTS t = timeouts(line.timeout.load());
  SetupComm(line.handle, kQueue, kQueue);
  PurgeComm(line.handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  if (!SetCommTimeouts(line.handle, &t)) {
    linereason("time-outs", GetLastError());
    shut();
    return 0;
  }
  return 1;
}

// 1 when a line was open and is now closed, its earlier state restored; 0 when none was.
int32_t PORTCALL CLOSECOM(void) {
  Alone hold;
  return shut() ? 1 : 0;
}

// The next byte, 0..255; -1 when none comes within the time-out or no line is open.
int32_t PORTCALL READBYTE(void) {
  winport::Shared hold(&line.lock);
  if (line.handle == INVALID_HANDLE_VALUE) return kNothing;
  if (line.timeout.load() == 0) {
    COMSTAT queued = {};
    DWORD errors = 0;
    if (!ClearCommError(line.handle, &errors, &queued) || queued.cbInQue == 0) return kNothing;
  }
  uint8_t byte = 0;
  return transfer(true, &byte) == 1 ? byte : kNothing;
}

// Sends the low 8 bits of `value`: 1 when sent, 0 when no line is open or it fails.
int32_t PORTCALL SENDBYTE(uint16_t value) {
  winport::Shared hold(&line.lock);
  if (line.handle == INVALID_HANDLE_VALUE) return 0;
  uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  return transfer(false, &byte) == 1 ? 1 : 0;
}

int32_t PORTCALL RTS(int32_t on) { return escape(SETRTS, CLRRTS, "RTS", on); }
int32_t PORTCALL DTR(int32_t on) { return escape(SETDTR, CLRDTR, "DTR", on); }
// TXD(1) holds the transmit line in the break state, TXD(0) releases it.
int32_t PORTCALL TXD(int32_t on) { return escape(SETBREAK, CLRBREAK, "TXD (break)", on); }

uint16_t PORTCALL CTS(void) { return modem(MS_CTS_ON, "CTS"); }
uint16_t PORTCALL DSR(void) { return modem(MS_DSR_ON, "DSR"); }
uint16_t PORTCALL RI(void) { return modem(MS_RING_ON, "RI"); }
uint16_t PORTCALL DCD(void) { return modem(MS_RLSD_ON, "DCD"); }

// Sets how long READBYTE waits, in milliseconds (0: not at all); a negative time-out is
// refused. Answers the time-out in force afterwards.
int32_t PORTCALL TIMEOUT(int32_t milliseconds) {
  winport::Shared hold(&line.lock);
  if (milliseconds < 0) return line.timeout.load();
  line.timeout.store(milliseconds);
  if (line.handle != INVALID_HANDLE_VALUE) {
    COMMTIMEOUTS t = timeouts(milliseconds);
    if (!SetCommTimeouts(line.handle, &t)) linereason("time-outs", GetLastError());
  }
  return milliseconds;
}
