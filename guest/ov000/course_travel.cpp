// Scene travel: the one entry through which the game's events, the running
// scene and the runtime's developer goto send the player elsewhere, and the
// per-frame step that carries a started travel through its fade. The
// request is copied before anything else happens, so callers may build it
// in a stack buffer they drop as soon as the call returns.
#include "guest.h"
#include "map_list_elements.h"

namespace {

using map_elements::copy_destination;

constexpr u32 SLOT_TABLE = 0x027E0900;
constexpr u32 LOAD_SLOT = 2, OVL_SCENE_LOADER = 4, OVL_RUNNING_SCENE = 5;

constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 COURSE_LIST_WORD = 0x027E0F7C;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;
constexpr u32 PLAYER_POS = 0x027E0F94;
constexpr u32 PLAYER_FACING = 0x027E0FAC;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 TRANSITION = 0x027E0E2C;
constexpr u32 COURSE_WORD = 0x027E077C;
constexpr u32 COURSE_ATTR = 0x02056BA0;

// DestinationRequest fields.
constexpr u32 RQ_COURSE = 0, RQ_MODE = 4, RQ_KIND = 8, RQ_MAP = 18, RQ_ENTRANCE = 19;
constexpr u32 MODE_HANDOVER = 1, MODE_SAVE_PLACE = 14, MODE_SAVED_PLACE = 15;

// CourseTravel fields.
constexpr u32 TR_CURRENT = 0, TR_DEST = 4, TR_BUSY = 52;
constexpr u32 TR_SAVED = 68, TR_SAVED_MAP = 86, TR_SAVED_POS = 92, TR_SAVED_FACING = 104;
constexpr u32 TR_SAVED_MARK = 106, TR_SAVED_WORD = 108;
constexpr u32 TR_REMEMBERED = 112, TR_AREA_EXIT = 136, TR_AREA_EXIT_POS = 160, TR_FADE = 172;

// TravelFade fields beyond its ScreenFade.
constexpr u32 TF_BRIGHTNESS = 36, TF_WIPE = 37, TF_ALT_KIND = 38;
constexpr u32 TF_CUTSCENE = 40, TF_FADE_IN_ASKED = 41, TF_FRAMES = 42, TF_COUNT = 44;

constexpr u32 HANDOVER_ACTOR_TYPE = 0x414E4353;
constexpr u32 TOWN_COURSE = 38, TOWN_DEST_KIND = 3, TOWN_ITEM_FLAG = 32;
constexpr u32 TOWN_OBJECT = 0x0211F55C;
constexpr u32 SAVED_ENTRANCE = 250, SAVED_MARK = 250, SAVED_WORD = 252;

void copy_player_pos(u32 to) {
    for (u32 i = 0; i < 12; i += 4) mem_write32(to + i, mem_read32(PLAYER_POS + i));
}

}  // namespace

// The scene loader's travel step runs while its overlay holds the load
// slot; the running scene's overlay is put back afterwards.
GUEST_FN(ov000, 0x0207B4D0, THUMB, travel_loader_step) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = SLOT_TABLE;
    R(1) = LOAD_SLOT;
    R(2) = OVL_SCENE_LOADER;
    CALL(ovl_slot_set);
    R(0) = R(4);
    CALL_REG(FN_PTR(loader_travel_commit));
    R(0) = SLOT_TABLE;
    R(1) = LOAD_SLOT;
    R(2) = OVL_RUNNING_SCENE;
    CALL(ovl_slot_set);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B4FC, THUMB, course_travel_start) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 request = R(1), flag = R(2);
    mem_write8(R(4) + TR_BUSY, 1);
    copy_destination(R(4) + TR_DEST, request);
    const u32 fade = mem_read32(R(4) + TR_FADE);
    if (flag != 0) {
        R(0) = fade;
        CALL_REG(FN_PTR(travel_fade_in_from_dark));
    } else if (mem_read8(fade + TF_CUTSCENE) == 0) {
        R(0) = fade;
        R(1) = request;
        CALL_REG(FN_PTR(scene_travel_transition_start));
    } else {
        R(0) = fade;
        CALL_REG(FN_PTR(cutscene_travel_fade_start));
        R(0) = R(4);
        CALL(travel_loader_step);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B55C, THUMB, scene_goto_request) {
    PUSH(4-7, LR);
    R(4) = R(0);  // travel
    R(5) = R(1);  // the caller's request
    R(6) = R(2);  // flag
    // sp+0: the actor handle; sp+8: the working copy of the request.
    const u32 frame = SP_ALLOC(32);
    const u32 handle = frame, work = frame + 8;
    copy_destination(work, R(5));

    auto resolve = [&](u32 course_ptr) {
        R(0) = course_ptr;
        CALL(course_id_resolve);
        return R(0);
    };
    auto course_kind = [&](u32 course) {
        R(0) = mem_read32(COURSE_LIST_WORD);
        R(1) = course;
        CALL(courselist_get_entry);
        return R(0);
    };

    const u32 current_request = mem_read32(R(4) + TR_CURRENT);
    const u32 current = resolve(current_request + RQ_COURSE);
    R(7) = resolve(R(5) + RQ_COURSE);  // requested course

    const u32 mode = mem_read32(R(5) + RQ_MODE);
    if (mode == MODE_HANDOVER) {
        if (R(6) != 0) {
            R(0) = handle;
            R(1) = mem_read32(ACTOR_MANAGER_WORD);
            R(2) = HANDOVER_ACTOR_TYPE;
            CALL(actor_find_handle_by_type);
            if (mem_read32(handle) != 0xFFFFFFFFu) {
                R(0) = mem_read32(ACTOR_MANAGER_WORD);
                R(1) = handle;
                CALL(actor_from_handle);
                if (R(0) != 0) {
                    R(1) = work;
                    CALL_REG(FN_PTR(isle_obj_load_params));
                    SP_FREE(32);
                    POP_RETURN();
                }
            }
        }
    } else if (mode == MODE_SAVE_PLACE) {
        mem_write32(R(4) + TR_SAVED, current);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_current_map_slot);
        mem_write8(R(4) + TR_SAVED_MAP, R(0));
        copy_player_pos(R(4) + TR_SAVED_POS);
        mem_write16(R(4) + TR_SAVED_FACING, mem_read16(PLAYER_FACING));
        mem_write8(R(4) + TR_SAVED_MARK, SAVED_MARK);
        mem_write32(R(4) + TR_SAVED_WORD, SAVED_WORD);
    } else if (mode == MODE_SAVED_PLACE) {
        mem_write32(work + RQ_COURSE, resolve(R(4) + TR_SAVED));
        mem_write8(work + RQ_MAP, mem_read8(R(4) + TR_SAVED_MAP));
        mem_write8(work + RQ_ENTRANCE, SAVED_ENTRANCE);
        mem_write32(work + RQ_MODE, MODE_SAVED_PLACE);
    } else if (current == TOWN_COURSE && course_kind(R(7)) == TOWN_DEST_KIND) {
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = TOWN_ITEM_FLAG;
        CALL(itemmgr_flag_test);
        const u32 map = mem_read8(R(5) + RQ_MAP);
        if (R(0) != 0 && (map == 0 || map == 9)) {
            R(0) = TOWN_OBJECT;
            R(1) = R(5);
            CALL_REG(FN_PTR(town_travel_handoff));
            SP_FREE(32);
            POP_RETURN();
        }
    }

    // A trip to course 0 from a course of kind 0 is remembered, unless the
    // course list marks the course as one not to come back to.
    if (R(7) == 0 && course_kind(current) == 0) {
        R(0) = mem_read32(COURSE_LIST_WORD);
        R(1) = current;
        CALL(courselist_course_half);
        if ((i32)(i16)R(0) != -2) copy_destination(R(4) + TR_REMEMBERED, R(5));
    }

    // Leaving the course's area inside the same course: keep where from.
    if (R(7) == current && course_kind(current) == 0 &&
        mem_read32(current_request + RQ_KIND) != 1) {
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_current_map_in_window);
        if (R(0) != 0) {
            R(0) = mem_read32(SCENE_HOLDER_WORD);
            R(1) = mem_read8(R(5) + RQ_MAP);
            CALL(scene_slot_in_window);
            if (R(0) == 0) {
                copy_destination(R(4) + TR_AREA_EXIT, current_request);
                copy_player_pos(R(4) + TR_AREA_EXIT_POS);
            }
        }
    }

    R(0) = R(4);
    R(1) = work;
    R(2) = 0;
    CALL(course_travel_start);
    SP_FREE(32);
    POP_RETURN();
}

// Once a frame while a travel runs: wait for the dark point, let the loader
// take the destination, and end the travel when the screens are shown.
GUEST_FN(ov000, 0x0207B7C0, ARM, course_travel_fade_step) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + TR_BUSY) == 0 || R(1) != 0) POP_RETURN();
    R(0) = mem_read32(R(4) + TR_FADE);
    CALL_REG(FN_PTR(travel_fade_dark));
    const u32 fade = mem_read32(R(4) + TR_FADE);
    if (R(0) == 0) {
        R(0) = fade;
        CALL_REG(FN_PTR(travel_fade_shown));
        if (R(0) != 0) {
            R(0) = mem_read32(R(4) + TR_FADE);
            CALL_REG(FN_PTR(travel_fade_end));
            mem_write8(R(4) + TR_BUSY, 0);
        }
    } else if (mem_read8(fade + TF_FADE_IN_ASKED) != 0) {
        R(0) = fade;
        CALL(travel_fade_in_start);
    } else if (mem_read8(fade + TF_CUTSCENE) == 0) {
        R(0) = R(4);
        CALL(travel_loader_step);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BF64, THUMB, travel_fade_reset) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(fade_init);
    mem_write8(R(4) + TF_BRIGHTNESS, 1);
    for (u32 i = TF_WIPE; i <= TF_FADE_IN_ASKED; i++) mem_write8(R(4) + i, 0);
    mem_write16(R(4) + TF_FRAMES, 20);
    mem_write16(R(4) + TF_COUNT, 40);
    POP_RETURN();
}

// A travel that used the screen transition goes back to the brightness
// fade and drops whatever transition is left.
GUEST_FN(ov000, 0x0207BFA0, THUMB, travel_fade_clear_wipe) {
    PUSH(LR);
    if (mem_read8(R(0) + TF_WIPE) != 0) {
        mem_write8(R(0) + TF_BRIGHTNESS, 1);
        mem_write8(R(0) + TF_WIPE, 0);
        mem_write16(R(0) + TF_FRAMES, 20);
        mem_write16(R(0) + TF_COUNT, 40);
        R(0) = TRANSITION;
        CALL(transition_reset);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BFD0, THUMB, travel_fade_kind) {
    const u32 bit0 = mem_read8(COURSE_ATTR + mem_read32(COURSE_WORD)) & 1;
    if (mem_read8(R(0) + TF_WIPE) != 0) R(0) = bit0 ? 2 : 1;
    else if (mem_read8(R(0) + TF_ALT_KIND) != 0) R(0) = bit0 ? 1 : 2;
    else R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207C014, THUMB, travel_fade_in_start) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + TF_FADE_IN_ASKED, 0);
    if (mem_read8(R(4) + TF_BRIGHTNESS) != 0) {
        CALL(travel_fade_kind);
        R(2) = R(0);
        R(0) = R(4);
        R(1) = mem_read16(R(4) + TF_FRAMES);
        CALL(fade_in_begin);
        if (R(0) == 1) {
            R(0) = FADE_MANAGER;
            R(1) = R(4);
            CALL(fade_mgr_set_current);
        }
    }
    POP_RETURN();
}
