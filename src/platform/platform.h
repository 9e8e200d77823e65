// The only interface that names an operating system: load a library, find a procedure,
// show a message box. One POSIX and one Win32 implementation.
#pragma once

namespace platform {

using Library = void*;

// Loads the library called `name` ("port"): first the file beside our own module, then the
// platform's standard search. Returns null when neither yields a library.
Library load(const char* name) noexcept;

// The address of the procedure exported as `name` by `library`, or null.
void* find(Library library, const char* name) noexcept;

// A modal box with one OK button; where the platform has none, title and text go to
// standard error.
void messagebox(const char* title, const char* text) noexcept;

}  // namespace platform
