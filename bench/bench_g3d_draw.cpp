// Host time of one draw of the synthetic three-node model with a joint
// animation (a translation track, a packed rotation, the model's own data
// for the last node), at fractional frames so the interpolating path runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "../tests/g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

int main() {
    memset(&machine, 0, sizeof machine);
    memset(dtcm_mem, 0, sizeof dtcm_mem);
    main_ram = arena_main_ram();
    memset(main_ram, 0, MAIN_RAM_SIZE);
    cpu_reset();
    sched_reset();
    dispatch_reset();
    dispatch_clear_host();
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;
    prepare(ctx);
    g3d_glb_init(ctx);
    mem_write32(0x027E006C, FN_PTR(g3d_joint_anm_apply));
    mem_write32(0x027E0080, FN_PTR(g3d_anm_blend_joint));
    mem_write32(ANM_KIND_TABLE, 1);
    mem_write8(ANM_KIND_TABLE + 4, 0x4A);
    mem_write16(ANM_KIND_TABLE + 6, 1);
    mem_write32(ANM_KIND_TABLE + 8, FN_PTR(g3d_joint_anm_init));

    Out o(AREA);
    std::vector<u32> models;
    put_model_file(o, {model()}, &models);
    const i16 c = 2896 * 8;
    const u32 res = put_joint_anim(o, 1, 64, 1, {}, {{c, c, 0, (i16)-c, c}}, {std::vector<u32>(64, 4096)},
                                   {{{0x1}},
                                    {{0x01000330}, {tinfo(63, false, 1)}, ref(0), {8192}, {12288}, {0}},
                                    {{0x02000284}}});
    const u32 anm = 0x020E0000;
    ctx->r[0] = ROBJ; ctx->r[1] = models[0];
    g3d_renderobj_init(ctx);
    ctx->r[0] = anm; ctx->r[1] = res; ctx->r[2] = models[0]; ctx->r[3] = 0;
    g3d_anmobj_init(ctx);
    ctx->r[0] = ROBJ; ctx->r[1] = anm;
    g3d_renderobj_add_anim(ctx);

    const int n = 200000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        mem_write32(anm, (u32)(i % (63 * 4096)) | 0x800);
        ctx->r[14] = 0xFFFFFFF0;
        ctx->r[0] = ROBJ;
        g3d_draw(ctx);
    }
    auto t1 = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
    printf("joint-animated draw of the 3-node model: %.3f us per draw (%d draws)\n", us, n);
    return 0;
}
