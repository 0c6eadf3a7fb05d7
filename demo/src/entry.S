/* The game's entry point, first in the main segment: the host calls it with
 * zeroed registers once the segment is in memory. It sets up the boot stack,
 * clears the uninitialized data (the boot copy filled it with ROM bytes) and
 * runs the C boot code, which never comes back. */
    .set noreorder
    .section .text.entry, "ax", @progbits
    .globl vrt_entrypoint
    .type vrt_entrypoint, @function
vrt_entrypoint:
    lui $29, %hi(demo_boot_stack + 0x4000)
    addiu $29, $29, %lo(demo_boot_stack + 0x4000)
    lui $8, %hi(__bss_start)
    addiu $8, $8, %lo(__bss_start)
    lui $9, %hi(__bss_end)
    addiu $9, $9, %lo(__bss_end)
1:
    sw $0, 0($8)
    addiu $8, $8, 4
    bne $8, $9, 1b
    nop
    jal demo_boot
    nop
    jr $31
    nop
    .size vrt_entrypoint, . - vrt_entrypoint
