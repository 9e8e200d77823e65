// Serial devices chosen by what they are rather than by the name the system gave them this
// time. A COMn mapping (QUORLEN_COMn, the quorlen.comN property) may be, besides a path:
//   usb:VID:PID          the USB device of that vendor and product (hex, as lsusb prints)
//   usb:VID:PID:SERIAL   ... with that serial number (exactly as the device reports it)
//   usb@LOCATION         the device in that USB socket: 1-1.2 (every serial interface of the
//                        device there), or 1-1.2:1.0 (one interface of it)
//   match:TEXT           the first device, in the listing's order, whose manufacturer,
//                        product, interface or description holds TEXT (in either case)
// A selector is resolved again at each OPENCOM over the system's list (SerialDevices), so a
// replugged adapter is reached under its new name. Where several devices match a usb
// selector it is refused, and the reason names the selector that tells each apart; where
// none does, the reason lists what is there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace front {

// One serial device as the system lists it; text fields "" where the system says nothing.
struct SerialDevice {
  char path[256] = "";         // /dev/ttyUSB0, or COM7 on Windows
  char kind[16] = "";          // "uart", "usb", "usb-acm", "rfcomm", "network"
  char driver[48] = "";        // ftdi_sio, cdc_acm, serial8250, uart-pl011, FTDIBUS...
  bool usb = false;            // vid, pid, location below are the USB device's
  uint16_t vid = 0;
  uint16_t pid = 0;
  char serial[128] = "";       // the USB device's serial number
  char manufacturer[128] = "";
  char product[128] = "";
  char interface[128] = "";    // the USB interface's own name, where it has one
  char description[160] = "";  // a line for people: "FT232R USB UART", "16550A UART at 0x2f8"
  char location[64] = "";      // the USB socket and interface, 1-1.2:1.0
  char byid[256] = "";         // /dev/serial/by-id/... that leads to it
};

// The devices the system lists, in a stable order (sorted by path, numbers by value).
constexpr int kMostSerialDevices = 64;
struct SerialDevices {
  int count = 0;
  bool truncated = false;      // more were there than kMostSerialDevices
  SerialDevice device[kMostSerialDevices];
};
// A fresh entry at the end of the list; null, and truncated set, when it is full.
SerialDevice* adddevice(SerialDevices* list) noexcept;
void sortdevices(SerialDevices* list) noexcept;

struct Selector {
  enum Kind { usbid, usblocation, match } kind = usbid;
  uint16_t vid = 0;
  uint16_t pid = 0;
  char serial[128] = "";   // "" for any
  char location[64] = "";
  char text[128] = "";
};

enum class SelectorParse { path, selector, malformed };
// Reads `text`: a path (anything that does not start with usb:, usb@ or match:), a selector
// into *out, or a selector that breaks the grammar, with why in `why`.
SelectorParse parseselector(const char* text, Selector* out, char* why, size_t size) noexcept;

// Whether `device` is one the selector names.
bool selects(const Selector& s, const SerialDevice& device) noexcept;

// The one device the selector names in `list`: its index, or -1 with the reason in `why`,
// worded after `who` ("COM2 (usb:0403:6001)"): none matches (and what is there), or several
// do (each with the selector that names it alone). A match: selector takes the first.
int resolveselector(const Selector& s, const SerialDevices& list, const char* who, char* why,
                    size_t size) noexcept;

// The shortest mapping that names list.device[i] alone and survives a replug: usb:VID:PID,
// with :SERIAL, or usb@LOCATION; the path for a device that is not USB.
void identity(const SerialDevices& list, int i, char* out, size_t size) noexcept;

// "usb:0403:6001:A10K1 FT232R USB UART" and the like: who the device is, in one phrase.
void summary(const SerialDevice& d, char* out, size_t size) noexcept;

}  // namespace front
