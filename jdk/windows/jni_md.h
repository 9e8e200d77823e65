/* The machine-dependent JNI definitions for Windows (32- and 64-bit, MinGW-w64 or MSVC):
   exported natives are __declspec(dllexport) and, on 32-bit Windows, __stdcall, as the JVM
   calls them; jint is 32 bits, jlong 64, jbyte 8, all signed. */
#ifndef QUORLEN_JNI_MD_H
#define QUORLEN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#if defined(_WIN64)
#define JNICALL
#else
#define JNICALL __stdcall
#endif

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
