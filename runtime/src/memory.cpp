// Guest memory map: the slow paths behind the inline accessors.
#include "runtime.h"

QM_STATE MachineState machine;
QM_STATE u8 *main_ram;
QM_STATE u32 dtcm_base = 0x027E0000;
QM_STATE u8 dtcm_mem[0x4000];
QM_STATE u32 watch_addr;

u8 mem_read8_slow(u32) { return 0; }
u16 mem_read16_slow(u32) { return 0; }
u32 mem_read32_slow(u32) { return 0; }
void mem_write8_slow(u32, u8) {}
void mem_write16_slow(u32, u16) {}
void mem_write32_slow(u32, u32) {}
