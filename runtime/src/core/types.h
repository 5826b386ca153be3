// Fixed-width integer names used across the runtime and the translated code.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

// Globals that belong to the emulated machine (and so to a save state) are
// placed in one linker section, so a state can copy exactly them and nothing
// of the C library or other host-only objects. Host-only globals (FILE
// pointers, handles, mutexes, heap buffers) are left out of it on purpose.
#define QM_STATE __attribute__((section("qm_state")))

#if defined(__GNUC__)
#define QM_LIKELY(x) __builtin_expect(!!(x), 1)
#define QM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define QM_NORETURN __attribute__((noreturn))
#define QM_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QM_LIKELY(x) (x)
#define QM_UNLIKELY(x) (x)
#define QM_NORETURN
#define QM_PRINTF(a, b)
#endif
