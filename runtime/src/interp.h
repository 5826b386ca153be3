// Interpreter fallback for guest ARM9 code without a translated function.
#pragma once
#include "cpu_context.h"
#include "types.h"
