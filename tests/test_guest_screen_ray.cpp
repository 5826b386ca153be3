// The screen ray crossed with an axis plane, and the scaled-record
// initialiser.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    SIN_COS = 0x02050F10,
    POSITION = 0x02100000,
    MATRIX = 0x02100100,
    POINT = 0x02100200,
    SLOPE = 0x02100300,
};

struct Call {
    u32 a, b;
};
std::vector<Call> divisions;
// The view direction lies in the routine's frame, 24 bytes below its nine
// pushed registers, where it hands it to the dot product: read it from
// there after the call.
u32 entry_sp_of_call;

class GuestScreenRay : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        divisions.clear();
        // Entry i: sine i, cosine 2i (entry 0 has a cosine of 0).
        for (u32 i = 0; i < 4096; i++) {
            mem_write16(SIN_COS + 4 * i, (u16)i);
            mem_write16(SIN_COS + 4 * i + 2, (u16)(2 * i));
        }
    }
    void camera(i32 x, i32 y, i32 z, std::vector<i32> matrix) {
        mem_write32(POSITION + 0, (u32)x);
        mem_write32(POSITION + 4, (u32)y);
        mem_write32(POSITION + 8, (u32)z);
        for (u32 i = 0; i < 9; i++) mem_write32(MATRIX + 4 * i, (u32)matrix[i]);
    }
    // Calls screen_to_axis_plane directly, or through the dispatcher at
    // `address` when one is given.
    void ray(i32 x, i32 y, i32 p, u32 axis, u32 angle, i32 aspect, u32 slope, u32 address = 0) {
        for (u32 i = 0; i < 3; i++) {
            mem_write32(POINT + 4 * i, 0xEEEEEEEE);
            mem_write32(SLOPE + 4 * i, 0xEEEEEEEE);
        }
        stack_args({angle, (u32)aspect, POSITION, MATRIX, POINT, slope});
        entry_sp_of_call = ctx->r[13];
        ctx->r[0] = (u32)x;
        ctx->r[1] = (u32)y;
        ctx->r[2] = (u32)p;
        ctx->r[3] = axis;
        // The divisions, as the 20.12 division starts them on the divider:
        // numerator high word a, then denominator low word b.
        IoRecorder rec;
        rec.start();
        if (address)
            call_address(address);
        else
            call(screen_to_axis_plane);
        u32 a = 0;
        for (const std::string &line : rec.stop()) {
            unsigned at, value;
            if (sscanf(line.c_str(), "w32 %x=%x", &at, &value) != 2) continue;
            if (at == 0x04000294) a = value;
            if (at == 0x04000298) divisions.push_back({a, value});
        }
        ctx->r[13] += 24;
    }
    std::vector<i32> view_vector() { return read3(entry_sp_of_call - 36 - 24); }
    std::vector<i32> read3(u32 a) {
        return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)};
    }
};

const std::vector<i32> IDENTITY = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// The hooked entry, reached through the dispatcher as the game's indirect
// calls reach it: without a game layer its stub runs the routine itself.
TEST_F(GuestScreenRay, TheHookedAddressRunsTheRoutineThroughTheDispatcher) {
    camera(0, 8192, 0, IDENTITY);
    ray(0, 0, 0, 'Y', 0xABCD1230, 4096, SLOPE, ADDR(screen_to_axis_plane));
    EXPECT_EQ(read3(POINT), (std::vector<i32>{8192, 0, 16384}));
    EXPECT_EQ(read3(SLOPE), (std::vector<i32>{-4096, 4096, -8192}));
}

// The top-left corner of the screen, seen from 2.0 above the ground with a
// tangent of 0.5 and aspect 1.0: the view direction is (0.5, -0.5, 1), so
// the ray meets y = 0 at (2, 0, 4), and the ray divided by its y component
// is (-1, 1, -2).
TEST_F(GuestScreenRay, CornerRayMeetsTheGround) {
    camera(0, 8192, 0, IDENTITY);
    ray(0, 0, 0, 'Y', 0xABCD1230, 4096, SLOPE);
    EXPECT_EQ(read3(POINT), (std::vector<i32>{8192, 0, 16384}));
    EXPECT_EQ(read3(SLOPE), (std::vector<i32>{-4096, 4096, -8192}));
    // The table entry of the angle's low 16 bits >> 4 gave the tangent.
    ASSERT_FALSE(divisions.empty());
    EXPECT_EQ(divisions[0].a, 0x123u);
    EXPECT_EQ(divisions[0].b, 0x246u);
    EXPECT_EQ(view_vector(), (std::vector<i32>{2048, -2048, 4096}));
}

TEST_F(GuestScreenRay, ScreenCentreLooksStraightAhead) {
    camera(0, 8192, 0, IDENTITY);
    ray(128, 96, 0, 'Y', 0x1230, 4096, 0);
    // vx = 0, vy = round(-64 * t) with t = 0.5.
    EXPECT_EQ(view_vector(), (std::vector<i32>{0, -32, 4096}));
    EXPECT_EQ(read3(SLOPE), (std::vector<i32>{(i32)0xEEEEEEEE, (i32)0xEEEEEEEE, (i32)0xEEEEEEEE}))
        << "no slope pointer: nothing written";
}

TEST_F(GuestScreenRay, ACosineOfZeroLooksAlongTheMatrixThirdColumn) {
    camera(0, 0, 0, {100, 200, 300, 400, 500, 600, 700, 800, 900});
    ray(0, 0, 1800, 'Z', 0x0005, 4096, SLOPE);  // table entry 0: cosine 0
    // Direction (300, 600, 900); the plane z = 1800 is twice that away.
    EXPECT_EQ(read3(POINT), (std::vector<i32>{600, 1200, 1800}));
    ASSERT_FALSE(divisions.empty());
    EXPECT_EQ(divisions[0].a, 1800u) << "no tangent division for a cosine of 0";
    EXPECT_EQ(divisions[0].b, 900u);
}

TEST_F(GuestScreenRay, DegenerateRaysGiveTheCameraPosition) {
    struct Case {
        const char *name;
        std::vector<i32> position;
        i32 p;
        u32 axis;
        std::vector<i32> point, slope;
    };
    // The identity camera looks along z: a ray from the centre never
    // changes x, so the plane x = p is parallel to it.
    for (const Case &c : {
             Case{"parallel to the plane", {4096, 8192, 12288}, 0, 'X', {0, 8192, 12288}, {4096, 0, 0}},
             Case{"camera on the plane", {4096, 8192, 12288}, 8192, 'Y', {4096, 8192, 12288}, {0, 0, 0}},
             Case{"no axis", {4096, 8192, 12288}, 77, 0x41, {4096, 8192, 12288}, {0, 0, 0}},
         }) {
        camera(c.position[0], c.position[1], c.position[2], IDENTITY);
        ray(128, 96, c.p, c.axis, 0x0005, 4096, SLOPE);  // cosine 0: t = 0
        EXPECT_EQ(read3(POINT), c.point) << c.name;
        EXPECT_EQ(read3(SLOPE), c.slope) << c.name;
    }
}

TEST_F(GuestScreenRay, InitScaledRecordWritesItsLayout) {
    for (u32 a = 0x02100000; a < 0x02100028; a++) mem_write8(a, 0xAA);
    ctx->r[0] = 0x02100004;
    call(init_scaled_record);
    std::vector<u8> bytes;
    for (u32 a = 0x02100000; a < 0x02100028; a++) bytes.push_back(mem_read8(a));
    std::vector<u8> want(40, 0);
    for (int i = 0; i < 4; i++) want[i] = 0xAA;
    for (int i = 36; i < 40; i++) want[i] = 0xAA;
    want[4 + 9] = 0xFF;
    want[4 + 25] = 0x10;  // 4096 at +24
    want[4 + 29] = 0x10;  // 4096 at +28
    EXPECT_EQ(bytes, want);
}

}  // namespace
