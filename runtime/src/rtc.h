// Real-time clock.
#pragma once
#include "cpu_context.h"
#include "types.h"
