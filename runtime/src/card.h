// Cartridge bus.
#pragma once
#include "cpu_context.h"
#include "types.h"
