// What a child process runs (port.h's run): a few calls whose reasons the parent reads from
// the child's standard error. Each answers its exit code.
#include <cstring>
#include <vector>

#include "tests/windows/hardware/port.h"

namespace porttest {

namespace {

int32_t opencom(const char* description) { return call<port::OPENCOM>(description); }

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
    {"rounded",
     [] {
       const int opened = opencom("COM1:31250,N,8,1");
       call<port::CLOSECOM>();
       return opened;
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
