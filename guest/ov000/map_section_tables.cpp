// The map's collision sections as the common engine keeps them: the world
// points of the triangle corners, the table of attribute words and the
// 76-byte triangle records, all behind the DTCM word 0x027E0F6C. The points
// and words stay inside the loaded map section; only the record array is
// allocated here. Readers fetch a triangle's attribute word through the
// record's index, and a few writers replace a word in place.
#include "guest.h"

namespace {

enum : u32 {
    HEAP_WORD = 0x027E0CE4,  // the scene-singleton heap
    // MapSectionTables fields.
    T_POINT_COUNT = 0, T_POINT_COUNT2 = 4, T_POINTS = 8,
    T_WORD_COUNT = 12, T_WORD_COUNT2 = 16, T_WORDS = 20,
    T_RECORD_COUNT = 24, T_RECORDS_FILLED = 28, T_RECORDS = 32,
    // MapSectionRecord.
    RECORD_SIZE = 76, R_WORD_INDEX = 6, R_EDGE_PLANES = 24, PLANE_SIZE = 16,
    // The array header the object runtime puts in front of the elements:
    // element count, element size.
    ARRAY_HEADER = 8,
};

}  // namespace

GUEST_FN(ov000, 0x020938EC, ARM, map_tables_set_points) {
    mem_write32(R(0) + T_POINT_COUNT2, R(1));
    mem_write32(R(0) + T_POINTS, R(2));
    mem_write32(R(0) + T_POINT_COUNT, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020938F8, ARM, map_tables_set_words) {
    mem_write32(R(0) + T_WORDS, R(2));
    mem_write32(R(0) + T_WORD_COUNT2, R(1));
    mem_write32(R(0) + T_WORD_COUNT, R(1));
    RETURN();
}

// r0 = tables, r1 = count: a fresh array of count records (their planes
// left as the memory holds them), or none when the heap has no room; the
// fill count starts again at 0 either way.
GUEST_FN(ov000, 0x02093908, ARM, map_tables_alloc_records) {
    PUSH(LR);
    const u32 tables = R(0);
    const u32 count = R(1);
    R(0) = count * RECORD_SIZE + ARRAY_HEADER;
    R(1) = mem_read32(HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc_array);
    const u32 block = R(0);
    u32 records = 0;
    if (block != 0) {
        // The object runtime's array construction: header, then each element
        // through its constructor (the element destructor is col_record_dtor).
        mem_write32(block + 0, count);
        mem_write32(block + 4, RECORD_SIZE);
        records = block + ARRAY_HEADER;
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            R(0) = records + RECORD_SIZE * i;
            CALL(map_record_ctor);
        }
    }
    mem_write32(tables + T_RECORDS, records);
    mem_write32(tables + T_RECORDS_FILLED, 0);
    mem_write32(tables + T_RECORD_COUNT, count);
    POP_RETURN();
}

// The three edge planes have an empty constructor: the record keeps
// whatever the memory held until the loader builds its planes.
GUEST_FN(ov000, 0x02093980, ARM, map_record_ctor) {
    PUSH(LR);
    const u32 record = R(0);
    for (u32 k = 0; k < 3; k++) {
        R(0) = record + R_EDGE_PLANES + PLANE_SIZE * k;
        CALL(vec4_ctor_nop);
    }
    R(0) = record;
    POP_RETURN();
}

// r0 = out, r1 = tables, r2 = record index: the record's attribute word.
// The index is not checked; callers keep to the record count.
GUEST_FN(ov000, 0x020939BC, ARM, obj_word_table_load_for_record) {
    const u32 record = mem_read32(R(1) + T_RECORDS) + RECORD_SIZE * R(2);
    const u32 k = mem_read16(record + R_WORD_INDEX);
    mem_write32(R(0), mem_read32(mem_read32(R(1) + T_WORDS) + 4 * k));
    RETURN();
}

// r0 = tables, r1 = word index, r2 = address of the new word.
GUEST_FN(ov000, 0x020939DC, ARM, obj_word_table_store) {
    mem_write32(mem_read32(R(0) + T_WORDS) + 4 * R(1), mem_read32(R(2)));
    RETURN();
}
