// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x0202AB20, THUMB, language_path_prefix);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x0202D218, THUMB, file_buffer_free);
GUEST_EXTERN(main, 0x0202D594, THUMB, arc_load_default);
GUEST_EXTERN(main, 0x0202D5B0, THUMB, arc_load_align16);
GUEST_EXTERN(main, 0x0202D5D8, THUMB, arc_unmount_free);
GUEST_EXTERN(main, 0x0202D624, THUMB, file_exists);
GUEST_EXTERN(main, 0x0202E9D8, ARM, mem_alloc);
GUEST_EXTERN(main, 0x0202E9F0, ARM, mem_alloc_array);
GUEST_EXTERN(main, 0x0202EA08, ARM, mem_free);
GUEST_EXTERN(main, 0x0202EA14, ARM, mem_free_array);
GUEST_EXTERN(main, 0x02030C48, ARM, cull_oam_callback);
GUEST_EXTERN(main, 0x02030DB4, ARM, affine_cache_add);
GUEST_EXTERN(main, 0x020311DC, ARM, oam_order_key);
GUEST_EXTERN(main, 0x0203205C, THUMB, g2d_load_char_file_std);
GUEST_EXTERN(main, 0x02032068, THUMB, g2d_load_palette_file);
GUEST_EXTERN(main, 0x020323E4, THUMB, cell_bank_file_read);
GUEST_EXTERN(main, 0x0203242C, THUMB, bank_file_release);
GUEST_EXTERN(main, 0x02032448, THUMB, anim_bank_file_read);
GUEST_EXTERN(main, 0x02032484, THUMB, bank_file_release_b);
GUEST_EXTERN(main, 0x020324A0, THUMB, file_read_into);
GUEST_EXTERN(main, 0x02032F08, THUMB, text_surface_ctor);
GUEST_EXTERN(main, 0x02032F90, THUMB, nop_thumb_b);
GUEST_EXTERN(main, 0x02032FA0, ARM, surface_engine_get);
GUEST_EXTERN(main, 0x02032FC8, ARM, text_surface_set_size);
GUEST_EXTERN(main, 0x0203302C, ARM, text_draw_line);
GUEST_EXTERN(main, 0x0203318C, ARM, text_surface_draw_char);
GUEST_EXTERN(main, 0x020331C0, ARM, text_surface_clear);
GUEST_EXTERN(main, 0x020332E0, ARM, text_print_unit);
GUEST_EXTERN(main, 0x020353FC, ARM, screen_flags_match);
GUEST_EXTERN(main, 0x0203CD80, ARM, staging_entry_clear);
GUEST_EXTERN(main, 0x0203CDB0, ARM, staging_entry_address);
GUEST_EXTERN(main, 0x0203CE74, ARM, staging_area_reset);
GUEST_EXTERN(main, 0x0203CECC, ARM, staging_area_alloc);
GUEST_EXTERN(main, 0x0203CF74, ARM, staging_area_upload_all);
GUEST_EXTERN(main, 0x0203D2D4, ARM, obj_char_block_bytes);
GUEST_EXTERN(main, 0x0203D314, ARM, obj_char_unit_bytes);
GUEST_EXTERN(main, 0x0203D3BC, ARM, obj_mapping_is_2d);
GUEST_EXTERN(main, 0x0203D91C, ARM, obj_shape_width);
GUEST_EXTERN(main, 0x0203D9DC, ARM, obj_shape_height);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(canvas_size_for_screen, obj_cell_size_round);
GUEST_ALIAS(char_alloc_address, char_block_address);
GUEST_ALIAS(char_block_alloc_dtor, staging_area_dtor);
GUEST_ALIAS(char_block_pool_dtor, obj_char_staging_dtor);
GUEST_ALIAS(char_block_pool_request, obj_char_staging_alloc);
GUEST_ALIAS(char_block_pool_setup, obj_char_staging_setup);
GUEST_ALIAS(char_block_pool_upload, obj_char_staging_flush);
GUEST_ALIAS(element_activate, res2d_group_load_graphics);
GUEST_ALIAS(g2d_cell_lookup, anim_slot_resolve);
GUEST_ALIAS(get_main_manager, widget_pool_get);
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
GUEST_ALIAS(gx_load_obj, gx_load_obj_char);
GUEST_ALIAS(gx_load_sub_obj, gx_load_sub_obj_char);
GUEST_ALIAS(layout_element_delta_by_id, layout_element_offset_by_id);
GUEST_ALIAS(msg_window_prepare, sprite_text_resize);
GUEST_ALIAS(obj_char_copy, obj_char_file_copy_to_vram);
GUEST_ALIAS(obj_vram_boundary, obj_char_unit_bytes_main);
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);
GUEST_ALIAS(res2d_release_group, res2d_unload_tag);
GUEST_ALIAS(res_widget_y, layout_point_y_by_id);
GUEST_ALIAS(text_object_canvas_init, sprite_text_setup);
GUEST_ALIAS(text_object_fit_canvas, sprite_text_set_size);
GUEST_ALIAS(text_object_print_step, sprite_text_print_unit);
GUEST_ALIAS(text_object_screen_shown, sprite_text_screen_match);
GUEST_ALIAS(text_object_set_active, sprite_text_prepare);
GUEST_ALIAS(text_object_set_size, sprite_text_resize);
GUEST_ALIAS(ui_entry_activate, res2d_send_graphics);
GUEST_ALIAS(ui_resource_load, palette_stage_load_file);
