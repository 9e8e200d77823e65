// What a child process runs (port.h's run): a few calls whose reasons the parent reads from
// the child's standard error. Each answers its exit code.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fixtures/nullmodem/nullmodem.h"
#include "tests/windows/hardware/port.h"

namespace porttest {

namespace {

int32_t opencom(const char* description) { return call<port::OPENCOM>(description); }

// Sets the bytes the null-modem cable's end A (COM1) reports stuck in its output queue.
bool stuck(uint32_t bytes) {
  const char* path = std::getenv("QUORLEN_CABLE");
  if (path == nullptr) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at = {};
  at.Offset = offsetof(NullModemState, end) + offsetof(NullModemEnd, stuck);
  DWORD put = 0;
  const bool done = WriteFile(file, &bytes, sizeof bytes, &put, &at) && put == sizeof bytes;
  CloseHandle(file);
  return done;
}

struct Scenario {
  const char* name;
  int (*run)();
};

const Scenario kScenarios[] = {
    {"ioports",
     [] {
       call<port::INPORT>(uint16_t{0x378});
       call<port::OUTPORT>(uint16_t{0x378}, uint8_t{1});
       return static_cast<int>(call<port::INPORT>(uint16_t{0x3F8}));
     }},
    {"joystick",
     [] {
       call<port::JOYX>();
       call<port::JOYBUTTON>();
       return static_cast<int>(call<port::JOYY>());
     }},
    {"grammar", [] { return opencom("COM1:9600,X,8,1") + opencom("COM1:9600,X,8,1"); }},
    {"missing", [] { return opencom("COM200") + opencom("COM200:9600,N,8,1"); }},
    {"notserial", [] { return opencom("\\\\.\\NUL"); }},
    {"com1", [] { return opencom("COM1"); }},
    {"mapped",
     [] {
       // Settings handed over before any procedure win over the environment's (COM8).
       auto handover = reinterpret_cast<QuorlenSettingsProcedure>(
           reinterpret_cast<void*>(GetProcAddress(library(), QUORLEN_SETTINGS_PROCEDURE)));
       if (handover == nullptr || handover("QUORLEN_COM8=COM1\0") != 1) return -1;
       // COM6 is mapped to COM1; COM5 to a USB identity SetupAPI does not list; COM7 badly.
       int opened = 0;
       for (const char* com : {"COM6", "COM8", "COM5", "COM7"}) {
         opened = opened * 10 + opencom(com);
         call<port::CLOSECOM>();
       }
       return opened;
     }},
    {"rounded",
     [] {
       const int opened = opencom("COM1:31250,N,8,1");
       call<port::CLOSECOM>();
       return opened;
     }},
    {"stuckclose",
     [] {
       // Output that never leaves: CLOSECOM waits the time-out, then drops it.
       if (opencom("COM1") != 1 || !stuck(37)) return -1;
       call<port::TIMEOUT>(150);
       const ULONGLONG start = GetTickCount64();
       const int closed = call<port::CLOSECOM>();
       const ULONGLONG took = GetTickCount64() - start;
       stuck(0);
       // GetTickCount64 moves in steps of up to 16 ms.
       return closed == 1 && took + 16 >= 150 && took < 1500 ? 1 : 0;
     }},
    {"modemlines",
     [] {
       if (opencom("COM1") != 1) return -1;
       const int answers = call<port::RTS>(1) + call<port::RTS>(0) + call<port::CTS>();
       call<port::CLOSECOM>();
       return answers;
     }},
    {"sound",
     [] {
       uint8_t samples[64] = {};
       call<port::SOUNDOUT>(static_cast<void*>(samples), uint32_t{64});
       call<port::SOUNDIN>(static_cast<void*>(samples), uint32_t{64});
       return static_cast<int>(call<port::SOUNDIS>());
     }},
    {"queuefull",
     [] {
       // 40 MiB twice at 65535 Hz, 16 bits: the second would make more than 64 MiB wait.
       call<port::SOUNDSETRATE>(65535);
       call<port::SOUNDSETBYTES>(2);
       std::vector<uint8_t> samples(40u << 20, 0);
       void* const buffer = samples.data();
       const uint32_t count = static_cast<uint32_t>(samples.size() / 2);
       const bool first = call<port::SOUNDOUT>(buffer, count) == static_cast<int32_t>(count);
       const bool second = call<port::SOUNDOUT>(buffer, count) == 0;
       const bool small = call<port::SOUNDOUT>(buffer, uint32_t{1000}) == 1000;
       return first && second && small ? 1 : 0;
     }},
    {"toolong",
     [] {
       uint8_t samples[4];
       return call<port::SOUNDOUT>(static_cast<void*>(samples), uint32_t{0xFFFFFFFF}) +
              call<port::SOUNDIN>(static_cast<void*>(samples), uint32_t{0xFFFFFFFF});
     }},
};

}  // namespace

int scenario(const char* name) {
  for (const Scenario& s : kScenarios) {
    if (std::strcmp(s.name, name) == 0) return s.run();
  }
  return 200;
}

}  // namespace porttest
