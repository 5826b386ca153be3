// The synthetic three-node model drawn by the model render engine into the
// real geometry engine and software rasteriser: the 3D engine brought up,
// a projection and a camera loaded, the model drawn, the buffers swapped
// and the frame rendered. The model's nodes, materials and command stream
// are the shared ones; its two shapes get display lists that draw
// polygons (a coloured quad, a textured pair of triangles), since the
// shared lists hold no whole polygon. The picture keeps a golden hash.
#include <cstdlib>
#include <vector>
#include "guest_fixture.h"
#include "g3d_scene.h"
#include "gx.h"
#include "raster.h"

using namespace g3d_data;
using namespace g3d_scene;

namespace {

enum : u32 {
    EYE = 0x02110000,
    UP = 0x0211000C,
    TARGET = 0x02110018,
    VRAMCNT_A = 0x04000240,
    DISP3DCNT = 0x04000060,
    SWAP_BUFFERS = 0x04000540,
};

// A display list as the geometry engine reads it: commands packed four to
// a word, each word followed by the parameters of its commands.
struct Packed {
    std::vector<u32> out;
    std::vector<std::pair<u32, std::vector<u32>>> pending;
    Packed &cmd(u32 op, std::vector<u32> params = {}) {
        pending.push_back({op, params});
        if (pending.size() == 4) flush();
        return *this;
    }
    void flush() {
        if (pending.empty()) return;
        u32 word = 0;
        for (size_t i = 0; i < pending.size(); i++) word |= pending[i].first << (8 * i);
        out.push_back(word);
        for (const auto &p : pending) out.insert(out.end(), p.second.begin(), p.second.end());
        pending.clear();
    }
    std::vector<u32> done() {
        flush();
        return out;
    }
};

u32 rgb(u32 r, u32 g, u32 b) { return r | g << 5 | b << 10; }
std::vector<u32> vtx(i32 x, i32 y, i32 z) { return {(u32)(x & 0xFFFF) | (u32)y << 16, (u32)(z & 0xFFFF)}; }
u32 st(i32 s, i32 t) { return (u32)(s & 0xFFFF) | (u32)t << 16; }

// The body: a quad with a colour per corner. The finger: a textured
// triangle pair (the 8x16 direct-colour texture of the skin material).
std::vector<u32> body_list() {
    return Packed()
        .cmd(0x40, {1})
        .cmd(0x20, {rgb(31, 0, 0)}).cmd(0x23, vtx(-4096, -4096, 0))
        .cmd(0x20, {rgb(0, 31, 0)}).cmd(0x23, vtx(4096, -4096, 0))
        .cmd(0x20, {rgb(0, 0, 31)}).cmd(0x23, vtx(4096, 4096, 0))
        .cmd(0x20, {rgb(31, 31, 0)}).cmd(0x23, vtx(-4096, 4096, 0))
        .cmd(0x41)
        .done();
}
std::vector<u32> finger_list() {
    return Packed()
        .cmd(0x40, {0})
        .cmd(0x20, {rgb(31, 31, 31)})
        .cmd(0x22, {st(0, 0)}).cmd(0x23, vtx(0, 0, 0))
        .cmd(0x22, {st(8 << 4, 16 << 4)}).cmd(0x23, vtx(2048, 4096, 0))
        .cmd(0x22, {st(8 << 4, 0)}).cmd(0x23, vtx(2048, 0, 0))
        .cmd(0x22, {st(0, 0)}).cmd(0x23, vtx(0, 0, 0))
        .cmd(0x22, {st(0, 16 << 4)}).cmd(0x23, vtx(0, 4096, 0))
        .cmd(0x22, {st(8 << 4, 16 << 4)}).cmd(0x23, vtx(2048, 4096, 0))
        .cmd(0x41)
        .done();
}

// The skin's texture at texture address 0: opaque stripes of orange and
// cyan, two texels high, with a white column down the left.
void put_texture() {
    mem_write8(VRAMCNT_A, 0x80);  // to the CPU
    for (u32 t = 0; t < 16; t++)
        for (u32 s = 0; s < 8; s++) {
            const u32 c = s == 0 ? rgb(31, 31, 31) : (t / 2) % 2 ? rgb(0, 24, 31) : rgb(31, 16, 0);
            mem_write16(0x06800000 + 2 * (t * 8 + s), 0x8000 | c);
        }
    mem_write8(VRAMCNT_A, 0x83);  // texture image slot 0
}

u64 picture_hash() {
    u64 h = 0xcbf29ce484222325ull;
    auto mix = [&h](u32 v) {
        for (int k = 0; k < 4; k++) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001b3ull;
    };
    for (int i = 0; i < 256 * 192; i++) mix(native_picture[i] | native_alpha[i] << 16);
    return h;
}

// QM_PICTURE_DIR=dir writes the picture there as g3d_model.png to look at.
void maybe_write_picture() {
    const char *dir = getenv("QM_PICTURE_DIR");
    if (!dir) return;
    std::vector<u32> px(256 * 192);
    for (int i = 0; i < 256 * 192; i++) {
        const u16 c = native_picture[i];
        const u32 r = (c & 31) * 255 / 31, g = (c >> 5 & 31) * 255 / 31, b = (c >> 10 & 31) * 255 / 31;
        px[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    png_write_rgb((std::string(dir) + "/g3d_model.png").c_str(), px.data(), 256, 192);
}

class G3dPicture : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log_level = 0;
        gx_reset();
        memset(poly_lists, 0, sizeof poly_lists);
        function_table_use(&guest_function_table);
        render_tables();
        mem_write32(0x027E0000, 0xFFFFFFFF);  // the geometry commands go out by CPU
        call(g3d_glb_init);
    }
    void put3(u32 a, std::initializer_list<i32> v) {
        for (i32 x : v) mem_write32(a, (u32)x), a += 4;
    }
};

TEST_F(G3dPicture, StaticModelFrame) {
    ModelDef m = model();
    m.shapes[0].display_list = body_list();
    m.shapes[1].display_list = finger_list();
    Out o(AREA);
    std::vector<u32> models;
    put_model_file(o, {m}, &models);
    R(0) = ROBJ;
    R(1) = models[0];
    call(g3d_renderobj_init);
    put_texture();

    // The engine brought up; a 60-degree, 4:3 projection (near 1, far 1000),
    // a camera looking at the model from above, in front and to the right;
    // textures and blending on (the game sets those bits itself), a dark
    // blue clear colour.
    call(g3_init);
    mem_write16(DISP3DCNT, mem_read16(DISP3DCNT) | 0x9);  // texture mapping and blending on
    stack_args({0});
    R(0) = rgb(4, 4, 12); R(1) = 31; R(2) = 0x7FFF; R(3) = 0;
    call(g3_set_clear_color);
    SP += 4;
    stack_args({4096000, 4096, 1, 0});
    R(0) = 2048; R(1) = 3547; R(2) = 5461; R(3) = 4096;
    call(g3_perspective_mtx);
    SP += 16;
    put3(EYE, {2 * 4096, 4 * 4096, -7 * 4096});
    put3(UP, {0, 4096, 0});
    put3(TARGET, {0, 2 * 4096, 5 * 4096});
    stack_args({0});
    R(0) = EYE; R(1) = UP; R(2) = TARGET; R(3) = 1;
    call(g3_look_at);
    SP += 4;

    R(0) = ROBJ;
    call(g3d_draw);
    mem_write32(SWAP_BUFFERS, 0);
    const PolygonList &list = poly_lists[gx.list_index ^ 1];
    EXPECT_EQ(list.poly_count, 5) << "cull " << poly_rejects[0] << " far " << poly_rejects[1] << " clip " << poly_rejects[2];
    gx_frame_render();
    maybe_write_picture();
    EXPECT_EQ(picture_hash(), 0x282CB515B433F691ull);
}

}  // namespace
