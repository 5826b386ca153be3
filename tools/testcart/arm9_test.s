@ ARM9 program of the project's synthetic test cartridge. It is our own
@ code, placed where no translated function exists, so it runs on the
@ interpreter. Every frame it waits for VBlank through the BIOS, counts,
@ talks to the ARM7 test program through the FIFO and draws a red triangle
@ (through the command ports) and a green quad (through the geometry FIFO
@ with packed command words) with the 3D engine; once at start it runs a
@ timer and a DMA, reads the card and writes the save chip.
@
@ Counters (words at 0x02100000, read back by tests):
@   +0x00 frames seen by the main loop    +0x04 VBlank interrupts
@   +0x08 last FIFO word received         +0x0C FIFO words received
@   +0x10 card word read at 0x8000        +0x14 timer 0 counter after the DMA
@   +0x18 first word the DMA copied       +0x1C keys as the game reads them
@   +0x20 "Q9TP" once set-up is done

        .arm
        .syntax unified
        .text

        .equ IO,          0x04000000
        .equ COUNTERS,    0x02100000
        .equ DTCM_TOP,    0x027E3F00

        .global entry
entry:
        msr     cpsr_c, #0xD2               @ IRQ mode: its own stack in DTCM
        ldr     sp, =0x027E3F80
        msr     cpsr_c, #0xDF               @ system mode, interrupts masked
        ldr     sp, =DTCM_TOP - 0x100
        ldr     r0, =irq_handler
        ldr     r1, =0x027E3FFC
        str     r0, [r1]
        ldr     r4, =COUNTERS
        mov     r12, #IO

        @ FIFO on, error acknowledged, receive interrupt, send FIFO cleared.
        ldr     r0, =0xC408
        add     r1, r12, #0x180
        strh    r0, [r1, #4]
        @ VBlank interrupt from DISPSTAT.
        mov     r0, #8
        strh    r0, [r12, #0x004]

        @ Timer 0: running, prescaler 1.
        mov     r0, #0x00800000
        str     r0, [r12, #0x100]

        @ DMA 3: copy 4 words from the pattern to the counters area + 0x40, now.
        ldr     r0, =pattern
        str     r0, [r12, #0x0D4]
        add     r0, r4, #0x40
        str     r0, [r12, #0x0D8]
        ldr     r0, =0x84000004
        str     r0, [r12, #0x0DC]
        ldr     r0, [r4, #0x40]
        str     r0, [r4, #0x18]
        add     r1, r12, #0x100
        ldrh    r0, [r1]
        str     r0, [r4, #0x14]

        @ Card: read one word at image offset 0x8000 (command 0xB7).
        add     r1, r12, #0x1A0
        mov     r0, #0x80
        strh    r0, [r1]                    @ AUXSPICNT: slot on
        mov     r0, #0xB7
        strb    r0, [r1, #8]
        mov     r0, #0
        strb    r0, [r1, #9]
        strb    r0, [r1, #10]
        mov     r0, #0x80
        strb    r0, [r1, #11]
        mov     r0, #0
        strb    r0, [r1, #12]
        ldr     r0, =0x87000000             @ start, one 4-byte word
        str     r0, [r1, #4]
        ldr     r2, =0x04100010
        ldr     r0, [r2]
        str     r0, [r4, #0x10]

        @ Save chip: write enable, then page write of "QM" at 0x000100.
        ldr     r0, =0xA000                 @ slot on, serial mode, no hold
        strh    r0, [r1]
        mov     r0, #0x06
        strb    r0, [r1, #2]
        ldr     r0, =0xA040                 @ hold the chip selected
        strh    r0, [r1]
        mov     r0, #0x0A
        strb    r0, [r1, #2]
        mov     r0, #0x00
        strb    r0, [r1, #2]
        mov     r0, #0x01
        strb    r0, [r1, #2]
        mov     r0, #0x00
        strb    r0, [r1, #2]
        mov     r0, #'Q'
        strb    r0, [r1, #2]
        ldr     r0, =0xA000                 @ last byte: release afterwards
        strh    r0, [r1]
        mov     r0, #'M'
        strb    r0, [r1, #2]

        @ 3D clear plane: farthest depth, transparent.
        ldr     r0, =0x7FFF
        add     r1, r12, #0x300
        strh    r0, [r1, #0x54]
        mov     r0, #0
        str     r0, [r1, #0x50]

        bl      setup_2d

        @ Interrupts: VBlank and FIFO not empty.
        ldr     r0, =0x00040001
        str     r0, [r12, #0x210]
        mov     r0, #1
        str     r0, [r12, #0x208]
        msr     cpsr_c, #0x1F               @ unmask interrupts
        ldr     r0, =0x50543951             @ "Q9TP"
        str     r0, [r4, #0x20]

main_loop:
        swi     0x050000                    @ VBlank interrupt wait
        ldr     r0, [r4]
        add     r0, r0, #1
        str     r0, [r4]
        add     r1, r12, #0x130
        ldrh    r1, [r1]
        str     r1, [r4, #0x1C]
        @ Send the frame number to the ARM7, which echoes it back.
        mov     r0, r0, lsl #16
        mov     r0, r0, lsr #16
        orr     r0, r0, #0x01000000
        str     r0, [r12, #0x188]
        bl      draw_3d
        b       main_loop

@ Identity matrices, then the triangle through the ports (MTX_MODE 0x440,
@ MTX_IDENTITY 0x454, COLOR 0x480, VTX_16 0x48C, POLYGON_ATTR 0x4A4,
@ TEXIMAGE_PARAM 0x4A8, BEGIN_VTXS 0x500, SWAP_BUFFERS 0x540), the quad
@ through the FIFO (0x400), and the swap.
draw_3d:
        mov     r0, #0
        str     r0, [r12, #0x440]
        str     r0, [r12, #0x454]
        mov     r0, #2
        str     r0, [r12, #0x440]
        str     r0, [r12, #0x454]
        ldr     r0, =0x011F00C0             @ opaque, both sides, id 1
        str     r0, [r12, #0x4A4]
        mov     r0, #0
        str     r0, [r12, #0x4A8]
        str     r0, [r12, #0x500]           @ separate triangles
        mov     r0, #0x1F
        str     r0, [r12, #0x480]           @ red
        mov     r1, #0
        ldr     r0, =0x0C00F400             @ (-0.75, 0.75)
        str     r0, [r12, #0x48C]
        str     r1, [r12, #0x48C]
        ldr     r0, =0x0C000000             @ (0, 0.75)
        str     r0, [r12, #0x48C]
        str     r1, [r12, #0x48C]
        ldr     r0, =0x0000F400             @ (-0.75, 0)
        str     r0, [r12, #0x48C]
        str     r1, [r12, #0x48C]
        @ FIFO: POLYGON_ATTR, COLOR, BEGIN_VTXS, VTX_16 in one packed word.
        ldr     r0, =0x23402029
        str     r0, [r12, #0x400]
        ldr     r0, =0x021F00C0             @ id 2
        str     r0, [r12, #0x400]
        ldr     r0, =0x03E0                 @ green
        str     r0, [r12, #0x400]
        mov     r0, #1                      @ separate quads
        str     r0, [r12, #0x400]
        ldr     r0, =0xFC000400             @ (0.25, -0.25)
        str     r0, [r12, #0x400]
        str     r1, [r12, #0x400]
        ldr     r0, =0x00232323             @ three more vertices
        str     r0, [r12, #0x400]
        ldr     r0, =0xFC000C00
        str     r0, [r12, #0x400]
        str     r1, [r12, #0x400]
        ldr     r0, =0xF4000C00
        str     r0, [r12, #0x400]
        str     r1, [r12, #0x400]
        ldr     r0, =0xF4000400
        str     r0, [r12, #0x400]
        str     r1, [r12, #0x400]
        str     r1, [r12, #0x540]           @ SWAP_BUFFERS
        bx      lr

@ Entered like the console's boot program calls it: IRQ mode, r0-r3 and r12
@ saved by the caller, return with bx lr.
irq_handler:
        mov     r12, #IO
        ldr     r1, [r12, #0x210]
        ldr     r2, [r12, #0x214]
        and     r1, r1, r2
        str     r1, [r12, #0x214]           @ acknowledge what is served
        ldr     r3, =0x027E3FF8             @ tell the interrupt wait
        ldr     r2, [r3]
        orr     r2, r2, r1
        str     r2, [r3]
        ldr     r3, =COUNTERS
        tst     r1, #1
        ldrne   r2, [r3, #4]
        addne   r2, r2, #1
        strne   r2, [r3, #4]
        tst     r1, #0x40000
        beq     irq_done
fifo_loop:
        ldr     r2, [r12, #0x184]
        tst     r2, #0x100                  @ receive FIFO empty
        bne     irq_done
        ldr     r0, =0x04100000
        ldr     r0, [r0]
        str     r0, [r3, #8]
        ldr     r2, [r3, #0x0C]
        add     r2, r2, #1
        str     r2, [r3, #0x0C]
        b       fifo_loop
irq_done:
        bx      lr

@ Both 2D engines, once: engine A (top screen) shows the 3D picture on BG0
@ over a text BG1 whose last tile row is a blue stripe, and a 16x16 yellow
@ object at (8, 8); engine B (bottom screen) shows a text BG0 of red
@ stripes, 4 lines on and 4 off over a grey backdrop, and a 16x16 white
@ object at (120, 80). The other 127 objects of each engine are hidden.
setup_2d:
        push    {r4, lr}
        ldr     r0, =0x820F                 @ POWCNT1: both engines, 3D, A on top
        add     r1, r12, #0x300
        strh    r0, [r1, #4]
        ldr     r0, =0x84848281             @ VRAMCNT A-D: A BG, A OBJ, B BG, B OBJ
        add     r1, r12, #0x240
        str     r0, [r1]
        ldr     r0, =0x00011318             @ A: layers, 3D on BG0, BG1, OBJ 1D
        str     r0, [r12]
        ldr     r0, =0x02010000             @ A: BG0CNT 0, BG1CNT screen 2, prio 1
        str     r0, [r12, #8]
        ldr     r0, =0x04001000
        ldr     r1, =0x00011110             @ B: layers, BG0, OBJ 1D
        str     r1, [r0]
        ldr     r1, =0x0100                 @ B: BG0CNT screen 1
        strh    r1, [r0, #8]
        @ Palettes: A BG 1 blue, A OBJ 2 yellow, B BG 0 grey and 17 red,
        @ B OBJ 2 white.
        ldr     r0, =0x05000000
        ldr     r1, =0x7C000000
        str     r1, [r0]
        ldr     r1, =0x03FF
        add     r2, r0, #0x200
        strh    r1, [r2, #4]
        add     r0, r0, #0x400
        ldr     r1, =0x2108
        strh    r1, [r0]
        ldr     r1, =0x001F
        strh    r1, [r0, #0x22]
        ldr     r1, =0x7FFF
        add     r2, r0, #0x200
        strh    r1, [r2, #4]
        @ Engine A: BG tile 1 solid index 1, map row 23 of tile 1.
        ldr     r0, =0x06000020
        ldr     r1, =0x11111111
        mov     r2, #8
        bl      fill_words
        ldr     r0, =0x060015C0
        ldr     r1, =0x00010001
        mov     r2, #16
        bl      fill_words
        @ Engine A: object tiles 1-4 solid index 2.
        ldr     r0, =0x06400020
        ldr     r1, =0x22222222
        mov     r2, #32
        bl      fill_words
        @ Engine B: BG tile 1 rows 0-3 index 1, the whole map tile 1 palette 1.
        ldr     r0, =0x06200020
        ldr     r1, =0x11111111
        mov     r2, #4
        bl      fill_words
        ldr     r0, =0x06200800
        ldr     r1, =0x10011001
        mov     r2, #512
        bl      fill_words
        @ Engine B: object tiles 1-4 solid index 2.
        ldr     r0, =0x06600020
        ldr     r1, =0x22222222
        mov     r2, #32
        bl      fill_words
        @ OAM: every entry hidden, then entry 0 of each engine shown.
        ldr     r0, =0x07000000
        ldr     r1, =0x0200
        mov     r2, #256
hide_loop:
        strh    r1, [r0], #8
        subs    r2, r2, #1
        bne     hide_loop
        ldr     r0, =0x07000000
        ldr     r1, =0x40080008             @ y 8, x 8, 16x16
        str     r1, [r0]
        mov     r1, #1                      @ tile 1, palette 0, priority 0
        strh    r1, [r0, #4]
        add     r0, r0, #0x400
        ldr     r1, =0x40780050             @ y 80, x 120, 16x16
        str     r1, [r0]
        mov     r1, #1
        strh    r1, [r0, #4]
        pop     {r4, lr}
        bx      lr

@ r0 = address, r1 = word, r2 = count of words.
fill_words:
        str     r1, [r0], #4
        subs    r2, r2, #1
        bne     fill_words
        bx      lr

        .align 2
pattern:
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
        .ltorg
