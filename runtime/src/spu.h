// Sound unit and WAV output.
#pragma once
#include "cpu_context.h"
#include "types.h"
