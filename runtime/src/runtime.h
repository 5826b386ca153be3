// Everything of the runtime in one include.
#pragma once
#include "arena.h"
#include "bios.h"
#include "cpu.h"
#include "devices.h"
#include "dispatch.h"
#include "fiber.h"
#include "io9.h"
#include "log.h"
#include "machine.h"
#include "guest_memory.h"
#include "scheduler.h"
#include "vram.h"
