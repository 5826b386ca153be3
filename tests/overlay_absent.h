// A load slot holding some other overlay: the function table's copy with a
// signature word for the overlay that its memory does not hold, so the
// dispatcher (and overlay_is_resident) see the overlay as not loaded. The
// overlay's routines stay known to the table.
#pragma once
#include <cstdio>
#include "dispatch.h"

struct OverlayAbsent {
    FunctionTable table{};

    // `address`: an address inside the overlay whose word differs from 0xE92D4000.
    bool use(int overlay, u32 address) {
        table = guest_function_table;
        char name[16];
        snprintf(name, sizeof name, "ov%03d", overlay);
        const int m = module_index(name);
        if (m < 0) return false;
        table.signature_addresses[m][0] = address;
        table.signature_words[m][0] = 0xE92D4000;
        function_table_use(&table);
        return !overlay_is_resident(overlay);
    }
    ~OverlayAbsent() { function_table_use(&guest_function_table); }
};
