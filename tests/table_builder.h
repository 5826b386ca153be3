// Small explicit function tables for dispatch tests.
#pragma once
#include <cstring>
#include <vector>
#include "dispatch.h"

struct TestTable {
    FunctionTable table{};
    std::vector<GuestFunctionRecord> records;

    TestTable() {
        table = guest_function_table;  // same module list
        memset(table.signature_words, 0, sizeof table.signature_words);
        memset(table.signature_addresses, 0, sizeof table.signature_addresses);
        table.interp_count = 0;
        table.interp_list = nullptr;
    }
    static int module(const char *name) {
        for (u32 i = 0; i < guest_function_table.module_count; i++)
            if (strcmp(guest_function_table.module_names[i], name) == 0) return (int)i;
        return -1;
    }
    GuestFunctionRecord &add(const char *mod, u32 address, GuestFn fn, bool thumb = false) {
        GuestFunctionRecord r{};
        r.module = (u32)module(mod);
        r.guest_address = address;
        r.flags = thumb ? 1 : 0;
        r.host_function = fn;
        records.push_back(r);
        return records.back();
    }
    void signature(const char *mod, int slot, u32 address, u32 word) {
        int m = module(mod);
        table.signature_addresses[m][slot] = address;
        table.signature_words[m][slot] = word;
    }
    // Installs the table (records keep their order: index = insertion order).
    void use() {
        table.records = records.data();
        table.record_count = (u32)records.size();
        function_table_use(&table);
    }
};
