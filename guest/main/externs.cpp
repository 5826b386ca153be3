// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x0202AB20, THUMB, language_path_prefix);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x0202D1C0, THUMB, file_buf_alloc);
GUEST_EXTERN(main, 0x0202D218, THUMB, file_buffer_free);
GUEST_EXTERN(main, 0x0202D238, THUMB, file_read_to_buffer);
GUEST_EXTERN(main, 0x0202D54C, THUMB, file_load_default);
GUEST_EXTERN(main, 0x0202D568, THUMB, file_load_align16);
GUEST_EXTERN(main, 0x0202D58C, THUMB, file_buffer_free_veneer);
GUEST_EXTERN(main, 0x0202D5E8, THUMB, file_load_with_size);
GUEST_EXTERN(main, 0x0202E9D8, ARM, mem_alloc);
GUEST_EXTERN(main, 0x0202EA08, ARM, mem_free);
GUEST_EXTERN(main, 0x0202EAB8, ARM, unit_heap_set_alloc);
GUEST_EXTERN(main, 0x0202EB90, ARM, unit_heap_set_of);
GUEST_EXTERN(main, 0x0202EBB8, THUMB, heap_name_for_error);
GUEST_EXTERN(main, 0x0202F414, THUMB, error_report);
GUEST_EXTERN(main, 0x0202F528, THUMB, exception_report_screen);
GUEST_EXTERN(main, 0x020347E0, ARM, layout_rect_width_by_id);
GUEST_EXTERN(main, 0x0203481C, ARM, layout_rect_height_by_id);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(char_canvas_draw_glyph, g2d_draw_glyph);
GUEST_ALIAS(char_canvas_init_bg, g2d_canvas_init_bg);
GUEST_ALIAS(char_canvas_map_screen, g2d_bg_screen_set_canvas);
GUEST_ALIAS(fatal_report, error_report);
GUEST_ALIAS(font_obj_init, font_init);
GUEST_ALIAS(g2d_oam_mgr_add, oam_order_add);
GUEST_ALIAS(g2d_oam_mgr_add_affine, oam_order_add_affine);
GUEST_ALIAS(g2d_oam_mgr_add_matrix, oam_order_add_affine_set);
GUEST_ALIAS(g2d_oam_mgr_reset, oam_order_reset);
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
GUEST_ALIAS(gx_load_bg0_screen, gx_load_bg0_scr);
GUEST_ALIAS(gx_load_obj, gx_load_obj_char);
GUEST_ALIAS(gx_load_sub_obj, gx_load_sub_obj_char);
GUEST_ALIAS(gxs_load_bg0_screen, gx_load_sub_bg0_scr);
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);
GUEST_ALIAS(text_canvas_draw_line, g2d_text_draw_line);
GUEST_ALIAS(unit_heap_set_table, unit_heap_set_of);
