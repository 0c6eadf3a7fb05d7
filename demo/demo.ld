/* Link map of the demo cartridge. Every segment is linked at the address it
 * runs at; the ROM packer places it at its ROM offset (rom_layout.h). */
OUTPUT_ARCH(mips)
ENTRY(vrt_entrypoint)

SECTIONS
{
    .boot 0xA4000040 : { KEEP(*(.boot)) }

    .main 0x80000400 : {
        KEEP(*(.text.entry))
        *(.text.os_imports)
        *(EXCLUDE_FILE(*overlay.o) .text .text.*)
        *(EXCLUDE_FILE(*overlay.o) .rodata .rodata.*)
        *(EXCLUDE_FILE(*overlay.o) .data .data.*)
        . = ALIGN(16);
    }

    .bss (NOLOAD) : {
        __bss_start = .;
        *(EXCLUDE_FILE(*overlay.o) .bss .bss.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }

    .overlay 0x80200000 : {
        *overlay.o(.text .text.* .rodata .rodata.* .data .data.*)
        . = ALIGN(16);
    }
    __overlay_rom_size = SIZEOF(.overlay);

    .assets 0x80210000 : {
        KEEP(*(.assets))
        . = ALIGN(16);
    }
    __assets_rom_size = SIZEOF(.assets);

    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
