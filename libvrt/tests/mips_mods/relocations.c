/* A code mod object that needs every relocation the mod packer resolves:
 * data words pointing into the mod (R_MIPS_32 with addends), a load through
 * a %hi/%lo pair whose low half is negative (the high half carries), a call
 * of the mod's own function (R_MIPS_26) and a call of an import. */
unsigned int vrt_get_config_u32(const char* option);

int table[0x3000];
int* const pointers[2] = {&table[1], &table[0x2801]};

__attribute__((noinline)) int* far_entry(void) { return &table[0x2801]; }

int read_table(void) { return *far_entry() + (int)vrt_get_config_u32("x"); }
