// Exports that a symbol table alone cannot hand out as dlsym does: an IFUNC (its address
// comes from a resolver the loader runs) and a weak definition; beside them a plain one.
#define ODD_API extern "C" __attribute__((visibility("default")))

ODD_API int PLAIN(void) { return 1; }
ODD_API __attribute__((weak)) int WEAKLY(void) { return 2; }

extern "C" {
static int chosen(void) { return 3; }
// Not static: clang looks an ifunc's resolver up by its symbol name, and a static one it
// would count unused.
__attribute__((visibility("hidden"))) int (*pick(void))(void) { return chosen; }
}
ODD_API int PICKED(void) __attribute__((ifunc("pick")));
