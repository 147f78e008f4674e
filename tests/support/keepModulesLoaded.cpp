// Tests that draw through OpenGL under a real X server, built with the sanitizers: the GL driver
// is a module loaded at run time that keeps its state in its own globals for the life of the
// process and is unloaded at exit, just before the leak check. The check then finds those blocks
// without their roots and without a module name to match a suppression against. Keeping every
// module loaded (unloading is only a release of address space at exit) leaves them reachable, as
// they are in the running program; nothing here unloads a module on purpose.
extern "C" int dlclose(void*) { return 0; }
