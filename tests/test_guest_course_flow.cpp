// The course flow's questions about the current course and event, the
// course-list key, the destination a course's kind leads to (its body
// chosen through the jump table in guest memory) and the flow's deletion.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 FLOW_WORD = 0x027E0D38, COURSE_LIST_WORD = 0x027E0F7C, PROGRESS_WORD = 0x027E0F74;
constexpr u32 FLOW = 0x02180000, TRAVEL = 0x02181000, COURSE_LIST = 0x02182000, PROGRESS = 0x02183000;
constexpr u32 KINDS = 0x02184000;  // the course list's kind word per course id (fixture)
constexpr u32 SRC = 0x02185000, OUT = 0x02185100;
constexpr u32 EVENT_TABLE = 0x020E30AC;
constexpr u32 JUMP_TABLE = 0x02078BB6, JUMP_BASE = 0x02078BB8;
constexpr u32 BODY_A = 0x02078BBE, BODY_D = 0x02078C22, BODY_E = 0x02078C30, BODY_F = 0x02078C58;

std::vector<u32> log_calls;
i32 redirect;

class CourseFlow : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log_calls.clear();
        redirect = -1;
        mem_write32(FLOW_WORD, FLOW);
        mem_write32(FLOW + 40, TRAVEL);
        mem_write32(COURSE_LIST_WORD, COURSE_LIST);
        mem_write32(PROGRESS_WORD, PROGRESS);
        // Course 99 resolves to 49, course 17 to 18; others stay.
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) {
            const u32 id = mem_read32(c->r[0]);
            c->r[0] = id == 99 ? 49 : id == 17 ? 18 : id;
        });
        dispatch_register_host(ADDR(courselist_get_entry), 0, [](CpuContext *c) {
            c->r[0] = c->r[0] == COURSE_LIST ? mem_read32(KINDS + 4 * c->r[1]) : 0xBAD;
        });
        dispatch_register_host(ADDR(courselist_course_byte), 0, [](CpuContext *c) { c->r[0] = c->r[1] + 100; });
        dispatch_register_host(ADDR(courselist_redirect_course), 0, [](CpuContext *c) {
            log_calls.push_back(c->r[1]);
            c->r[0] = (u32)redirect;
        });
        // The jump table as the program has it: kinds 0-3 to bodies A, D, E, F.
        set_table({BODY_A, BODY_D, BODY_E, BODY_F});
    }
    void set_table(std::vector<u32> bodies) {
        for (u32 k = 0; k < 4; k++) mem_write16(JUMP_TABLE + 2 * k, (u16)(bodies[k] - JUMP_BASE));
    }
    void request(u32 at, u32 course, u8 map, u8 entrance, u32 fill) {
        for (u32 o = 0; o < 24; o += 4) mem_write32(at + o, fill);
        mem_write32(at, course);
        mem_write8(at + 18, map);
        mem_write8(at + 19, entrance);
    }
    std::vector<u32> words(u32 at) {
        std::vector<u32> v;
        for (u32 o = 0; o < 24; o += 4) v.push_back(mem_read32(at + o));
        return v;
    }
};

TEST_F(CourseFlow, CurrentCourseQuestionsUseTheResolvedId) {
    mem_write32(FLOW + 12, 17);
    mem_write32(KINDS + 4 * 18, 3);
    mem_write32(KINDS + 4 * 17, 1);
    EXPECT_EQ(call_with(flow_current_course_entry, {FLOW}), 3u);
    EXPECT_EQ(call_with(flow_current_course_byte, {FLOW}), 118u);
}

TEST_F(CourseFlow, EventFlagOnlyForEventsOfTheTable) {
    static u32 lookups;
    lookups = 0;
    dispatch_register_host(ADDR(event_table_byte72), 0, [](CpuContext *c) {
        lookups++;
        c->r[0] = c->r[0] == PROGRESS ? mem_read8(EVENT_TABLE + 76 * c->r[1] + 72) : 0;
    });
    for (u32 k = 0; k <= 32; k++) mem_write8(EVENT_TABLE + 76 * k + 72, (u8)(k == 5 || k == 32 ? 0x40 : 0));
    const struct { i32 event; u32 result, looked; } cases[] = {
        {5, 1, 1}, {6, 0, 1}, {32, 1, 1}, {33, 0, 0}, {-2, 0, 0}, {-1, 0, 0}};
    for (const auto &c : cases) {
        lookups = 0;
        mem_write32(FLOW + 24, (u32)c.event);
        EXPECT_EQ(call_with(flow_event_flag_test, {FLOW}), c.result) << c.event;
        EXPECT_EQ(lookups, c.looked) << c.event;
    }
}

TEST_F(CourseFlow, KeyValueOrNone) {
    // The course list's search: key 5 found with halfword +6 = 0x1234.
    dispatch_register_host(ADDR(courselist_find_key), 0, [](CpuContext *c) {
        const bool ok = c->r[0] == COURSE_LIST && c->r[1] == 0 && c->r[2] == 5;
        if (ok) {
            mem_write32(c->r[3], 0x05);
            mem_write32(c->r[3] + 4, 0x12340000);
        }
        c->r[0] = ok;
    });
    EXPECT_EQ(call_with(courselist_key_value, {0x305}), 0x1234u) << "the key is a byte";
    EXPECT_EQ(call_with(courselist_key_value, {6}), 0xFFFFu);
}

TEST_F(CourseFlow, DestinationForEachKind) {
    struct Case { u32 kind, current; i32 redirect; std::vector<u32> out; };
    request(SRC, 7, 4, 9, 0x11111111);
    request(TRAVEL + 112, 60, 2, 1, 0x22222222);
    const u32 untouched = 0x33333333;
    auto fixed = [&](u32 course, u8 map, u8 entrance) {
        request(OUT, course, map, entrance, untouched);
        return words(OUT);
    };
    const auto src = words(SRC), remembered = words(TRAVEL + 112);
    const Case cases[] = {
        {0, 99, -1, fixed(38, 0, 3)},   // A: the current course resolves to 49
        {0, 51, -1, fixed(0, 0, 8)},    // B
        {0, 12, -1, fixed(7, 255, 0)},  // C: no redirect, the source course
        {0, 12, 40, fixed(40, 255, 0)}, // C: the redirect course
        {1, 12, -1, fixed(38, 0, 3)},   // D
        {3, 50, -1, fixed(0, 0, 8)},    // F
    };
    for (const auto &c : cases) {
        mem_write32(KINDS + 4 * 7, c.kind);
        mem_write32(FLOW + 12, c.current);
        redirect = c.redirect;
        request(OUT, 0, 0, 0, untouched);
        call_with(destination_for_course_kind, {SRC, OUT});
        EXPECT_EQ(words(OUT), c.out) << "kind " << c.kind << " current " << c.current;
    }
    // E copies the source, G the remembered destination (22 bytes each).
    const struct { u32 kind, current; std::vector<u32> whole; } copies[] = {{2, 12, src}, {3, 12, remembered}};
    for (const auto &c : copies) {
        mem_write32(KINDS + 4 * 7, c.kind);
        mem_write32(FLOW + 12, c.current);
        request(OUT, 0, 0, 0, untouched);
        call_with(destination_for_course_kind, {SRC, OUT});
        std::vector<u32> want = c.whole;
        want[5] = (want[5] & 0x0000FFFF) | (untouched & 0xFFFF0000);  // bytes 22, 23 are not copied
        EXPECT_EQ(words(OUT), want) << "kind " << c.kind;
    }
    // Kinds above 3, a negative word included, write nothing.
    for (u32 kind : {4u, 0xFFFFFFFFu}) {
        mem_write32(KINDS + 4 * 7, kind);
        for (u32 o = 0; o < 24; o += 4) mem_write32(OUT + o, untouched);
        call_with(destination_for_course_kind, {SRC, OUT});
        EXPECT_EQ(words(OUT), std::vector<u32>(6, untouched));
    }
}

TEST_F(CourseFlow, TheJumpTableDecidesWhichKindReachesWhichBody) {
    set_table({BODY_E, BODY_E, BODY_D, BODY_A});
    request(SRC, 7, 4, 9, 0x11111111);
    mem_write32(KINDS + 4 * 7, 2);
    mem_write32(FLOW + 12, 12);
    request(OUT, 0, 0, 0, 0);
    call_with(destination_for_course_kind, {SRC, OUT});
    EXPECT_EQ(mem_read32(OUT), 38u);
    EXPECT_EQ(mem_read8(OUT + 19), 3u);
    // A table entry that leads to no body of the routine stops the program.
    set_table({BODY_A, BODY_D, BODY_E + 2, BODY_F});
    EXPECT_DEATH(call_with(destination_for_course_kind, {SRC, OUT}), "computed jump to 02078c32");
}

TEST_F(CourseFlow, DeletionLoadsTheLoaderAndFreesTheFlow) {
    static std::vector<u32> seen;
    seen.clear();
    dispatch_register_host(ADDR(ovl_slot_set), 1, [](CpuContext *c) {
        seen.insert(seen.end(), {0xA, c->r[0], c->r[1], c->r[2]});
    });
    dispatch_register_host(ADDR(course_flow_dtor), 1, [](CpuContext *c) { seen.insert(seen.end(), {0xD, c->r[0]}); });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { seen.insert(seen.end(), {0xF, c->r[0]}); });
    call_with(course_flow_delete);
    EXPECT_EQ(seen, (std::vector<u32>{0xA, 0x027E0900, 2, 4, 0xD, FLOW, 0xF, FLOW}));
    EXPECT_EQ(mem_read32(FLOW_WORD), 0u);
    seen.clear();
    call_with(course_flow_delete);
    EXPECT_EQ(seen, (std::vector<u32>{0xA, 0x027E0900, 2, 4}));
}

}  // namespace
