// The hardware port.dll on its own: what the conformance suite does not already hold every
// library to: its waits' handles and priorities, the I/O ports and the missing joystick,
// ports that do not open, and the reasons a fresh process writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "portlibs/windows/serialports.h"
#include "tests/windows/hardware/port.h"

namespace porttest {
namespace {

// Each thread's wait timer goes with the thread. Windows hands out the lowest free handle
// values, so handles left open push the highest of 150 new ones up.
TEST(Timing, WaitsLeaveNoHandleBehind) {
  auto waiters = [] {
    // 5 ms: longer than the spin at the end of a wait, so the timer is used.
    for (int k = 0; k < 100; ++k) std::thread([] { call<port::DELAY>(5); }).join();
  };
  auto highest = [] {
    HANDLE events[150];
    uintptr_t top = 0;
    for (HANDLE& h : events) {
      h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      top = std::max(top, reinterpret_cast<uintptr_t>(h));
    }
    for (HANDLE h : events) CloseHandle(h);
    return top;
  };
  waiters();
  const uintptr_t before = highest();
  waiters();
  EXPECT_LT(highest(), before + 4 * 20);  // 100 timers left open: 400 further up
}

TEST(Timing, RealtimeRaisesTheCallingThreadAndRestoresIt) {
  std::thread([] {
    HANDLE self = GetCurrentThread();
    ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(call<port::REALTIME>(uint16_t{1}), 1);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(call<port::REALTIME>(uint16_t{1}), 1);  // twice: still restores the first
    call<port::REALTIME>(uint16_t{0});
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
    call<port::REALTIME>(uint16_t{0});
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
  }).join();
}

TEST(IoPorts, ReadAsAnEmptyBusAndIgnoreWrites) {
  for (uint16_t address : {uint16_t{0}, uint16_t{0x278}, uint16_t{0x378}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(call<port::INPORT>(address), 255) << address;
    call<port::OUTPORT>(address, uint8_t{0x5A});
    EXPECT_EQ(call<port::INPORT>(address), 255) << address;
  }
}

TEST(Joystick, NoneReadsAtRest) {
  EXPECT_EQ(call<port::JOYX>(), 32767);
  EXPECT_EQ(call<port::JOYY>(), 32767);
  EXPECT_EQ(call<port::JOYZ>(), 32767);
  EXPECT_EQ(call<port::JOYR>(), 32767);
  EXPECT_EQ(call<port::JOYU>(), 32767);
  EXPECT_EQ(call<port::JOYV>(), 32767);
  EXPECT_EQ(call<port::JOYBUTTON>(), 0);
  int32_t v[7] = {-1, -1, -1, -1, -1, -1, -1};
  call<port::JOYSTICK>(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], 32767) << k;
  EXPECT_EQ(v[6], 0);
  call<port::JOYSTICK>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(BadInput, PortsThatDoNotOpen) {
  char file[MAX_PATH];
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, "qrl", 0, file);  // a regular file
  // A path for the grammar starts with a backslash.
  const std::string plain = std::string("\\\\?\\") + file;
  const std::string path = plain + ":9600,N,8,1";
  const char* const refused[] = {"COM200", "COM255:9600,N,8,1", "\\\\.\\COM200",
                                 "\\\\.\\NUL", path.c_str(), plain.c_str()};
  for (const char* description : refused) {
    EXPECT_EQ(call<port::OPENCOM>(description), 0) << description;
    EXPECT_EQ(call<port::CLOSECOM>(), 0) << description;
  }
  DeleteFileA(file);
}

// Each cause is said once, on one line; QUORLEN_QUIET=1 silences standard error.
TEST(Reasons, OneLinePerCause) {
  struct Case {
    const char* scenario;
    int exitcode;
    const char* says;
  };
  const Case cases[] = {
      {"ioports", 255, "I/O ports: not reachable from user mode on Windows NT and later"},
      {"joystick", 32767, "joystick: none found (no joystick 1) (joyGetPosEx answered 165)"},
      {"grammar", 0, "OPENCOM \"COM1:9600,X,8,1\": not a line description (COMn, "
                     "COMn:baud,parity,data,stop as COM1:9600,N,8,1"},
      {"missing", 0, ": no such port (quorlen probe lists the ports)"},
      {"notserial", 0, "\\\\.\\NUL: not a serial port: "},
      {"toolong", 0, "sound: SOUNDOUT of 4294967295 samples refused: at most 67108864 bytes"},
  };
  for (const Case& c : cases) {
    const Child child = run(c.scenario);
    EXPECT_EQ(child.exitcode, static_cast<DWORD>(c.exitcode)) << c.scenario;
    EXPECT_EQ(lines(child.errors, c.says), 1) << c.scenario << ":\n" << child.errors;
    const Child quiet = run(c.scenario, "QUORLEN_QUIET=1");
    EXPECT_EQ(quiet.exitcode, static_cast<DWORD>(c.exitcode)) << c.scenario;
    EXPECT_EQ(quiet.errors, "") << c.scenario;
  }
  // COMn mapped to another port, by the handed-over settings, to a USB identity (which Wine's
  // SetupAPI never lists: it has no COM port devices), and badly.
  const Child mapped = run("mapped", "QUORLEN_COM5=usb:0403:6001:QUORLEN\nQUORLEN_COM6=\\\\.\\COM1\n"
                                     "QUORLEN_COM7=usb:0403\nQUORLEN_COM8=COM200");
  EXPECT_EQ(mapped.exitcode, 1100u) << mapped.errors;
  EXPECT_EQ(lines(mapped.errors, "COM5 (usb:0403:6001:QUORLEN): no serial device matches; the system lists none"), 1)
      << mapped.errors;
  EXPECT_EQ(lines(mapped.errors, "QUORLEN_COM7=usb:0403: usb: needs the vendor and product in hex"), 1) << mapped.errors;
  // The same missing port twice, once with settings: one cause, one line.
  const Child missing = run("missing");
  EXPECT_EQ(lines(missing.errors, "COM200: "), 1) << missing.errors;
}

// What SetupAPI's instance IDs and location texts say of a USB device, which Wine cannot list.
TEST(SerialIdentity, InstanceIdsAndLocations) {
  struct Case {
    const char* id;
    const char* owner;
    bool usb;
    uint16_t vid, pid;
    const char* serial;
  };
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001\\A10K1", nullptr, true, 0x0403, 0x6001, "A10K1"},
      {"FTDIBUS\\VID_0403+PID_6001+A10K1A\\0000", nullptr, true, 0x0403, 0x6001, "A10K1A"},
      {"USB\\VID_2341&PID_0043\\5&1A2B3C4D&0&2", nullptr, true, 0x2341, 0x0043, ""},
      {"USB\\VID_2341&PID_8036&MI_00\\6&3C2A1B&0&0000", "USB\\VID_2341&PID_8036\\HIDPC0", true, 0x2341, 0x8036, "HIDPC0"},
      {"usb\\vid_10c4&pid_ea60\\0001", nullptr, true, 0x10c4, 0xea60, "0001"},
      {"ACPI\\PNP0501\\1", nullptr, false, 0, 0, ""},
      {"USB\\VID_04&PID_6001\\X", nullptr, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    front::SerialDevice d;
    EXPECT_EQ(c.usb, windowsbackend::usbidentity(c.id, c.owner, &d)) << c.id;
    if (!c.usb) continue;
    EXPECT_EQ(c.vid, d.vid) << c.id;
    EXPECT_EQ(c.pid, d.pid) << c.id;
    EXPECT_STREQ(c.serial, d.serial) << c.id;
  }
  char where[64];
  windowsbackend::locationof("Port_#0002.Hub_#0001", where, sizeof where);
  EXPECT_STREQ("1-2", where);
  windowsbackend::locationof("USB Serial Converter", where, sizeof where);
  EXPECT_STREQ("", where);
}

}  // namespace
}  // namespace porttest
