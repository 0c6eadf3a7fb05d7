/* The MIPS code of an offline mod that replaces the demo's overlay function.
 * The runtime runs the mod's native library instead, built from the native
 * mod library of the runtime's tests (libvrt/tests/native_mods/native_mod.c),
 * whose add_seven gives 7 plus the mod's first event number. */
unsigned int add_seven(void) { return 7; }
