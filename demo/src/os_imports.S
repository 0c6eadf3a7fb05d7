/* Stubs of the console operating-system functions. Each loads the number of
 * its host-table slot into $at and executes syscall; the game module routes
 * the call to that slot (see the module's import table). */
#define VORN_IMPORT(slot, member, form) .set vorn_slot_##member, slot;
#include "vorn_imports.def"
#undef VORN_IMPORT

#define OS_IMPORT(name, member) \
    .globl name; .type name, @function; .align 2; name: \
    ori $1, $0, vorn_slot_##member; syscall; jr $31; nop; .size name, . - name;

    .set noreorder
    .set noat
    .section .text.os_imports, "ax", @progbits
#include "os_imports.h"
