// Save memory (SPI flash) and save files.
#pragma once
#include "cpu_context.h"
#include "types.h"
