// The ARM7 on the CPU emulator, its I/O registers and SPI devices.
#pragma once
#include "cpu_context.h"
#include "types.h"
