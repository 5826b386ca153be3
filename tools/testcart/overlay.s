@ Body of a test overlay: a recognisable word, a function that returns the
@ overlay's number, two static initialisers listed in a table with a zero
@ word between them, and zero-filled room for static objects.
        .arm
        .text
        .global entry
entry:
        .word   OVERLAY_MARK
number:                         @ +0x04
        mov     r0, #OVERLAY_NUMBER
        bx      lr
init_a:                         @ +0x0C
        bx      lr
init_b:                         @ +0x10
        bx      lr
        .org    0x20
init_table:                     @ +0x20 .. +0x2C
        .word   init_a, 0, init_b
        .org    0x40
        .space  0x100
