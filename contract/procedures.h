// The contract between the JNI library and a port library: every procedure's name, result
// and parameter widths, and its calling convention. One list serves both sides: the natives
// take typed pointers from it, and every port library (the virtual one, the hardware ones,
// the test stand-in, the benchmark's) declares its procedures from it, so a signature that
// drifts fails to compile on both.
#pragma once

#include <cstdint>

// The port library's own convention: stdcall on 32-bit Windows, the platform default elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define PORTCALL __stdcall
#else
#define PORTCALL
#endif

// X(NAME, RESULT, PARAMETERS). Results are the procedure's whole return register; the
// natives keep only the bits that their family's conversion names.
#define QUORLEN_PORT_PROCEDURES(X)                                                      \
  X(JOYX, int32_t, (void))                                                              \
  X(JOYY, int32_t, (void))                                                              \
  X(JOYZ, int32_t, (void))                                                              \
  X(JOYR, int32_t, (void))                                                              \
  X(JOYU, int32_t, (void))                                                              \
  X(JOYV, int32_t, (void))                                                              \
  X(JOYBUTTON, int32_t, (void))                                                         \
  X(JOYSTICK, int32_t,                                                                  \
    (int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*))             \
  X(INPORT, int32_t, (uint16_t))                                                        \
  X(OUTPORT, int32_t, (uint16_t, uint8_t))                                              \
  X(OPENCOM, int32_t, (const char*))                                                    \
  X(CLOSECOM, int32_t, (void))                                                          \
  X(READBYTE, int32_t, (void))                                                          \
  X(SENDBYTE, int32_t, (uint16_t))                                                      \
  X(RTS, int32_t, (int32_t))                                                            \
  X(TXD, int32_t, (int32_t))                                                            \
  X(DTR, int32_t, (int32_t))                                                            \
  X(DSR, uint16_t, (void))                                                              \
  X(CTS, uint16_t, (void))                                                              \
  X(RI, uint16_t, (void))                                                               \
  X(DCD, uint16_t, (void))                                                              \
  X(TIMEOUT, int32_t, (int32_t))                                                        \
  X(SOUNDIS, int32_t, (void))                                                           \
  X(SOUNDBUSY, int32_t, (void))                                                         \
  X(SOUNDCAPIN, int32_t, (void))                                                        \
  X(SOUNDCAPOUT, int32_t, (void))                                                       \
  X(SOUNDGETRATE, int32_t, (void))                                                      \
  X(SOUNDSETRATE, int32_t, (int32_t))                                                   \
  X(SOUNDGETBYTES, int32_t, (void))                                                     \
  X(SOUNDSETBYTES, int32_t, (int32_t))                                                  \
  X(SOUNDIN, int32_t, (void*, uint32_t))                                                \
  X(SOUNDOUT, int32_t, (void*, uint32_t))                                               \
  X(DELAY, int32_t, (int32_t))                                                          \
  X(DELAYUS, int32_t, (uint32_t))                                                       \
  X(TIMEINIT, int32_t, (void))                                                          \
  X(TIMEREAD, uint32_t, (void))                                                         \
  X(TIMEINITUS, int32_t, (void))                                                        \
  X(TIMEREADUS, uint32_t, (void))                                                       \
  X(REALTIME, int32_t, (uint16_t))

namespace port {

// port::INPORT::name is the exported name, port::INPORT::type the typed procedure pointer.
#define QUORLEN_PROCEDURE_TYPE(NAME, RESULT, PARAMETERS) \
  struct NAME {                                          \
    static constexpr const char name[] = #NAME;          \
    using type = RESULT(PORTCALL*) PARAMETERS;           \
  };
QUORLEN_PORT_PROCEDURES(QUORLEN_PROCEDURE_TYPE)
#undef QUORLEN_PROCEDURE_TYPE

}  // namespace port

// How a port library exports its procedures, unless it says otherwise before including this:
// on Windows, port.dll's .def file (quorlen_port_dll) alone decides the exports; elsewhere
// the symbols are made visible.
#ifndef QUORLEN_PORT_EXPORT
#if defined(_WIN32)
#define QUORLEN_PORT_EXPORT
#else
#define QUORLEN_PORT_EXPORT __attribute__((visibility("default")))
#endif
#endif

// For a library that implements the procedures: declares all of them with C linkage and
// the export attribute, so each definition is checked against this list.
#define QUORLEN_DECLARE_PORT_PROCEDURE(NAME, RESULT, PARAMETERS) \
  extern "C" QUORLEN_PORT_EXPORT RESULT PORTCALL NAME PARAMETERS;

// Beyond the contract, in our own port libraries only: the program that loads one hands it
// settings before it calls any procedure (the Java side passes its quorlen.* system
// properties this way), which win over the environment's variables of the same names.
// `settings` is a block of "QUORLEN_NAME=value" strings, each ended by a NUL, the block by
// one more; the library copies what it keeps. Answers 1 when taken, 0 when settings were
// handed over before (the first hand-over stands). Another port library lacks it, and a
// caller then goes on without.
#define QUORLEN_SETTINGS_PROCEDURE "QUORLENSETTINGS"
using QuorlenSettingsProcedure = int32_t(PORTCALL*)(const char* settings);

// Beyond the contract, in our own port libraries only: up to `room` bytes that READBYTE would
// answer now without waiting (those read ahead, then what the system has), into `into`; how
// many (0 when none, or no line is open). quorlen serve takes a batch of bytes with it after
// READBYTE's first; another port library lacks it, and the server then takes one a call.
#define QUORLEN_READAHEAD_PROCEDURE "QUORLENREADAHEAD"
using QuorlenReadAheadProcedure = int32_t(PORTCALL*)(uint8_t* into, int32_t room);
