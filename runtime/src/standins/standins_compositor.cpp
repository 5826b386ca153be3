// Stand-ins for the compositor's overlays that later work draws (pen tools
// and touch-screen hints, gimmick prompts, the shipyard screen, the map
// marking screen, the shop overlay) and for services of other areas it
// reads. Each draws nothing; the views fall back as they would with
// nothing to show. Delete each with its real one.
#include "compositor_views.h"


// The control command "keyshud": the key-hold values of the HUD.
void keys_hud_values(i32 *first, i32 *second) { *first = *second = 0; }

// Services of other areas: the bindings generations of the frontend and the
// 3D renderer's seam count. Weak, so that the real ones replace them.
__attribute__((weak)) int key_bindings_generation() { return 0; }
__attribute__((weak)) int pad_bindings_generation() { return 0; }
__attribute__((weak)) int seam_suitable_flag() { return 1; }
