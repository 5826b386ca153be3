// The two-screen polygon union (used by the per-frame drawing of lists).
#pragma once
#include "gx.h"

// Keeps the list of a screen (0 or 1) and, when the other screen's list is
// recent, builds the merged drawing order: screen 1's records, then screen
// 0's records it lacks, carried over by the fitted matrix. Returns the
// merged count with the order and the number brought over, or -1 when the
// list draws on its own.
int poly_union_step(const PolygonRecord *records, int count, int screen, const PolygonRecord *const **order,
                    int *brought);
void poly_reproject(const ClipVertex *v, const PolygonRecord *record, ClipVertex *out);
void poly_union_matrix(double out[4][4]);
void poly_union_reset();
// The two slots and the scratch records, left out of states.
int poly_union_state_blocks(void **addresses, size_t *sizes);
