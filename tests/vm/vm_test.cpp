// The Linux port library against the kernel's own drivers, in a throw-away guest (vm.sh):
// the procedures as a program calls them, on the devices qemu emulates. The library is loaded
// by the path QUORLEN_VM_LIBRARY names, its reasons caught in QUORLEN_VM_DIR/reasons-*.txt;
// QUORLEN_VM_DIR is also where the guest asks the host for what only the host can do (a file
// "request" holding the words; the host removes it when done).
//   Serial    ttyS1, a 16550A (baud_base 115200), and ttyUSB0, an FTDI adapter (ftdi_sio), each
//             echoed by the host
//   Ports     two FTDI adapters of one VID:PID with the serial numbers QUORLEN-A and QUORLEN-B
//             in USB sockets 1-1 and 1-2, whose bytes qemu writes to QUORLEN_VM_DIR/A.out and
//             B.out; COMn mapped to them by identity (QUORLEN_COM2..6); the host unplugs and
//             plugs them on request
//   Parport   LPT1: qemu's parallel port at 0x378 (parport_pc), through ppdev for an ordinary
//             user in the group lp; what it strobes qemu writes to a file the host checks
//             against the QUORLEN_VM_DIR/lpt.expected this writes
//   ParportDirect  the same port as root, QUORLEN_LPT1=none: through the port instructions
//   SoundMuted, Sound  qemu's intel-hda with a duplex codec (snd_hda_intel, the generic codec),
//             played into a WAV on the host, which checks each tone against the
//             QUORLEN_VM_DIR/tones.expected this writes: first with the card's mixer as it
//             starts (muted), then unmuted
//   Joystick  gamepads this makes through /dev/uinput (as root), read by the library through
//             joydev's /dev/input/js0
//   Gpio      LPT1 on lines 0..16 of a gpio-sim chip (QUORLEN_LPT1), whose lines' levels and
//             pulls are in sysfs (QUORLEN_VM_GPIO names the chip's folder there); LPT2 on its
//             line 20, which this holds first as another consumer
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <linux/joystick.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "contract/procedures.h"
#include "tests/conformance/library.h"

namespace {

using Clock = std::chrono::steady_clock;
using portlibrary::call;
using portlibrary::said;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool saidpart(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

double secondssince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
bool eventually(F done, double seconds = 10) {
  const auto start = Clock::now();
  while (!done()) {
    if (secondssince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Asks the host for `words` and waits until it has done it.
bool request(const std::string& words) {
  const std::string file = env("QUORLEN_VM_DIR") + "/request";
  {
    std::ofstream out(file + ".new");
    out << words << "\n";
  }
  std::rename((file + ".new").c_str(), file.c_str());
  return eventually([&] { return !exists(file); }, 20);
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string path = env("QUORLEN_VM_LIBRARY");
    ASSERT_FALSE(path.empty()) << "QUORLEN_VM_LIBRARY names no library";
    portlibrary::reasonsfile = env("QUORLEN_VM_DIR") + "/reasons-" + std::to_string(getpid()) + ".txt";
    ASSERT_NE(nullptr, std::freopen(portlibrary::reasonsfile.c_str(), "w", stderr));
    portlibrary::library = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, portlibrary::library) << dlerror();
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// --- Serial ---

// Every byte value out and back through the host's echo.
void echoes(const std::string& line) {
  for (int b = 0; b < 256; ++b) ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint16_t>(b))) << line << " " << b;
  for (int b = 0; b < 256; ++b) ASSERT_EQ(b, call<port::READBYTE>()) << line << " " << b;
}

TEST(Serial, EveryByteValueGoesBothWaysAtSeveralSpeeds) {
  ASSERT_TRUE(eventually([] { return exists("/dev/ttyUSB0"); })) << "the adapter is bound as ttyUSB0";
  ASSERT_EQ(2000, call<port::TIMEOUT>(2000));
  for (const char* device : {"/dev/ttyS1", "/dev/ttyUSB0"}) {
    for (const char* settings : {"9600,N,8,1", "115200,N,8,1", "19200,E,7,2"}) {
      const std::string line = std::string(device) + ":" + settings;
      ASSERT_TRUE(eventually([&] { return call<port::OPENCOM>(line.c_str()) == 1; })) << line;
      echoes(line);
      EXPECT_EQ(1, call<port::CLOSECOM>());
    }
  }
  call<port::TIMEOUT>(1000);
}

// A 16550's divisor comes from baud_base 115200: 31250 (MIDI) gets 115200 / 4 = 28800; one
// above baud_base is not applied at all. Each opens, and says what the line runs at.
TEST(Serial, ARateTheUartCannotMakeIsSaid) {
  said();
  ASSERT_EQ(1, call<port::OPENCOM>("/dev/ttyS1:31250,N,8,1"));
  EXPECT_TRUE(saidpart(said(), "/dev/ttyS1: the driver set 28800 baud, not 31250")) << ::testing::PrintToString(said());
  EXPECT_EQ(1, call<port::CLOSECOM>());
  ASSERT_EQ(1, call<port::OPENCOM>("/dev/ttyS1:250000,N,8,1"));
  const std::vector<std::string> lines = said();
  EXPECT_TRUE(saidpart(lines, "/dev/ttyS1: the driver set ") && saidpart(lines, " baud, not 250000"))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(1, call<port::CLOSECOM>());
}

TEST(Serial, AnUnpluggedAdapterIsGoneAndIsReachedAgainWhenItIsBack) {
  ASSERT_TRUE(eventually([] { return exists("/dev/ttyUSB0"); }));
  ASSERT_TRUE(eventually([] { return call<port::OPENCOM>("/dev/ttyUSB0:115200,N,8,1") == 1; }));
  ASSERT_EQ(500, call<port::TIMEOUT>(500));
  said();
  ASSERT_TRUE(request("unplug"));
  ASSERT_TRUE(eventually([] { return !exists("/dev/ttyUSB0"); })) << "qemu removed the adapter";
  const auto start = Clock::now();
  EXPECT_EQ(-1, call<port::READBYTE>());
  EXPECT_LT(secondssince(start), 1.0);
  EXPECT_TRUE(eventually([] { return call<port::SENDBYTE>(0x41) == 0; }));
  EXPECT_TRUE(saidpart(said(), "the line is gone"));
  ASSERT_TRUE(request("plug"));
  ASSERT_TRUE(eventually([] { return call<port::OPENCOM>("/dev/ttyUSB0:115200,N,8,1") == 1; }))
      << "the adapter back";
  call<port::TIMEOUT>(2000);
  echoes("/dev/ttyUSB0 again");
  EXPECT_EQ(1, call<port::CLOSECOM>());
  call<port::TIMEOUT>(1000);
}

// --- Serial devices chosen by identity ---

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The /dev/ttyUSBn of the adapter with that serial number now, from sysfs; "" for none.
std::string adapter(const std::string& serial) {
  for (int n = 0; n < 8; ++n) {
    const std::string tty = "ttyUSB" + std::to_string(n);
    std::string s = slurp("/sys/class/tty/" + tty + "/device/../../serial");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    if (s == serial && exists("/dev/" + tty)) return "/dev/" + tty;
  }
  return "";
}

// Sends `bytes` through COMn and waits until the host wrote them into `out`, after what was there.
void reaches(const char* com, const std::string& bytes, const std::string& out) {
  const std::string file = env("QUORLEN_VM_DIR") + "/" + out;
  const std::string before = slurp(file);
  said();
  // A node that has just appeared gets its group a moment later (udev's stand-in, as udev).
  ASSERT_TRUE(eventually([&] { return call<port::OPENCOM>(com) == 1; })) << com << ": " << ::testing::PrintToString(said());
  for (const char c : bytes) ASSERT_EQ(1, call<port::SENDBYTE>(static_cast<uint8_t>(c))) << com;
  EXPECT_EQ(1, call<port::CLOSECOM>());
  EXPECT_TRUE(eventually([&] { return slurp(file) == before + bytes; }))
      << com << " wrote into " << out << ": " << slurp(file).substr(before.size());
}

TEST(Ports, EachSelectorReachesItsAdapter) {
  ASSERT_TRUE(eventually([] { return !adapter("QUORLEN-A").empty() && !adapter("QUORLEN-B").empty(); }));
  reaches("COM2:115200,N,8,1", "to A by serial", "A.out");
  reaches("COM3:115200,N,8,1", "to B by serial", "B.out");
  reaches("COM5:115200,N,8,1", "to B by socket", "B.out");
  reaches("COM6:115200,N,8,1", "to the first by description", adapter("QUORLEN-A") < adapter("QUORLEN-B") ? "A.out" : "B.out");
}

TEST(Ports, OneVidPidOfTwoAdaptersIsRefusedWithBothListed) {
  said();
  EXPECT_EQ(0, call<port::OPENCOM>("COM4"));
  const std::vector<std::string> lines = said();
  EXPECT_TRUE(saidpart(lines, "COM4 (usb:0403:6001): 2 serial devices match; map one of them: ") &&
              saidpart(lines, "usb:0403:6001:QUORLEN-A (" + adapter("QUORLEN-A") + ")") &&
              saidpart(lines, "usb:0403:6001:QUORLEN-B (" + adapter("QUORLEN-B") + ")"))
      << ::testing::PrintToString(lines);
}

// Both unplugged, B plugged back first: it comes back as ttyUSB0, where A was, and COM3 follows it.
TEST(Ports, AReplugMovesTheAdapterAndOpencomFollowsIt) {
  ASSERT_TRUE(eventually([] { return adapter("QUORLEN-A") == "/dev/ttyUSB0" && adapter("QUORLEN-B") == "/dev/ttyUSB1"; }))
      << "A is ttyUSB0, B ttyUSB1, as qemu plugged them";
  ASSERT_EQ(1, call<port::OPENCOM>("COM3:115200,N,8,1"));
  ASSERT_EQ(500, call<port::TIMEOUT>(500));
  said();
  ASSERT_TRUE(request("unplug"));
  ASSERT_TRUE(eventually([] { return !exists("/dev/ttyUSB0") && !exists("/dev/ttyUSB1"); })) << "qemu removed both";
  EXPECT_EQ(-1, call<port::READBYTE>());
  EXPECT_TRUE(eventually([] { return call<port::SENDBYTE>(0x41) == 0; }));
  EXPECT_TRUE(saidpart(said(), "the line is gone"));
  EXPECT_EQ(0, call<port::OPENCOM>("COM3"));
  EXPECT_TRUE(saidpart(said(), "COM3 (usb:0403:6001:QUORLEN-B): no serial device matches"));
  ASSERT_TRUE(request("plug B"));
  ASSERT_TRUE(eventually([] { return adapter("QUORLEN-B") == "/dev/ttyUSB0"; })) << "B is ttyUSB0 now";
  reaches("COM3:115200,N,8,1", "to B, replugged", "B.out");
  ASSERT_TRUE(request("plug A"));
  ASSERT_TRUE(eventually([] { return adapter("QUORLEN-A") == "/dev/ttyUSB1"; }));
  reaches("COM2:115200,N,8,1", "to A, replugged", "A.out");
  call<port::TIMEOUT>(1000);
}

// --- Parallel port ---

// Writes each byte to the data register and strobes it (qemu takes a byte on the strobe's
// rising edge: control 0x0D, then 0x0C), adding it to what the host must find.
void strobe(const std::string& bytes) {
  std::ofstream expected(env("QUORLEN_VM_DIR") + "/lpt.expected", std::ios::app | std::ios::binary);
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    call<port::OUTPORT>(static_cast<uint16_t>(0x378), b);
    EXPECT_EQ(b, call<port::INPORT>(static_cast<uint16_t>(0x378))) << static_cast<int>(b);
    call<port::OUTPORT>(static_cast<uint16_t>(0x37A), static_cast<uint8_t>(0x0D));
    call<port::OUTPORT>(static_cast<uint16_t>(0x37A), static_cast<uint8_t>(0x0C));
    expected << c;
  }
}

TEST(Parport, ThroughPpdevBytesAreStrobedOutAndTheRegistersReadBack) {
  said();
  strobe(std::string("QUORLEN") + '\0' + '\xFF' + '\x55');
  // ppdev keeps the control register's bits 4..7 to itself: they read 0 here (inb reads them
  // as the chip does).
  EXPECT_EQ(0x0C, call<port::INPORT>(static_cast<uint16_t>(0x37A)));
  EXPECT_NE(255, call<port::INPORT>(static_cast<uint16_t>(0x379))) << "the status register, not the empty bus";
  EXPECT_TRUE(said().empty()) << "a program that uses only its parallel port hears nothing";
  EXPECT_EQ(255, call<port::INPORT>(static_cast<uint16_t>(0x300)));
  EXPECT_TRUE(saidpart(said(), "I/O ports: no access: iopl: needs root or CAP_SYS_RAWIO"));
}

TEST(ParportDirect, AsRootThePortInstructionsReachTheSamePort) {
  said();
  strobe("B");
  EXPECT_EQ(0x0C, call<port::INPORT>(static_cast<uint16_t>(0x37A)) & 0x0F);
  EXPECT_NE(255, call<port::INPORT>(static_cast<uint16_t>(0x379)));
  EXPECT_TRUE(said().empty()) << ::testing::PrintToString(said());
}

// --- Sound ---

// Plays `seconds` of a sine of `hertz` at `rate` and `width` (or silence for hertz 0) and
// waits until it has played.
void play(int32_t rate, int32_t width, double hertz, double seconds) {
  ASSERT_EQ(rate, call<port::SOUNDSETRATE>(rate));
  ASSERT_EQ(width, call<port::SOUNDSETBYTES>(width));
  const int n = static_cast<int>(rate * seconds);
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * static_cast<size_t>(width));
  for (int k = 0; k < n; ++k) {
    const double v = hertz > 0 ? 0.6 * std::sin(2 * M_PI * hertz * k / rate) : 0;
    if (width == 1) {
      bytes[k] = static_cast<uint8_t>(128 + std::lround(v * 127));
    } else {
      const auto s16 = static_cast<int16_t>(std::lround(v * 32767));
      std::memcpy(&bytes[2 * static_cast<size_t>(k)], &s16, 2);
    }
  }
  ASSERT_EQ(n, call<port::SOUNDOUT>(bytes.data(), static_cast<uint32_t>(n)));
  // A guest under a loaded host's TCG opens its card in seconds, not the usual one.
  ASSERT_TRUE(eventually([] { return call<port::SOUNDBUSY>() == 0; }, seconds + 40));
}

// Silence is played: whether qemu's codec honours the mute in its WAV is qemu's affair; the
// mixer says the card is muted, as a real card would then be.
TEST(SoundMuted, PlayingOnAMutedCardIsSaidWithTheWayOut) {
  said();
  play(8000, 1, 0, 0.2);
  EXPECT_TRUE(saidpart(said(), "playback is muted on card 0 (Master switched off): SOUNDOUT plays silence "
                               "until it is unmuted (amixer -c 0 sset Master 80% unmute, or alsamixer)"))
      << ::testing::PrintToString(said());
}

TEST(Sound, TonesAtEachRateAndWidthPlayAsWritten) {
  struct Tone {
    int32_t rate;
    int32_t width;
    double hertz;
  };
  const Tone tones[] = {{8000, 1, 440}, {11025, 2, 660}, {22050, 1, 880}, {44100, 2, 1320}};
  std::ofstream expected(env("QUORLEN_VM_DIR") + "/tones.expected");
  said();
  for (const Tone& t : tones) {
    play(t.rate, t.width, 0, 0.3);  // silence between the tones, for the host to part them
    play(t.rate, t.width, t.hertz, 0.5);
    expected << t.hertz << " 500\n";
  }
  play(8000, 1, 0, 0.3);
  EXPECT_TRUE(said().empty()) << ::testing::PrintToString(said());
}

TEST(Sound, ACaptureThatDeliversNothingReturnsItsCountAndSaysSo) {
  ASSERT_EQ(8000, call<port::SOUNDSETRATE>(8000));
  ASSERT_EQ(1, call<port::SOUNDSETBYTES>(1));
  said();
  std::vector<uint8_t> samples(800, 0x55);
  EXPECT_EQ(800, call<port::SOUNDIN>(samples.data(), 800u));
  for (const uint8_t b : samples) ASSERT_EQ(128, b) << "silence where nothing arrived";
  EXPECT_TRUE(saidpart(said(), "SOUNDIN got 0 of 800 samples: the device delivered nothing more"))
      << ::testing::PrintToString(said());
}

// --- Joystick ---

constexpr int kPadAxes[6] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};
constexpr int kPadButtons[4] = {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST};

// What a stick made through uinput has: its name, identity, axes' range and flat zone.
struct PadSpec {
  const char* name = "Quorlen test pad";
  uint16_t product = 0x0001;
  int minimum = 0;
  int maximum = 1023;
  int flat = 0;
};

// A gamepad of the kernel's own making: six absolute axes (joydev gives them to the js
// interface in this order, as X, Y, Z, R, U, V) and four buttons (buttons 1..4).
class Pad {
 public:
  explicit Pad(const PadSpec& spec = PadSpec()) {
    fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    for (const int b : kPadButtons) ioctl(fd_, UI_SET_KEYBIT, b);
    ioctl(fd_, UI_SET_EVBIT, EV_ABS);
    for (const int a : kPadAxes) ioctl(fd_, UI_SET_ABSBIT, a);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1209;
    setup.id.product = spec.product;
    std::snprintf(setup.name, sizeof setup.name, "%s", spec.name);
    ioctl(fd_, UI_DEV_SETUP, &setup);
    for (const int a : kPadAxes) {
      uinput_abs_setup axis{};
      axis.code = static_cast<uint16_t>(a);
      axis.absinfo.minimum = spec.minimum;
      axis.absinfo.maximum = spec.maximum;
      axis.absinfo.flat = spec.flat;
      axis.absinfo.value = (spec.minimum + spec.maximum) / 2;
      ioctl(fd_, UI_ABS_SETUP, &axis);
    }
    made_ = ioctl(fd_, UI_DEV_CREATE) == 0;
  }
  ~Pad() {
    if (made_) ioctl(fd_, UI_DEV_DESTROY);
    if (fd_ >= 0) close(fd_);
  }
  Pad(const Pad&) = delete;
  Pad& operator=(const Pad&) = delete;
  bool made() const { return made_; }

  // Each axis to its value and each button as pressed, in one report.
  void report(const int (&axes)[6], unsigned buttons) {
    for (int k = 0; k < 6; ++k) emit(EV_ABS, kPadAxes[k], axes[k]);
    for (int k = 0; k < 4; ++k) emit(EV_KEY, kPadButtons[k], (buttons >> k) & 1);
    emit(EV_SYN, SYN_REPORT, 0);
  }

 private:
  void emit(int type, int code, int value) {
    input_event e{};
    e.type = static_cast<uint16_t>(type);
    e.code = static_cast<uint16_t>(code);
    e.value = value;
    ASSERT_EQ(static_cast<ssize_t>(sizeof e), write(fd_, &e, sizeof e));
  }
  int fd_ = -1;
  bool made_ = false;
};

// What the contract reads for an axis at `value` of 0..1023: 0..65535, the centre at 32767.
int32_t scaled(int value) { return static_cast<int32_t>(std::lround((value - 511.5) / 511.5 * 32767.5 + 32767.5)); }

// Whether the library reads the six axes near what `axes` scale to, and exactly `buttons`.
bool reads(const int (&axes)[6], unsigned buttons) {
  int32_t got[7] = {};
  call<port::JOYSTICK>(&got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]);
  for (int k = 0; k < 6; ++k) {
    if (std::abs(got[k] - scaled(axes[k])) > 300) return false;
  }
  return got[6] == static_cast<int32_t>(buttons);
}

TEST(Joystick, APadsAxesAndButtonsReadWithTheContractsScaling) {
  Pad pad;
  ASSERT_TRUE(pad.made()) << "uinput made no pad";
  ASSERT_TRUE(eventually([] { return exists("/dev/input/js0"); }));
  const int positions[][6] = {
      {0, 1023, 512, 256, 768, 1023}, {1023, 0, 0, 768, 256, 512}, {512, 512, 1023, 0, 1023, 0}};
  const unsigned buttons[] = {0x5, 0xA, 0x0};
  for (int k = 0; k < 3; ++k) {
    pad.report(positions[k], buttons[k]);
    EXPECT_TRUE(eventually([&] { return reads(positions[k], buttons[k]); })) << "position " << k;
  }
  // The single axes and the buttons alone read the same.
  EXPECT_NEAR(scaled(512), call<port::JOYX>(), 300);
  EXPECT_NEAR(scaled(1023), call<port::JOYZ>(), 300);
  EXPECT_NEAR(scaled(0), call<port::JOYR>(), 300);
  EXPECT_EQ(0, call<port::JOYBUTTON>());
}

TEST(Joystick, AStickRemovedAndMadeAgainIsReadAgain) {
  const int left[6] = {0, 512, 512, 512, 512, 512};
  const int right[6] = {1023, 512, 512, 512, 512, 512};
  {
    Pad pad;
    ASSERT_TRUE(pad.made());
    ASSERT_TRUE(eventually([] { return exists("/dev/input/js0"); }));
    pad.report(left, 0x1);
    ASSERT_TRUE(eventually([&] { return reads(left, 0x1); }));
  }
  ASSERT_TRUE(eventually([] { return !exists("/dev/input/js0"); }));
  said();
  EXPECT_TRUE(eventually([] { return call<port::JOYX>() == 32767 && call<port::JOYBUTTON>() == 0; }))
      << "gone: centred, no button";
  // Said once per cause: a stick gone from the same node before was said then.
  EXPECT_TRUE(!said().empty() || slurp(portlibrary::reasonsfile).find(": No such device; the axes read 32767") != std::string::npos)
      << "the stick's going is said";
  Pad again;
  ASSERT_TRUE(again.made());
  ASSERT_TRUE(eventually([] { return exists("/dev/input/js0"); }));
  again.report(right, 0x2);
  EXPECT_TRUE(eventually([&] { return reads(right, 0x2); })) << "the new stick is read";
}

// joydev's own reading of a js node, from its events: the six axes and the buttons.
class JsNode {
 public:
  explicit JsNode(const char* path) : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~JsNode() {
    if (fd_ >= 0) close(fd_);
  }
  bool opened() const { return fd_ >= 0; }
  // The state after the events pending now; what the contract makes of each axis.
  void update() {
    js_event e;
    while (read(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
      const unsigned type = e.type & ~static_cast<unsigned>(JS_EVENT_INIT);
      if (type == JS_EVENT_AXIS && e.number < 6) axes[e.number] = e.value;
      if (type == JS_EVENT_BUTTON && e.number < 32) {
        buttons = e.value != 0 ? buttons | (1u << e.number) : buttons & ~(1u << e.number);
      }
    }
  }
  static int32_t contract(int32_t v) {
    v = v < -32767 ? -32767 : v;
    return static_cast<int32_t>((static_cast<int64_t>(v) + 32767) * 65535 / 65534);
  }
  int32_t axes[6] = {};
  uint32_t buttons = 0;

 private:
  int fd_;
};

// Through the event device (the default) and through joydev's js node, a program reads the
// same numbers, for sticks of the ranges drivers report: symmetric 16-bit with a flat zone,
// 0-based 10-bit, 8-bit with a flat zone, unsigned 16-bit.
TEST(JoystickEvent, ReadsAsJoydevReadsForEveryRange) {
  const PadSpec specs[] = {{"Quorlen symmetric", 0x0011, -32768, 32767, 128},
                           {"Quorlen ten-bit", 0x0012, 0, 1023, 0},
                           {"Quorlen eight-bit", 0x0013, 0, 255, 15},
                           {"Quorlen sixteen-bit", 0x0014, 0, 65535, 0}};
  for (const PadSpec& spec : specs) {
    Pad pad(spec);
    ASSERT_TRUE(pad.made()) << spec.name;
    ASSERT_TRUE(eventually([] { return exists("/dev/input/js0"); })) << spec.name;
    JsNode js("/dev/input/js0");
    ASSERT_TRUE(js.opened()) << spec.name;
    const int lo = spec.minimum;
    const int hi = spec.maximum;
    const int mid = (lo + hi) / 2;
    const int quarter = lo + (hi - lo) / 4;
    const int positions[][6] = {{lo, hi, mid, quarter, mid + spec.flat / 2, hi - 1},
                                {hi, lo, lo, hi, quarter, mid + spec.flat + 3},
                                {mid, mid, hi, lo, hi, lo}};
    const unsigned buttons[] = {0x9, 0x6, 0x0};
    for (int p = 0; p < 3; ++p) {
      pad.report(positions[p], buttons[p]);
      const bool same = eventually([&] {
        js.update();
        int32_t got[7] = {};
        call<port::JOYSTICK>(&got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]);
        for (int k = 0; k < 6; ++k) {
          if (got[k] != JsNode::contract(js.axes[k])) return false;
        }
        return got[6] == static_cast<int32_t>(js.buttons) && js.buttons == buttons[p];
      }, 5);
      int32_t got[7] = {};
      call<port::JOYSTICK>(&got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]);
      EXPECT_TRUE(same) << spec.name << " position " << p << ": read " << got[0] << " " << got[1] << " " << got[2]
                        << " " << got[3] << " " << got[4] << " " << got[5] << " buttons " << got[6] << "; joydev "
                        << JsNode::contract(js.axes[0]) << " " << JsNode::contract(js.axes[1]) << " "
                        << JsNode::contract(js.axes[2]) << " " << JsNode::contract(js.axes[3]) << " "
                        << JsNode::contract(js.axes[4]) << " " << JsNode::contract(js.axes[5]) << " buttons "
                        << js.buttons;
    }
    // Extremes reach the contract's ends, the centre its middle.
    pad.report(positions[0], 0);
    EXPECT_TRUE(eventually([] { return call<port::JOYX>() == 0 && call<port::JOYY>() == 65535 &&
                                       std::abs(call<port::JOYZ>() - 32767) <= 1; }))
        << spec.name << ": " << call<port::JOYX>() << " " << call<port::JOYY>() << " " << call<port::JOYZ>();
  }
}

// No stick at the first call: the axes rest, with the reason; a stick made afterwards is
// found within the rescan's quarter of a second.
TEST(JoystickEvent, AStickPluggedInAfterTheFirstCallIsFound) {
  ASSERT_FALSE(exists("/dev/input/js0")) << "no stick yet";
  said();
  EXPECT_EQ(32767, call<port::JOYX>());
  EXPECT_TRUE(saidpart(said(), "none found (no event device is a joystick")) << ::testing::PrintToString(said());
  Pad pad;
  ASSERT_TRUE(pad.made());
  const int left[6] = {0, 512, 512, 512, 512, 512};
  pad.report(left, 0x8);
  EXPECT_TRUE(eventually([] { return call<port::JOYX>() == 0 && call<port::JOYBUTTON>() == 0x8; }, 5));
}

// Two sticks held by another process of the guest (JoystickHold): the one QUORLEN_JOYSTICK
// chooses is read (its X at QUORLEN_VM_EXPECT).
TEST(JoystickChosen, TheChosenStickIsRead) {
  const int32_t want = std::atoi(env("QUORLEN_VM_EXPECT").c_str());
  EXPECT_TRUE(eventually([&] { return call<port::JOYX>() == want; }, 5))
      << "QUORLEN_JOYSTICK=" << env("QUORLEN_JOYSTICK") << " reads " << call<port::JOYX>();
}

// As a user outside the group input, the sticks' nodes are there but not readable: said so.
TEST(JoystickChosen, ANodeTheUserMayNotReadIsSaid) {
  said();
  EXPECT_EQ(32767, call<port::JOYX>());
  EXPECT_TRUE(saidpart(said(), "is there but not readable (add the user to the group input, or give the seat's "
                               "user access with a udev uaccess rule)"))
      << ::testing::PrintToString(said());
}

// Holds two sticks, one pushed left (1209:0021), one right (1209:0022), until the guest's
// script makes QUORLEN_VM_DIR/release.
TEST(JoystickHold, TwoSticks) {
  Pad one({"Quorlen stick one", 0x0021, 0, 1023, 0});
  Pad two({"Quorlen stick two", 0x0022, 0, 1023, 0});
  ASSERT_TRUE(one.made() && two.made());
  const int left[6] = {0, 512, 512, 512, 512, 512};
  const int right[6] = {1023, 512, 512, 512, 512, 512};
  ASSERT_TRUE(eventually([] { return exists("/dev/input/js1"); }));
  one.report(left, 0);
  two.report(right, 0);
  { std::ofstream(env("QUORLEN_VM_DIR") + "/held"); }
  EXPECT_TRUE(eventually([] { return exists(env("QUORLEN_VM_DIR") + "/release"); }, 120));
}

// --- GPIO lines ---

std::string simline(int line, const char* attribute) {
  return env("QUORLEN_VM_GPIO") + "/sim_gpio" + std::to_string(line) + "/" + attribute;
}

// The level gpio-sim sees on `line`: what the consumer drives, or the pull of an input.
int level(int line) {
  std::ifstream in(simline(line, "value"));
  int v = -1;
  in >> v;
  return v;
}

void pull(int line, bool up) {
  std::ofstream out(simline(line, "pull"));
  out << (up ? "pull-up" : "pull-down");
}

uint8_t inb(uint16_t address) { return static_cast<uint8_t>(call<port::INPORT>(address)); }
void outb(uint16_t address, uint8_t value) { call<port::OUTPORT>(address, value); }

TEST(Gpio, TheDataLinesAreDrivenAsTheKernelSeesThem) {
  for (const uint8_t v : {0xA5, 0x5A, 0xFF, 0x00, 0x81}) {
    outb(0x378, v);
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ((v >> bit) & 1, level(bit)) << "data " << int{v} << " bit " << bit;
    EXPECT_EQ(v, inb(0x378));
  }
}

// Lines 8..12 are status bits 3..7; BUSY (bit 7) reads inverted, bits 0..2 as an idle port's.
TEST(Gpio, TheStatusLinesReadWithTheConnectorsInversions) {
  struct Case {
    unsigned up;  // the lines pulled up, bit 0 for line 8
    uint8_t status;
  };
  const Case cases[] = {{0x00, 0x87}, {0x1F, 0x7F}, {0x11, 0x0F}, {0x0E, 0xF7}};
  for (const Case& c : cases) {
    for (int k = 0; k < 5; ++k) pull(8 + k, ((c.up >> k) & 1) != 0);
    EXPECT_TRUE(eventually([&] { return inb(0x379) == c.status; }, 2))
        << "lines up " << c.up << ": " << int{inb(0x379)} << ", not " << int{c.status};
  }
}

// Lines 13..16 are control bits 0..3; STROBE, AUTOFEED and SELECT IN (0, 1, 3) are inverted.
TEST(Gpio, TheControlLinesKeepThePcsInversions) {
  struct Case {
    uint8_t control;
    int pins[4];
  };
  const Case cases[] = {{0x00, {1, 1, 0, 1}}, {0x0F, {0, 0, 1, 0}}, {0x04, {1, 1, 1, 1}}, {0x0B, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    outb(0x37A, c.control);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.pins[k], level(13 + k)) << "control " << int{c.control} << " bit " << k;
    EXPECT_EQ(c.control, inb(0x37A) & 0x0F);
  }
}

TEST(Gpio, ALineAnotherConsumerHoldsIsNamed) {
  const int chip = open(env("QUORLEN_VM_CHIP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(chip, 0);
  gpio_v2_line_request r{};
  r.offsets[0] = 20;
  r.num_lines = 1;
  r.config.flags = GPIO_V2_LINE_FLAG_INPUT;
  std::snprintf(r.consumer, sizeof r.consumer, "another program");
  ASSERT_EQ(0, ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &r));
  said();
  EXPECT_EQ(255, inb(0x278));
  EXPECT_TRUE(saidpart(said(), "line 20 is used by another program (another program or driver)"))
      << ::testing::PrintToString(said());
  close(r.fd);
  close(chip);
}

}  // namespace

int main(int argc, char** argv) {
  unsetenv("QUORLEN_QUIET");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
