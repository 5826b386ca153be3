// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x02017CB0, ARM, vram_xfer_init);
GUEST_EXTERN(main, 0x02017CD0, ARM, vram_xfer_process_all);
GUEST_EXTERN(main, 0x0201827C, ARM, gx_dl_transfer_done);
GUEST_EXTERN(main, 0x0201B248, THUMB, g3d_init);
GUEST_EXTERN(main, 0x02025C7C, ARM, g2d_renderer_begin);
GUEST_EXTERN(main, 0x02025D2C, ARM, g2d_renderer_end);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202B0DC, ARM, approach_s32);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x0202D3B8, THUMB, file_load);
GUEST_EXTERN(main, 0x0202E890, ARM, heap_alloc_any);
GUEST_EXTERN(main, 0x0202F414, THUMB, error_report);
GUEST_EXTERN(main, 0x02037408, THUMB, pad_edges_clear_all);
GUEST_EXTERN(main, 0x02037414, ARM, pad_edges_update);
GUEST_EXTERN(main, 0x0203743C, ARM, pad_edges_clear);
GUEST_EXTERN(main, 0x0203744C, ARM, lid_is_closed);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);
GUEST_ALIAS(pad_state_init, pad_edges_clear_all);
GUEST_ALIAS(pad_update, pad_edges_update);
GUEST_ALIAS(pad_clear_edges, pad_edges_clear);
GUEST_ALIAS(lid_closed, lid_is_closed);
GUEST_ALIAS(checksum16, util_checksum16_calc);
GUEST_ALIAS(checksum16_add, util_checksum16_update);
GUEST_ALIAS(g3_init_all, g3d_init);
GUEST_ALIAS(gx_hblank_irq_enable, gx_set_hblank_irq);
GUEST_ALIAS(g3_set_clear_colour, g3_set_clear_color);
GUEST_ALIAS(gx_geometry_reset, g3_reset);
GUEST_ALIAS(g3d_state_setup, vram_xfer_init);
GUEST_ALIAS(g3d_frame_step, vram_xfer_process_all);
GUEST_ALIAS(render2d_begin, g2d_renderer_begin);
GUEST_ALIAS(render2d_end, g2d_renderer_end);
GUEST_ALIAS(lz_stream_init, uncompress_lz_stream_init);
GUEST_ALIAS(lz_stream_read8, uncompress_lz_stream8);
GUEST_ALIAS(lz_stream_read16, uncompress_lz_stream16);
GUEST_ALIAS(fs_wait_async, fs_wait);
