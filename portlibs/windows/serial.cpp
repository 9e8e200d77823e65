// Serial line: \\.\COMn opened exclusively with CreateFileW for overlapped I/O, so a read
// waiting on one thread never holds up a write or a modem line on another. A named object
// claims the port as well, so a second program is refused even where the driver would share
// the port (Wine's does). wake() signals `cancel`, and a waiting transfer gives up at once.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

#include "portlibs/front/front.h"
#include "portlibs/front/selector.h"
#include "portlibs/front/settings.h"
#include "portlibs/front/spy.h"
#include "portlibs/windows/backend.h"
#include "portlibs/windows/serialports.h"
#include "portlibs/net/netline.h"

namespace front {
struct Line {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE claim = nullptr;  // the named claim on the port
  HANDLE cancel = nullptr;  // signalled when the line closes
  DCB saved = {};           // the line's state before OPENCOM
  COMMTIMEOUTS savedtimeouts = {};
  std::atomic<bool> breaking{false};  // TXD(1) in force
  std::mutex timeoutslock;            // the read and write time-outs set, and setting them
  DWORD readms = 0;
  DWORD writems = 0;
};
}  // namespace front

namespace windowsbackend {
namespace {

constexpr DWORD kQueue = 4096;  // driver buffer sizes asked for, in bytes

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

// The milliseconds left until `deadline`, at least 1 (a total time-out of 0 means none).
DWORD msuntil(Nanoseconds deadline) {
  const Nanoseconds left = deadline - front::now();
  if (left <= 0) return 0;
  const Nanoseconds ms = (left + 999999) / 1000000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
}

// A read waits on the total time-out alone for its one byte; a write gives up after its own.
bool settimeouts(Line* line, DWORD readms, DWORD writems) {
  std::lock_guard<std::mutex> hold(line->timeoutslock);
  if (readms == 0) readms = line->readms;
  if (writems == 0) writems = line->writems;
  if (readms == line->readms && writems == line->writems) return true;
  COMMTIMEOUTS t = {};
  t.ReadTotalTimeoutConstant = readms;
  t.WriteTotalTimeoutConstant = writems;
  if (!SetCommTimeouts(line->handle, &t)) return false;
  line->readms = readms;
  line->writems = writems;
  return true;
}

// Runs one overlapped transfer to its end, or until the line's cancel is signalled.
// Answers the bytes moved; *error is the system's error when it failed.
DWORD transfer(Line* line, bool reading, uint8_t* bytes, DWORD n, DWORD* error) {
  *error = 0;
  OVERLAPPED o = {};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (o.hEvent == nullptr) {
    *error = GetLastError();
    return 0;
  }
  DWORD moved = 0;
  const BOOL at_once = reading ? ReadFile(line->handle, bytes, n, &moved, &o)
                               : WriteFile(line->handle, bytes, n, &moved, &o);
  if (!at_once) {
    const DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) {
      const HANDLE either[] = {o.hEvent, line->cancel};
      if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(line->handle, &o);
      }
      if (!GetOverlappedResult(line->handle, &o, &moved, TRUE)) moved = 0;
    } else {
      *error = e;
      moved = 0;
    }
  }
  CloseHandle(o.hEvent);
  return moved;
}

}  // namespace

namespace {

// QUORLEN_COMn (or the handed-over setting), read once, at the first OPENCOM: a line across
// the network (socket://, rfc2217://), another COM port (COM7, \\.\COM7), or a selector
// (usb:VID:PID..., looked up in SetupAPI's list at each OPENCOM); without one, Windows' own
// COMn.
struct Mapping {
  char* value[front::kHighestCom + 1] = {};
  Mapping() {
    for (int n = 1; n <= front::kHighestCom; ++n) {
      char name[32];
      char text[1024];
      std::snprintf(name, sizeof name, "QUORLEN_COM%d", n);
      const char* handed = front::handedover(name);
      DWORD length = 0;
      if (handed != nullptr) {
        length = static_cast<DWORD>(std::strlen(handed));
        if (length < sizeof text) std::memcpy(text, handed, length + 1);
      } else {
        length = GetEnvironmentVariableA(name, text, sizeof text);
      }
      if (length == 0 || length >= sizeof text) continue;
      value[n] = static_cast<char*>(std::malloc(length + 1));
      if (value[n] != nullptr) std::memcpy(value[n], text, length + 1);
    }
  }
};

const Mapping& mapping() {
  static const Mapping m;
  return m;
}

// n of COMn or \\.\COMn, 1..255; 0 for any other name.
int comnumber(const char* name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  if (_strnicmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
  char* end = nullptr;
  const long n = std::strtol(name + 3, &end, 10);
  return *end == '\0' && n >= 1 && n <= front::kHighestCom ? static_cast<int>(n) : 0;
}

// The device COMn's mapping `value` names (COMn itself without one), or null, said, where it
// names none.
const char* resolvemapping(int port, const char* value) {
  thread_local char name[300];
  std::snprintf(name, sizeof name, "COM%d", port);
  if (value == nullptr) return name;
  if (front::isnetworkline(value)) return value;
  if (const int other = comnumber(value)) {
    std::snprintf(name, sizeof name, "COM%d", other);
    return name;
  }
  front::Selector selector;
  char why[front::kLongestReason + 1];
  char refused[256];
  char com[16];
  std::snprintf(com, sizeof com, "COM%d", port);
  switch (front::parseselector(value, &selector, refused, sizeof refused)) {
    case front::SelectorParse::path:
      front::tell({"config", com, "mapping"}, "QUORLEN_COM%d=%.200s: not a COM port, a network line "
                  "(socket://, rfc2217://) or a selector (usb:VID:PID, usb@HUB-PORT, match:TEXT): %s is used",
                  port, value, com);
      return name;
    case front::SelectorParse::malformed:
      front::tell({"config", com, "mapping", 1}, "QUORLEN_COM%d=%.200s: %s", port, value, refused);
      return nullptr;
    case front::SelectorParse::selector:
      break;
  }
  auto* list = static_cast<front::SerialDevices*>(std::malloc(sizeof(front::SerialDevices)));
  if (list == nullptr) return nullptr;
  listserial(list);
  char who[192];
  std::snprintf(who, sizeof who, "%s (%.160s)", com, value);
  const int i = front::resolveselector(selector, *list, who, why, sizeof why);
  if (i >= 0) {
    std::snprintf(name, sizeof name, "%s", list->device[i].path);
  } else {
    unsigned long code = 5381;
    for (const char* c = why; *c != '\0'; ++c) code = code * 33 + static_cast<unsigned char>(*c);
    front::tell({"config", com, "mapping", static_cast<long>(code & 0x7fffffff)}, "%s", why);
  }
  std::free(list);
  return i >= 0 ? name : nullptr;
}

const char* serialdevice(int port) {
  const char* value = port >= 1 && port <= front::kHighestCom ? mapping().value[port] : nullptr;
  if (!front::isspied(value)) return resolvemapping(port, value);
  // spy:MAPPING?log=FILE: MAPPING resolved as alone, the spy kept around it.
  thread_local char spied[2 * 4096 + 16];
  char why[256];
  const char* device = front::resolvespied(value, [port](const char* mapping) {
    return resolvemapping(port, mapping);
  }, spied, sizeof spied, why, sizeof why);
  if (device == nullptr && why[0] != '\0') {
    char com[16];
    std::snprintf(com, sizeof com, "COM%d", port);
    front::tell({"config", com, "mapping", 2}, "QUORLEN_COM%d=%.200s: %s", port, value, why);
  }
  return device;
}

Outcome openline(const front::Description& d, const char* device, Line** out, uint32_t* rate) {
  wchar_t path[4096 + 8];
  // The COM port the device names: COMn's own, or the one its mapping chose.
  const int com = comnumber(device) > 0 ? comnumber(device) : d.com;
  if (com > 0) {
    std::swprintf(path, sizeof path / sizeof path[0], L"\\\\.\\COM%d", com);
  } else if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, device, -1, path, 4096) <= 0) {
    return front::failed("not a path", GetLastError());
  }
  Line* line = new (std::nothrow) Line;
  if (line == nullptr) return front::failed("no memory for the line", ERROR_OUTOFMEMORY);
  // Global\ reaches the programs of every session; COM1 and \\.\COM1 claim the same.
  wchar_t claim[4096 + 40];
  if (com > 0) {
    std::swprintf(claim, sizeof claim / sizeof claim[0], L"Global\\quorlen-serial-COM%d", com);
  } else {
    std::swprintf(claim, sizeof claim / sizeof claim[0], L"Global\\quorlen-serial-%ls", path);
  }
  for (wchar_t* c = claim + 7; *c != L'\0'; ++c) {
    if (*c == L'\\') *c = L'/';
  }
  Outcome refused = front::succeeded();
  line->claim = CreateMutexW(nullptr, FALSE, claim);
  if (line->claim != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    refused = front::failed("another program holds the port; close it", 0);
  } else if ((line->cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr) {
    refused = front::failed("", GetLastError());
  } else if ((line->handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OVERLAPPED, nullptr)) == INVALID_HANDLE_VALUE) {
    refused = front::failed("", GetLastError());
  } else {
    line->saved.DCBlength = sizeof line->saved;
    if (!GetCommState(line->handle, &line->saved) ||
        !GetCommTimeouts(line->handle, &line->savedtimeouts)) {
      refused = front::failed("not a serial port", GetLastError());
    } else {
      DCB dcb = line->saved;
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
      if (!SetCommState(line->handle, &dcb)) {
        refused = front::failed(step("the driver refuses %ld baud, parity %c, %d data bits",
                                     static_cast<long>(d.baud), d.parity, d.data),
                                GetLastError());
        SetCommState(line->handle, &line->saved);
      } else {
        DCB set = {};
        set.DCBlength = sizeof set;
        *rate = GetCommState(line->handle, &set) ? set.BaudRate : 0;
        SetupComm(line->handle, kQueue, kQueue);
        PurgeComm(line->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        if (!settimeouts(line, 1000, 1000)) refused = front::failed("time-outs", GetLastError());
      }
    }
  }
  if (!front::ok(refused)) {
    if (line->handle != INVALID_HANDLE_VALUE) {
      SetCommTimeouts(line->handle, &line->savedtimeouts);
      CloseHandle(line->handle);
    }
    if (line->claim != nullptr) CloseHandle(line->claim);
    if (line->cancel != nullptr) CloseHandle(line->cancel);
    delete line;
    return refused;
  }
  *out = line;
  return front::succeeded();
}

void closeline(Line* line) {
  if (line->breaking.load()) EscapeCommFunction(line->handle, CLRBREAK);
  SetCommState(line->handle, &line->saved);
  SetCommTimeouts(line->handle, &line->savedtimeouts);
}

void freeline(Line* line) {
  CloseHandle(line->handle);
  CloseHandle(line->claim);
  CloseHandle(line->cancel);
  delete line;
}

void wakeline(Line* line) { SetEvent(line->cancel); }

// Whatever is queued, in one read; with nothing queued, one byte waited for until the
// deadline (Wine never completes an overlapped read that is to return at once, so a read
// with no time left reads only what ClearCommError says is there).
Outcome readbytes(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  COMSTAT queued = {};
  DWORD errors = 0;
  if (!ClearCommError(line->handle, &errors, &queued)) return front::gone(GetLastError());
  DWORD n = 1;
  if (queued.cbInQue > 0) {
    n = queued.cbInQue < room ? queued.cbInQue : static_cast<DWORD>(room);
  } else {
    const DWORD ms = msuntil(deadline);
    if (ms == 0) return front::timedout();
    if (!settimeouts(line, ms, 0)) return front::failed("time-outs", GetLastError());
  }
  DWORD error = 0;
  const DWORD moved = transfer(line, true, into, n, &error);
  if (error != 0) return front::failed("reading", error);
  if (moved == 0) return front::timedout();
  *got = moved;
  return front::succeeded();
}

Outcome writebytes(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  const DWORD ms = msuntil(deadline);
  *put = 0;
  if (ms == 0) return front::timedout();
  if (!settimeouts(line, 0, ms)) return front::failed("time-outs", GetLastError());
  DWORD error = 0;
  const DWORD want = n < 0x40000000 ? static_cast<DWORD>(n) : 0x40000000;
  const DWORD moved = transfer(line, false, const_cast<uint8_t*>(from), want, &error);
  *put = moved;
  if (error != 0) return front::failed("writing", error);
  if (moved == 0) return front::timedout();
  return front::succeeded();
}

Outcome setoutput(Line* line, front::Output which, bool on) {
  DWORD function = 0;
  const char* what = "";
  switch (which) {
    case front::Output::rts: function = on ? SETRTS : CLRRTS; what = "RTS"; break;
    case front::Output::dtr: function = on ? SETDTR : CLRDTR; what = "DTR"; break;
    case front::Output::brk: function = on ? SETBREAK : CLRBREAK; what = "TXD (break)"; break;
  }
  if (!EscapeCommFunction(line->handle, function)) return front::failed(what, GetLastError());
  if (which == front::Output::brk) line->breaking.store(on);
  return front::succeeded();
}

Outcome inputs(Line* line, unsigned* bits) {
  DWORD status = 0;
  if (!GetCommModemStatus(line->handle, &status)) return front::failed("modem status", GetLastError());
  *bits = ((status & MS_CTS_ON) != 0 ? front::kCts : 0u) | ((status & MS_DSR_ON) != 0 ? front::kDsr : 0u) |
          ((status & MS_RING_ON) != 0 ? front::kRi : 0u) | ((status & MS_RLSD_ON) != 0 ? front::kDcd : 0u);
  return front::succeeded();
}

Outcome unsent(Line* line, size_t* bytes) {
  COMSTAT queued = {};
  DWORD errors = 0;
  if (!ClearCommError(line->handle, &errors, &queued)) return front::failed("output queue", GetLastError());
  *bytes = queued.cbOutQue;
  return front::succeeded();
}

void dropunsent(Line* line) { PurgeComm(line->handle, PURGE_TXABORT | PURGE_TXCLEAR); }

}  // namespace

constexpr front::SerialHooks kSerial = front::complete([] {
  front::SerialHooks h{};
  h.device = serialdevice;
  h.open = openline;
  h.close = closeline;
  h.free = freeline;
  h.read = readbytes;
  h.write = writebytes;
  h.setoutput = setoutput;
  h.inputs = inputs;
  h.unsent = unsent;
  h.dropunsent = dropunsent;
  h.wake = wakeline;
  return h;
}());

}  // namespace windowsbackend
