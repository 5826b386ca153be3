#include <map>
#include <string>
#include "guest_fixture.h"
#include "table_builder.h"

namespace {

std::vector<std::string> trail;
void fn_a(CpuContext *) { trail.push_back("a"); }
void fn_b(CpuContext *) { trail.push_back("b"); }
void fn_c(CpuContext *) { trail.push_back("c"); }

class Dispatch : public GuestTest {
protected:
    TestTable t;
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
    }
    void TearDown() override {
        function_table_use(&guest_function_table);
        GuestTest::TearDown();
    }
    void words(u32 a, std::initializer_list<u32> ws) {
        for (u32 w : ws) { mem_write32(a, w); a += 4; }
    }
    void first_words(GuestFunctionRecord &r, std::initializer_list<u32> ws) {
        int k = 0;
        for (u32 w : ws) r.first_words[k++] = w;
    }
};

TEST_F(Dispatch, ThumbAddressFindsTheEvenRecord) {
    t.add("main", 0x02000100, fn_a, true);
    t.use();
    const GuestFunctionRecord *r = dispatch_lookup(0x02000101);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->guest_address, 0x02000100u);
    EXPECT_EQ(dispatch_lookup(0x02000100), r);
    EXPECT_EQ(dispatch_lookup(0x02000104), nullptr);
}

// Two overlays at one address: the one whose first words are in memory wins,
// in either chain order.
TEST_F(Dispatch, LoadedOverlayWinsByFirstWords) {
    for (int order = 0; order < 2; order++) {
        TestTable tt;
        const char *first = order ? "ov002" : "ov001";
        const char *second = order ? "ov001" : "ov002";
        first_words(tt.add(first, 0x02100000, order ? fn_b : fn_a), {1, 2, 3, order ? 5u : 4u});
        first_words(tt.add(second, 0x02100000, order ? fn_a : fn_b), {1, 2, 3, order ? 4u : 5u});
        tt.use();
        words(0x02100000, {1, 2, 3, 5});
        const GuestFunctionRecord *r = dispatch_lookup(0x02100000);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->host_function, fn_b) << "order " << order;
    }
}

struct TieCase {
    const char *name;
    bool sig1, sig2;      // overlay signatures match memory
    bool crc1, crc2;      // record CRC matches memory
    GuestFn expect;
};

TEST_F(Dispatch, EqualFirstWordsFallBackToResidencyThenCrcThenLowestIndex) {
    const TieCase cases[] = {
        {"only ov001 resident", true, false, false, false, fn_a},
        {"only ov002 resident", false, true, false, false, fn_b},
        {"both resident, ov002 crc", true, true, false, true, fn_b},
        {"both resident, ov001 crc", true, true, true, false, fn_a},
        {"both resident, no crc: lowest index", true, true, false, false, fn_a},
        {"none resident, no crc: lowest index", false, false, false, false, fn_a},
    };
    for (const TieCase &c : cases) {
        TestTable tt;
        words(0x02100000, {7, 8, 9, 10, 11, 12});
        words(0x02180000, {0xAAAA});
        u8 bytes[24];
        for (int i = 0; i < 24; i++) bytes[i] = mem_read8(0x02100000 + (u32)i);
        u32 good = crc32_bytes(bytes, 24);
        GuestFunctionRecord &r1 = tt.add("ov001", 0x02100000, fn_a);
        first_words(r1, {7, 8, 9, 10});
        r1.guest_size = 24;
        r1.crc32 = c.crc1 ? good : good ^ 1;
        GuestFunctionRecord &r2 = tt.add("ov002", 0x02100000, fn_b);
        first_words(r2, {7, 8, 9, 10});
        r2.guest_size = 24;
        r2.crc32 = c.crc2 ? good : good ^ 1;
        tt.signature("ov001", 0, 0x02180000, c.sig1 ? 0xAAAA : 0xBBBB);
        tt.signature("ov002", 0, 0x02180000, c.sig2 ? 0xAAAA : 0xCCCC);
        tt.use();
        const GuestFunctionRecord *r = dispatch_lookup(0x02100000);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->host_function, c.expect) << c.name;
    }
}

TEST_F(Dispatch, SingleCandidateIsTakenWhenResidentEvenIfPatched) {
    first_words(t.add("ov003", 0x02100000, fn_a), {1, 2, 3, 4});
    t.signature("ov003", 0, 0x02100100, 0x55);
    t.use();
    words(0x02100000, {9, 9, 9, 9});
    mem_write32(0x02100100, 0x55);
    EXPECT_NE(dispatch_lookup(0x02100000), nullptr);  // resident, code patched
    mem_write32(0x02100100, 0x66);
    EXPECT_EQ(dispatch_lookup(0x02100000), nullptr);  // not resident, words differ
    words(0x02100000, {1, 2, 0, 0});
    EXPECT_NE(dispatch_lookup(0x02100000), nullptr);  // first two words match
}

// Overlays loaded one after another over the same RAM: every answer follows
// the bytes in memory at each lookup, for addresses one overlay has alone and
// for an address both share.
TEST_F(Dispatch, AnswersFollowOverlaysAsTheyAreLoadedAndReplaced) {
    first_words(t.add("ov001", 0x02100000, fn_a), {0x100, 0x101, 0x102, 0x103});
    first_words(t.add("ov001", 0x02100040, fn_a), {0x140, 0x141});
    first_words(t.add("ov002", 0x02100000, fn_b), {0x200, 0x201, 0x202, 0x203});
    first_words(t.add("ov002", 0x02100080, fn_b), {0x280, 0x281});
    t.signature("ov001", 0, 0x02100040, 0x140);
    t.signature("ov002", 0, 0x02100080, 0x280);
    t.use();
    auto load = [&](int overlay) {
        for (u32 a = 0x02100000; a < 0x02100100; a += 4) mem_write32(a, 0);
        if (overlay == 1) {
            words(0x02100000, {0x100, 0x101, 0x102, 0x103});
            words(0x02100040, {0x140, 0x141});
        } else {
            words(0x02100000, {0x200, 0x201, 0x202, 0x203});
            words(0x02100080, {0x280, 0x281});
        }
    };
    auto fn_at = [](u32 a) -> GuestFn {
        const GuestFunctionRecord *r = dispatch_lookup(a);
        return r ? r->host_function : nullptr;
    };
    for (int overlay : {1, 2, 1, 2}) {
        load(overlay);
        for (int twice = 0; twice < 2; twice++) {
            EXPECT_EQ(fn_at(0x02100000), overlay == 1 ? fn_a : fn_b) << overlay;
            EXPECT_EQ(fn_at(0x02100040), overlay == 1 ? fn_a : nullptr) << overlay;
            EXPECT_EQ(fn_at(0x02100080), overlay == 2 ? fn_b : nullptr) << overlay;
        }
    }
}

// Swapping tables replaces every answer, fixed ones included; a host
// function registered at an address wins over the table until cleared.
TEST_F(Dispatch, TableSwapsAndHostRegistrationsReplaceEarlierAnswers) {
    t.add("main", 0x02000100, fn_a);
    t.add("itcm", 0x01FF8000, fn_a);
    t.use();
    words(0x02000100, {0xDEAD, 0xBEEF});  // a resident module's record ignores memory
    ASSERT_NE(dispatch_lookup(0x02000100), nullptr);
    EXPECT_EQ(dispatch_lookup(0x02000100)->host_function, fn_a);
    EXPECT_EQ(dispatch_lookup(0x01FF8000)->host_function, fn_a);

    dispatch_register_host(0x02000100, 0, fn_c);
    EXPECT_EQ(dispatch_lookup(0x02000100)->host_function, fn_c);
    dispatch_clear_host();
    EXPECT_EQ(dispatch_lookup(0x02000100)->host_function, fn_a);

    TestTable other;
    other.add("main", 0x02000200, fn_b);
    first_words(other.add("ov001", 0x02000100, fn_c), {1, 2});
    other.signature("ov001", 0, 0x02000300, 0x77);  // not loaded
    other.use();
    EXPECT_EQ(dispatch_lookup(0x01FF8000), nullptr);
    EXPECT_EQ(dispatch_lookup(0x02000200)->host_function, fn_b);
    EXPECT_EQ(dispatch_lookup(0x02000100), nullptr) << "now an overlay's, and its bytes are not there";
    words(0x02000100, {1, 2});
    EXPECT_EQ(dispatch_lookup(0x02000100)->host_function, fn_c);

    t.use();
    EXPECT_EQ(dispatch_lookup(0x02000200), nullptr);
    EXPECT_EQ(dispatch_lookup(0x02000100)->host_function, fn_a);
}

TEST_F(Dispatch, ResidencyAndOverlayList) {
    t.signature("ov000", 0, 0x02100000, 0x11);
    t.signature("ov005", 0, 0x02100004, 0x22);
    t.signature("ov005", 3, 0x02100008, 0x33);
    t.signature("ov061", 0, 0x0210000C, 0x44);
    t.use();
    mem_write32(0x02100000, 0x11);
    mem_write32(0x02100004, 0x22);
    mem_write32(0x02100008, 0x33);
    EXPECT_EQ(module_is_resident(TestTable::module("main")), 1);
    EXPECT_EQ(overlay_is_resident(5), 1);
    EXPECT_EQ(overlay_is_resident(61), 0);
    EXPECT_EQ(overlay_is_resident(99), 0);
    mem_write32(0x02100008, 0);
    EXPECT_EQ(overlay_is_resident(5), 0);
    mem_write32(0x02100008, 0x33);
    // Every other overlay has no signature and so counts as resident.
    char full[1024];
    int need = resident_overlays_list(full, sizeof full);
    EXPECT_EQ(need, (int)strlen(full));
    EXPECT_EQ(std::string(full).substr(0, 12), "ov000 ov001 ");
    EXPECT_EQ(std::string(full).find("ov061"), std::string::npos);
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(resident_overlays_list(small, sizeof small), need);
    EXPECT_STREQ(small, "ov000 o");
}

// The unwind protocol: an inner function branches to the return address of
// an outer dispatched call; frames return until that call clears it.
void inner_jumps_out(CpuContext *ctx) {
    trail.push_back("inner");
    rt_return_to(ctx, 0x02005000, ctx->r[14], 0x02002004);
}
GUEST_BODY(outer_fn) {
    push_regs(ctx, 1u << 14);
    CALL_REG(0x02002000, 0x02001008);
    trail.push_back("outer continues");
    RETURN_TO(pop_regs(ctx, 1u << 15), 0x0200100C);
}

TEST_F(Dispatch, JumpToAnOuterReturnAddressUnwinds) {
    t.use();
    dispatch_register_host(0x02001000, 0, outer_fn);
    dispatch_register_host(0x02002000, 0, inner_jumps_out);
    ctx->r[14] = 0x02005000;
    rt_call(ctx, 0x02001000);
    EXPECT_EQ(pending_unwind, 0u);
    EXPECT_EQ(call_depth, 0);
    EXPECT_EQ(trail, (std::vector<std::string>{"inner", "outer continues"}));
    EXPECT_EQ(max_call_depth, 1);
    EXPECT_EQ(recent_functions[0], 0x02001000u);
    EXPECT_EQ(recent_functions[1], 0x02002000u);
}

TEST_F(Dispatch, ContinueExtWithTargetAtExpectedReturnsAtOnce) {
    t.use();
    rt_continue_ext(ctx, 0x02003001, 0x02003000, 0);
    EXPECT_EQ(call_depth, 0);
    EXPECT_TRUE(trail.empty());
}

// A return to somewhere else runs the code there, then continues at the lr
// it left until control comes back to the expected return.
void tail_a(CpuContext *ctx) { trail.push_back("a"); ctx->r[14] = 0x02009000; }
TEST_F(Dispatch, ReturnToAnotherFunctionConverges) {
    t.use();
    dispatch_register_host(0x02006000, 0, tail_a);
    // lr (0x02008000) is neither the target nor the expected return: tail_a
    // returns there, and the code there returns to the lr tail_a left,
    // which is the expected return.
    ctx->r[14] = 0x02008000;
    dispatch_register_host(0x02008000, 0, [](CpuContext *) { trail.push_back("c"); });
    rt_return_to(ctx, 0x02006000, 0x02009000, 0x02000000);
    EXPECT_EQ(trail, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(call_depth, 0);
    EXPECT_EQ(pending_unwind, 0u);
}

TEST_F(Dispatch, UnwindSearchesOnlyStoredEntries) {
    t.use();
    call_depth = 5000;  // deeper than the return stack holds
    for (int i = 0; i < RETURN_STACK_SIZE; i++) return_stack[i] = 0x02000000 + 4 * (u32)i;
    rt_jump(ctx, 0x02000000 + 4 * (RETURN_STACK_SIZE - 1), 0);
    EXPECT_EQ(pending_unwind, 0x02000000u + 4 * (RETURN_STACK_SIZE - 1));
    pending_unwind = 0;
    call_depth = 0;
}

TEST_F(Dispatch, DeepCallsCountDepthButStoreOnlyTheStack) {
    t.use();
    static int remaining;
    remaining = RETURN_STACK_SIZE + 10;
    dispatch_register_host(0x0200A000, 0, [](CpuContext *c) {
        if (--remaining > 0) { c->r[14] = 0x0200A004; rt_call(c, 0x0200A000); }
    });
    ctx->r[14] = 0x0200B000;
    rt_call(ctx, 0x0200A000);
    EXPECT_EQ(max_call_depth, RETURN_STACK_SIZE + 9);
    EXPECT_EQ(call_depth, 0);
}

using DispatchDeath = Dispatch;

TEST_F(DispatchDeath, FailuresAreFatalWithTheirMessages) {
    t.use();
    setenv("QM_NOCRASHFILE", "1", 1);
    // Targets where no memory is mapped, so the interpreter cannot run them.
    EXPECT_EXIT({ ctx->r[14] = 0x02000044; rt_call(ctx, 0x0E000040); }, testing::ExitedWithCode(2),
                "FATAL: call to 0e000040: no recompiled function there \\(lr=02000044\\)");
    EXPECT_EXIT(rt_jump(ctx, 0x0E000050, 0x02000060), testing::ExitedWithCode(2),
                "resident: ov000(.|\n)*FATAL: jump to 0e000050 from 02000060: no recompiled function there");
    dispatch_register_host(0x02000070, 0, [](CpuContext *) {});
    EXPECT_EXIT({ ctx->r[14] = 0x02000070; rt_continue_ext(ctx, 0x02000070, 0x02000080, 0x02000090); },
                testing::ExitedWithCode(2), "FATAL: rt_continue_ext did not converge \\(from 02000090\\)");
    EXPECT_EXIT(COMPUTED_JUMP_FAIL(0x02000100, 0x02000104), testing::ExitedWithCode(2),
                "FATAL: computed jump to 02000100 from 02000104 has no target");
}

// Completing a table from module bytes: sizes run to the next record, CRC
// over that size, and overlay signatures only where overlays sharing the
// load address differ.
struct Blob {
    u32 load;
    std::vector<u8> bytes;
};
int blob_reader(void *user, int module, u32 *load, const u8 **bytes, u32 *length) {
    auto *blobs = (std::map<int, Blob> *)user;
    auto it = blobs->find(module);
    if (it == blobs->end()) return 0;
    *load = it->second.load;
    *bytes = it->second.bytes.data();
    *length = (u32)it->second.bytes.size();
    return 1;
}

TEST_F(Dispatch, CompletingTheTableFromModuleBytes) {
    std::map<int, Blob> blobs;
    Blob a{0x02100000, std::vector<u8>(0x100)};
    Blob b{0x02100000, std::vector<u8>(0x80)};
    for (u32 i = 0; i < 0x100; i++) a.bytes[i] = (u8)i;
    for (u32 i = 0; i < 0x80; i++) b.bytes[i] = (u8)i;
    b.bytes[0x40] = 0xEE;  // the overlays differ only at 0x02100040
    blobs[TestTable::module("ov001")] = a;
    blobs[TestTable::module("ov002")] = b;
    t.add("ov001", 0x02100000, fn_a);
    t.add("ov001", 0x02100040, fn_b);
    t.add("ov001", 0x021000C0, fn_c);
    t.add("ov002", 0x02100000, fn_b);
    t.add("ov002", 0x02100040, fn_c);
    t.use();
    function_table_complete(&t.table, blob_reader, &blobs);
    EXPECT_EQ(t.records[0].guest_size, 0x40u);
    EXPECT_EQ(t.records[1].guest_size, 0x80u);
    EXPECT_EQ(t.records[2].guest_size, 0x40u);  // to the module's end
    EXPECT_EQ(t.records[1].first_words[0], 0x43424140u);
    EXPECT_EQ(t.records[1].crc32, crc32_bytes(a.bytes.data() + 0x40, 0x80));
    int m1 = TestTable::module("ov001"), m2 = TestTable::module("ov002");
    EXPECT_EQ(t.table.signature_addresses[m1][0], 0x02100040u);
    EXPECT_EQ(t.table.signature_addresses[m1][1], 0x021000C0u);  // ov002 does not reach there
    EXPECT_EQ(t.table.signature_addresses[m2][0], 0x02100040u);
    EXPECT_EQ(t.table.signature_addresses[m2][1], 0u);

    // Load ov002's bytes: it is resident and wins at the shared entry.
    for (u32 i = 0; i < 0x80; i++) mem_write8(0x02100000 + i, b.bytes[i]);
    EXPECT_EQ(overlay_is_resident(2), 1);
    EXPECT_EQ(overlay_is_resident(1), 0);
    function_table_use(&t.table);
    EXPECT_EQ(dispatch_lookup(0x02100040)->host_function, fn_c);
    for (u32 i = 0; i < 0x100; i++) mem_write8(0x02100000 + i, a.bytes[i]);
    EXPECT_EQ(dispatch_lookup(0x02100040)->host_function, fn_b);
}

TEST(FunctionTable, GeneratedRecordsAreSortedAndNamed) {
    const FunctionTable &ft = guest_function_table;
    EXPECT_STREQ(ft.game_code, "QMLE");
    ASSERT_EQ(ft.module_count, 65u);
    EXPECT_STREQ(ft.module_names[0], "main");
    EXPECT_STREQ(ft.module_names[64], "ov061");
    for (u32 i = 1; i < ft.record_count; i++) {
        const GuestFunctionRecord &p = ft.records[i - 1], &r = ft.records[i];
        EXPECT_TRUE(p.module < r.module || (p.module == r.module && p.guest_address < r.guest_address));
    }
    main_ram = arena_main_ram();
    function_table_use(const_cast<FunctionTable *>(&guest_function_table));
    const GuestFunctionRecord *save = dispatch_lookup(ADDR(os_save_context));
    const GuestFunctionRecord *load = dispatch_lookup(ADDR(os_load_context));
    ASSERT_NE(save, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(save->flags & 1, 0u);
}

}  // namespace
