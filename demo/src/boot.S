/* The cartridge's boot segment. On the console this code runs from the
 * signal processor's memory and copies the main segment into RAM; the host
 * loads the main segment itself and never runs it. */
#include "rom_layout.h"
    .set noreorder
    .section .boot, "ax", @progbits
    .globl demo_boot_copy
demo_boot_copy:
    lui $8, 0xB000
    ori $8, $8, DEMO_MAIN_ROM
    lui $9, %hi(DEMO_MAIN_VRAM)
    addiu $9, $9, %lo(DEMO_MAIN_VRAM)
    lui $10, 0x0010
1:
    lw $11, 0($8)
    sw $11, 0($9)
    addiu $8, $8, 4
    addiu $9, $9, 4
    addiu $10, $10, -4
    bnez $10, 1b
    nop
    lui $8, %hi(DEMO_MAIN_VRAM)
    addiu $8, $8, %lo(DEMO_MAIN_VRAM)
    jr $8
    nop
    .ascii "VORN DEMO BOOT"
    .balign 4
