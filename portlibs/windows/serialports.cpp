// The COM ports Windows has, from SetupAPI's Ports and Modem classes, as the Device Manager
// lists them: each with its COMn (the device's PortName), its friendly name, maker and
// driver service, and for USB devices the VID, PID and serial number that the device
// instance ID carries (USB\VID_0403&PID_6001\A10K1; FTDI's own driver,
// FTDIBUS\VID_0403+PID_6001+A10K1A\0000; a composite device's interface, USB\...&MI_00\...,
// takes them from its parent) and the hub and port it is on.
#include "portlibs/windows/serialports.h"

#include <setupapi.h>
#include <cfgmgr32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace windowsbackend {
namespace {

// The Ports and Modem setup classes.
const GUID kClasses[] = {
    {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}},
    {0x4d36e96d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}},
};

void utf8(const wchar_t* text, char* out, size_t size) {
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(size), nullptr, nullptr) <= 0) out[0] = '\0';
}

void property(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD which, char* out, size_t size) {
  wchar_t text[256];
  DWORD type = 0;
  out[0] = '\0';
  if (SetupDiGetDeviceRegistryPropertyW(set, info, which, &type, reinterpret_cast<BYTE*>(text),
                                        sizeof text - sizeof text[0], nullptr) &&
      type == REG_SZ) {
    text[255] = L'\0';
    utf8(text, out, size);
  }
}

// The hex digits after `tag` (VID_, PID_) in `id`, in either case.
bool hexafter(const char* id, const char* tag, uint16_t* out) {
  const size_t n = std::strlen(tag);
  for (const char* c = id; *c != '\0'; ++c) {
    if (_strnicmp(c, tag, n) != 0) continue;
    char* end = nullptr;
    const unsigned long v = std::strtoul(c + n, &end, 16);
    if (end != c + n + 4) return false;
    *out = static_cast<uint16_t>(v);
    return true;
  }
  return false;
}

// The serial number in a USB instance ID: its last part, where Windows did not make that
// part up itself (made-up ones hold '&').
void serialof(const char* id, char* out, size_t size) {
  out[0] = '\0';
  if (_strnicmp(id, "FTDIBUS\\", 8) == 0) {
    const char* plus = std::strchr(id, '+');
    plus = plus != nullptr ? std::strchr(plus + 1, '+') : nullptr;
    if (plus == nullptr) return;
    const size_t n = std::strcspn(plus + 1, "\\");
    if (n > 0 && n < size) {
      std::memcpy(out, plus + 1, n);
      out[n] = '\0';
    }
    return;
  }
  const char* last = std::strrchr(id, '\\');
  if (last != nullptr && std::strchr(last + 1, '&') == nullptr && std::strlen(last + 1) < size) {
    std::snprintf(out, size, "%s", last + 1);
  }
}

}  // namespace

// "Port_#0002.Hub_#0001" as HUB-PORT: "1-2".
void locationof(const char* info, char* out, size_t size) noexcept {
  out[0] = '\0';
  const char* port = std::strstr(info, "Port_#");
  const char* hub = std::strstr(info, "Hub_#");
  if (port != nullptr && hub != nullptr) {
    std::snprintf(out, size, "%lu-%lu", std::strtoul(hub + 5, nullptr, 10), std::strtoul(port + 6, nullptr, 10));
  }
}

bool usbidentity(const char* id, const char* owner, front::SerialDevice* d) noexcept {
  const bool usb = _strnicmp(id, "USB\\", 4) == 0 || _strnicmp(id, "FTDIBUS\\", 8) == 0;
  if (!usb || !hexafter(id, "VID_", &d->vid) || !hexafter(id, "PID_", &d->pid)) return false;
  d->usb = true;
  serialof(owner != nullptr ? owner : id, d->serial, sizeof d->serial);
  return true;
}

namespace {

void describe(HDEVINFO set, SP_DEVINFO_DATA* info, const char* portname, front::SerialDevices* list) {
  front::SerialDevice* d = front::adddevice(list);
  if (d == nullptr) return;
  std::snprintf(d->path, sizeof d->path, "%s", portname);
  char id[512] = "";
  wchar_t wide[512];
  if (SetupDiGetDeviceInstanceIdW(set, info, wide, 512, nullptr)) utf8(wide, id, sizeof id);
  property(set, info, SPDRP_FRIENDLYNAME, d->description, sizeof d->description);
  property(set, info, SPDRP_MFG, d->manufacturer, sizeof d->manufacturer);
  property(set, info, SPDRP_SERVICE, d->driver, sizeof d->driver);
  property(set, info, SPDRP_DEVICEDESC, d->product, sizeof d->product);
  // An interface of a composite device: the serial number is its parent's.
  char owner[512];
  std::snprintf(owner, sizeof owner, "%s", id);
  DEVINST parent = 0;
  if (std::strstr(id, "&MI_") != nullptr && CM_Get_Parent(&parent, info->DevInst, 0) == CR_SUCCESS &&
      CM_Get_Device_IDW(parent, wide, 512, 0) == CR_SUCCESS) {
    utf8(wide, owner, sizeof owner);
  }
  if (usbidentity(id, owner, d)) {
    char where[256];
    property(set, info, SPDRP_LOCATION_INFORMATION, where, sizeof where);
    locationof(where, d->location, sizeof d->location);
    std::snprintf(d->kind, sizeof d->kind, "%s", _stricmp(d->driver, "usbser") == 0 ? "usb-acm" : "usb");
  } else if (_strnicmp(id, "BTHENUM\\", 8) == 0) {
    std::snprintf(d->kind, sizeof d->kind, "rfcomm");
  } else {
    std::snprintf(d->kind, sizeof d->kind, "uart");
  }
}

}  // namespace

void listserial(front::SerialDevices* list) noexcept {
  list->count = 0;
  list->truncated = false;
  for (const GUID& c : kClasses) {
    HDEVINFO set = SetupDiGetClassDevsW(&c, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) continue;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
      HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
      if (key == INVALID_HANDLE_VALUE) continue;
      wchar_t name[64];
      DWORD bytes = sizeof name - sizeof name[0];
      DWORD type = 0;
      const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
                             ERROR_SUCCESS && type == REG_SZ;
      RegCloseKey(key);
      if (!named) continue;
      name[bytes / sizeof name[0]] = L'\0';
      char port[64];
      utf8(name, port, sizeof port);
      if (_strnicmp(port, "COM", 3) != 0) continue;  // the Ports class holds the LPTs too
      describe(set, &info, port, list);
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  front::sortdevices(list);
}

}  // namespace windowsbackend
