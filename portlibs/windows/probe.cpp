// quorlen-probe: lists what the hardware port library beside it reaches on this machine:
// the COM ports that Windows knows (the registry's SERIALCOMM key) and whether each opens,
// the first joystick, and the wave devices. Output in UTF-8, one line a finding.
//   quorlen-probe [COMn ...]   with names, only those ports are opened; the others are
//                              listed without being touched
//   quorlen-probe ports [--json]  the COM ports SetupAPI lists, with what identifies each
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "portlibs/front/description.h"
#include "portlibs/front/portlisting.h"
#include "portlibs/windows/serialports.h"

namespace {

// The length of -1 makes the conversion include the closing NUL, so fputs gets a terminated
// string. Text that needs more than 1024 bytes in UTF-8 converts to 0 and prints nothing.
void print(const wchar_t* text) {
  char utf8[1024];
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) > 0) {
    std::fputs(utf8, stdout);
  }
}

// Fills `text` with the system's wording, cut back from its end: "Access is denied." plus CR LF
// becomes "Access is denied", so the caller can end the line itself. `size` counts characters, not
// bytes.
void errortext(DWORD error, wchar_t* text, DWORD size) {
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, size, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.')) --n;
  // Reached when the system has no text for the code, and also when trimming left nothing.
  if (n == 0) {
    std::swprintf(text, size, L"error %lu", static_cast<unsigned long>(error));
  } else {
    // Trimming only lowers n, so the string has to be ended again at its new length.
    text[n] = L'\0';
  }
}

// Whether `port` is to be opened: every port when no names were given.
bool chosen(const wchar_t* port, int count, wchar_t** names) {
  if (count == 0) return true;
  for (int k = 0; k < count; ++k) {
    // Case is ignored, so com3 on the command line picks COM3.
    if (_wcsicmp(port, names[k]) == 0) return true;
  }
  return false;
}

// Walks the registry key's values, where the value's name is the device and its data the port. A
// port is opened only to see whether that works, and closed again with no setting changed.
void ports(int count, wchar_t** names) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    std::printf("serial: no COM ports (no SERIALCOMM key)\n");
    return;
  }
  int found = 0;
  for (DWORD k = 0;; ++k) {
    wchar_t device[256];
    wchar_t port[64];
    DWORD devicelength = 256;
    // One character is held back for the terminator, since registry strings may be stored without
    // one: 128 bytes less 2 leaves 126, so the index below is at most 63, the last element.
    DWORD portbytes = sizeof port - sizeof port[0];
    DWORD type = 0;
    const LONG r = RegEnumValueW(key, k, device, &devicelength, nullptr, &type,
                                 reinterpret_cast<BYTE*>(port), &portbytes);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // A value that does not fit or is not a string is passed over; the loop goes on with the next
    // index.
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    port[portbytes / sizeof port[0]] = L'\0';
    // Counted before the names are looked at, so a port left untried still counts as found.
    ++found;
    wchar_t line[600];
    if (!chosen(port, count, names)) {
      std::swprintf(line, 600, L"serial: %ls (%ls): not tried\n", port, device);
      print(line);
      continue;
    }
    wchar_t path[80];
    std::swprintf(path, 80, L"\\\\.\\%ls", port);
    // Share mode 0 asks for the port exclusively, so one that another program holds is reported as
    // not opening.
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      std::swprintf(line, 600, L"serial: %ls (%ls): opens\n", port, device);
    } else {
      wchar_t text[256];
      // The error is fetched before any other call can replace it.
      errortext(GetLastError(), text, 256);
      std::swprintf(line, 600, L"serial: %ls (%ls): does not open: %ls\n", port, device, text);
    }
    print(line);
  }
  RegCloseKey(key);
  if (found == 0) std::printf("serial: no COM ports\n");
}

void joystick() {
  JOYINFOEX info = {};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const MMRESULT r = joyGetPosEx(JOYSTICKID1, &info);
  if (r != JOYERR_NOERROR) {
    std::printf("joystick: none (joyGetPosEx answered %u)\n", static_cast<unsigned>(r));
    return;
  }
  JOYCAPSW caps = {};
  // The result is not checked: caps starts zeroed, so a failure prints an empty name and zero
  // counts.
  joyGetDevCapsW(JOYSTICKID1, &caps, sizeof caps);
  wchar_t line[300];
  std::swprintf(line, 300, L"joystick: %ls, %u axes, %u buttons: X %lu Y %lu buttons 0x%lx\n",
                caps.szPname, caps.wNumAxes, caps.wNumButtons,
                static_cast<unsigned long>(info.dwXpos), static_cast<unsigned long>(info.dwYpos),
                static_cast<unsigned long>(info.dwButtons));
  print(line);
}

void wave() {
  const UINT outs = waveOutGetNumDevs();
  const UINT ins = waveInGetNumDevs();
  std::printf("sound: %u playback and %u recording devices\n", outs, ins);
  for (UINT k = 0; k < outs; ++k) {
    WAVEOUTCAPSW caps = {};
    if (waveOutGetDevCapsW(k, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    wchar_t line[128];
    std::swprintf(line, 128, L"sound: playback %u: %ls\n", k, caps.szPname);
    print(line);
  }
  for (UINT k = 0; k < ins; ++k) {
    WAVEINCAPSW caps = {};
    if (waveInGetDevCapsW(k, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    wchar_t line[128];
    std::swprintf(line, 128, L"sound: recording %u: %ls\n", k, caps.szPname);
    print(line);
  }
}

}  // namespace

// quorlen ports: the COM ports SetupAPI lists; each is its own COMn, and the network
// mappings of QUORLEN_COMn follow.
int serialports(bool asjson) {
  auto* list = static_cast<front::SerialDevices*>(std::malloc(sizeof(front::SerialDevices)));
  if (list == nullptr) return 1;
  windowsbackend::listserial(list);
  front::PortRow rows[front::kMostSerialDevices];
  for (int i = 0; i < list->count; ++i) {
    // Skips the three letters of COM, so COM7 gives 7.
    rows[i].com = std::atoi(list->device[i].path + 3);
    rows[i].suggested = rows[i].com;
  }
  // Static because one kilobyte for each possible port is a lot to ask of the stack.
  static char urls[front::kHighestCom][1024];
  front::NetworkMapping networks[front::kHighestCom];
  int count = 0;
  for (int n = 1; n <= front::kHighestCom; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "QUORLEN_COM%d", n);
    const DWORD length = GetEnvironmentVariableA(name, urls[count], sizeof urls[count]);
    // The call answers 0 for an unset variable and the size needed for one too long. A skipped
    // name leaves count alone, so the next one reuses its slot.
    if (length == 0 || length >= sizeof urls[count] || !front::isnetworkline(urls[count])) continue;
    networks[count] = {urls[count], n};
    ++count;
  }
  front::printports(*list, rows, networks, count, asjson, "no serial devices (SetupAPI lists no COM port)");
  std::free(list);
  return 0;
}

// Exit codes: 2 for wrong usage of ports, 1 when its list cannot be allocated, otherwise 0, even
// when no device is found.
int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"ports") == 0) {
    const bool asjson = argc == 3 && std::wcscmp(argv[2], L"--json") == 0;
    if (argc > 3 || (argc == 3 && !asjson)) {
      std::fprintf(stderr, "usage: quorlen-probe ports [--json]\n");
      return 2;
    }
    return serialports(asjson);
  }
  // The program's own name is dropped; with no arguments the count is 0 and every port is tried.
  ports(argc - 1, argv + 1);
  joystick();
  wave();
  std::printf("I/O ports: not reachable from user mode on Windows (INPORT reads 255)\n");
  return 0;
}
