// Stand-ins for the compositor's overlays that later work draws (pen tools
// and touch-screen hints, gimmick prompts, the shipyard screen, the map
// marking screen, the shop overlay) and for services of other areas it
// reads. Each draws nothing; the views fall back as they would with
// nothing to show. Delete each with its real one.
#include "compositor_views.h"


// The control command "keyshud": the key-hold values of the HUD.
void keys_hud_values(i32 *first, i32 *second) { *first = *second = 0; }

// A service of another area: the 3D renderer's seam count. Weak, so that
// the real one replaces it.
__attribute__((weak)) int seam_suitable_flag() { return 1; }
