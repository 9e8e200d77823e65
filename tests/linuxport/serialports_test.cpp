// The serial devices as sysfs lists them, over a small tree laid out as the kernel lays out
// its own (a USB adapter's tty under its interface under its device, a CDC ACM interface, a
// PC UART and a placeholder one, an ARM board's PL011, an rfcomm tty, a virtual console), and
// COMn mapped by identity through OPENCOM on this machine's own sysfs.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "portlibs/linux/backend.h"
#include "tests/linuxport/linuxport.h"

namespace {

using linuxtest::path;

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a", then "/a/b".
// Starting at 1 keeps a leading slash from asking for an empty name. The result of mkdir is
// ignored, since most prefixes exist already; a real failure shows up when put or link then fails
// its own assertion.
void mkdirs(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
  }
}

// The path must hold a slash, or rfind finds none and the file's own name is made a directory. The
// newline ends the value as sysfs attributes do, so the reader has to strip it. A failed ASSERT
// leaves only this helper, and the caller goes on.
void put(const std::string& file, const std::string& text) {
  mkdirs(file.substr(0, file.rfind('/')));
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f) << file;
  std::fprintf(f, "%s\n", text.c_str());
  std::fclose(f);
}

// An existing link is removed first because symlink refuses a name already taken. The target is
// stored unchecked, so it may dangle: the driver links point below sys/bus, which is never made,
// and only their last component carries meaning.
void link(const std::string& target, const std::string& at) {
  mkdirs(at.substr(0, at.rfind('/')));
  unlink(at.c_str());
  ASSERT_EQ(0, symlink(target.c_str(), at.c_str())) << at;
}

class SerialPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from an empty tree, so nothing left by an earlier run can be listed.
    ASSERT_EQ(0, std::system(("rm -rf '" + path("tree") + "'").c_str()));
    const std::string usb = sys + "/devices/pci0000:00/0000:00:14.0/usb1";
    // Two adapters alike but for serial number and socket. The names run against the sockets
    // (1-1.2 is ttyUSB1, 1-1.3 is ttyUSB0), so order by name and order by socket can be told
    // apart.
    adapter(usb + "/1-1/1-1.2", "1-1.2", "0403", "6001", "A10K1", "FTDI", "FT232R USB UART", "ttyUSB1", "ftdi_sio");
    adapter(usb + "/1-1/1-1.3", "1-1.3", "0403", "6001", "B77", "FTDI", "FT232R USB UART", "ttyUSB0", "ftdi_sio");
    // CDC ACM: the tty's device is the interface itself.
    const std::string acm = usb + "/1-4";
    put(acm + "/idVendor", "2341");
    put(acm + "/idProduct", "0043");
    put(acm + "/manufacturer", "Arduino (www.arduino.cc)");
    put(acm + "/product", "Arduino Uno");
    put(acm + "/1-4:1.0/bInterfaceNumber", "00");
    mkdirs(acm + "/1-4:1.0/tty/ttyACM0");
    // Resolved from the ttyACM0 directory, three steps up is 1-4, so the link lands on 1-4:1.0.
    link("../../../1-4:1.0", acm + "/1-4:1.0/tty/ttyACM0/device");
    link(sys + "/bus/usb/drivers/cdc_acm", acm + "/1-4:1.0/driver");
    tty("ttyACM0", acm + "/1-4:1.0/tty/ttyACM0");
    // The PC's UART at 0x3f8, and a placeholder the 8250 driver keeps where no chip answered.
    uart("ttyS0", sys + "/devices/pnp0/00:04", "serial", "4", "0x3F8");
    // Type 0 marks the placeholder. It gets a node below all the same, so its node cannot be the
    // reason it is left out.
    uart("ttyS3", sys + "/devices/platform/serial8250", "serial8250", "0", "0x0");
    // An ARM board's PL011 (the serial core's PORT_AMBA), memory-mapped.
    uart("ttyAMA0", sys + "/devices/platform/soc/fe201000.serial", "uart-pl011", "32", "0x0");
    put(sys + "/devices/platform/soc/fe201000.serial/tty/ttyAMA0/iomem_base", "0xFE201000");
    // Bluetooth's rfcomm and a virtual console: neither has a device behind it.
    mkdirs(sys + "/devices/virtual/tty/rfcomm0");
    tty("rfcomm0", sys + "/devices/virtual/tty/rfcomm0");
    mkdirs(sys + "/devices/virtual/tty/tty1");
    tty("tty1", sys + "/devices/virtual/tty/tty1");
    // In sysfs, but without a node: nothing to open.
    adapter(usb + "/1-1/1-1.4", "1-1.4", "067b", "2303", "", "Prolific", "USB-Serial Controller", "ttyUSB7", "pl2303");
    // The nodes are plain files, so the listing has to accept a path that exists without its being
    // a character device.
    for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS3", "ttyAMA0", "rfcomm0", "tty1"}) {
      put(dev + "/" + node, "");
    }
    link("../../ttyUSB1", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1-if00-port0");
    // Must come last: the list is a snapshot of the tree, nodes and by-id link included.
    linuxbackend::listserial(&list, sys.c_str(), dev.c_str());
  }

  void tty(const std::string& name, const std::string& where) { link(where, sys + "/class/tty/" + name); }

  // Lays out device/socket:1.0/name/tty/name, as in 1-1.2/1-1.2:1.0/ttyUSB1/tty/ttyUSB1. An empty
  // serial writes no file at all, like an adapter that reports none.
  void adapter(const std::string& device, const std::string& socket, const char* vid, const char* pid,
               const char* serial, const char* maker, const char* product, const std::string& name,
               const char* driver) {
    put(device + "/idVendor", vid);
    put(device + "/idProduct", pid);
    if (serial[0] != '\0') put(device + "/serial", serial);
    put(device + "/manufacturer", maker);
    put(device + "/product", product);
    const std::string interface = device + "/" + socket + ":1.0";
    put(interface + "/bInterfaceNumber", "00");
    const std::string port = interface + "/" + name;
    mkdirs(port + "/tty/" + name);
    // Three steps up from tty/name is the interface, so this leads to the port directory, one
    // level below the interface, unlike the ACM case.
    link("../../../" + name, port + "/tty/" + name + "/device");
    link(sys + "/bus/usb-serial/drivers/" + driver, port + "/driver");
    tty(name, port + "/tty/" + name);
  }

  void uart(const std::string& name, const std::string& device, const char* driver, const char* type,
            const char* base) {
    const std::string t = device + "/tty/" + name;
    put(t + "/type", type);
    put(t + "/port", base);
    // Climbs to the parent of the device and back down by its last component, so the link names
    // the device itself.
    link("../../../" + device.substr(device.rfind('/') + 1), t + "/device");
    link(sys + "/bus/platform/drivers/" + driver, device + "/driver");
    tty(name, t);
  }

  // The pointer goes into the fixture's list and lasts as long as it does; null means the device
  // was not listed, so tests assert before using it.
  const front::SerialDevice* find(const std::string& name) {
    for (int i = 0; i < list.count; ++i) {
      if (list.device[i].path == dev + "/" + name) return &list.device[i];
    }
    return nullptr;
  }

  std::string sys = path("tree/sys");
  std::string dev = path("tree/dev");
  front::SerialDevices list;
};

TEST_F(SerialPorts, EverySerialDeviceWithANodeIsListedInOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < list.count; ++i) names.push_back(std::string(list.device[i].path).substr(dev.size() + 1));
  // Byte order by name, so ttyACM0 precedes ttyAMA0 (C before M). ttyS3, tty1 and ttyUSB7 are
  // absent.
  EXPECT_EQ((std::vector<std::string>{"rfcomm0", "ttyACM0", "ttyAMA0", "ttyS0", "ttyUSB0", "ttyUSB1"}), names);
}

TEST_F(SerialPorts, EachKindWithWhatIdentifiesIt) {
  const front::SerialDevice* a = find("ttyUSB1");
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("usb", a->kind);
  EXPECT_STREQ("ftdi_sio", a->driver);
  EXPECT_TRUE(a->usb);
  EXPECT_EQ(0x0403, a->vid);
  EXPECT_EQ(0x6001, a->pid);
  EXPECT_STREQ("A10K1", a->serial);
  EXPECT_STREQ("FTDI", a->manufacturer);
  EXPECT_STREQ("FT232R USB UART", a->product);
  // The interface's name, not the port directory below it.
  EXPECT_STREQ("1-1.2:1.0", a->location);
  EXPECT_EQ(dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1-if00-port0", a->byid);
  const front::SerialDevice* acm = find("ttyACM0");
  ASSERT_NE(nullptr, acm);
  EXPECT_STREQ("usb-acm", acm->kind);
  EXPECT_EQ(0x2341, acm->vid);
  EXPECT_STREQ("1-4:1.0", acm->location);
  EXPECT_STREQ("Arduino Uno", acm->description);
  const front::SerialDevice* s0 = find("ttyS0");
  ASSERT_NE(nullptr, s0);
  EXPECT_STREQ("uart", s0->kind);
  EXPECT_FALSE(s0->usb);
  EXPECT_STREQ("16550A UART at 0x3F8", s0->description);
  const front::SerialDevice* pl011 = find("ttyAMA0");
  ASSERT_NE(nullptr, pl011);
  EXPECT_STREQ("uart", pl011->kind);
  // The port attribute is 0x0 here, so the address comes from iomem_base.
  EXPECT_STREQ("UART at 0xFE201000 (uart-pl011)", pl011->description);
  const front::SerialDevice* bt = find("rfcomm0");
  ASSERT_NE(nullptr, bt);
  EXPECT_STREQ("rfcomm", bt->kind);
}

TEST_F(SerialPorts, SelectorsOverTheTree) {
  front::Selector s;
  char why[512];
  // The serial narrows two adapters with the same ids to one.
  ASSERT_EQ(front::SelectorParse::selector, front::parseselector("usb:0403:6001:B77", &s, why, sizeof why));
  int i = front::resolveselector(s, list, "COM2 (usb:0403:6001:B77)", why, sizeof why);
  ASSERT_GE(i, 0) << why;
  EXPECT_EQ(dev + "/ttyUSB0", list.device[i].path);
  // Matches whatever the case: the device's strings spell it Arduino.
  ASSERT_EQ(front::SelectorParse::selector, front::parseselector("match:arduino", &s, why, sizeof why));
  i = front::resolveselector(s, list, "COM2", why, sizeof why);
  ASSERT_GE(i, 0) << why;
  EXPECT_EQ(dev + "/ttyACM0", list.device[i].path);
  ASSERT_EQ(front::SelectorParse::selector, front::parseselector("usb:0403:6001", &s, why, sizeof why));
  // Two matches are refused rather than settled by taking the first; the reason offers a selector
  // for each, in list order.
  EXPECT_EQ(-1, front::resolveselector(s, list, "COM2 (usb:0403:6001)", why, sizeof why));
  EXPECT_EQ("COM2 (usb:0403:6001): 2 serial devices match; map one of them: usb:0403:6001:B77 (" + dev +
                "/ttyUSB0), usb:0403:6001:A10K1 (" + dev + "/ttyUSB1)",
            std::string(why));
}

// On this machine's own sysfs: a selector that matches nothing, and one that breaks the
// grammar, each refuse OPENCOM with the reason (QUORLEN_COM2 and QUORLEN_COM3 of the situation).
TEST(SerialSelectors, NoMatchOrABadSelectorRefusesTheOpenWithTheReason) {
  linuxtest::forget();
  EXPECT_EQ(0, OPENCOM("COM2"));
  // The expected text stops at the semicolon, so the rest of the message is left open.
  EXPECT_TRUE(linuxtest::said("COM2 (usb:0403:7fff:QUORLEN-NONE): no serial device matches; ")) << ::testing::PrintToString(linuxtest::reasons());
  EXPECT_EQ(0, OPENCOM("COM3:9600,N,8,1"));
  // The reason names the variable and its value, since the mapping fails at parsing, before any
  // device is looked for.
  EXPECT_TRUE(linuxtest::said("QUORLEN_COM3=usb:0403: usb: needs the vendor and product in hex")) << ::testing::PrintToString(linuxtest::reasons());
  // Both opens were refused, so there is no port to close.
  EXPECT_EQ(0, CLOSECOM());
}

}  // namespace
