@ Body of a test overlay: a recognisable word, then code that returns.
        .arm
        .text
        .global entry
entry:
        .word   OVERLAY_MARK
        mov     r0, #OVERLAY_NUMBER
        bx      lr
        .space  0x100
