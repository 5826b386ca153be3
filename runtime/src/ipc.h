// Inter-processor sync word and FIFOs.
#pragma once
#include "cpu_context.h"
#include "types.h"
