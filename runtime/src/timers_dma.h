// Timers and DMA of both processors.
#pragma once
#include "cpu_context.h"
#include "types.h"
