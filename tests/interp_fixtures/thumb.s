@ Thumb snippets that the interpreter fallback tests run (see arm.s).
    .syntax unified
    .thumb
    .text

    .global thumb_sum
    .thumb_func
thumb_sum:                      @ r0 = n (n >= 1) -> r0 = 1 + 2 + ... + n
    push {r4, lr}
    movs r4, r0
    movs r0, #0
1:  adds r0, r0, r4
    subs r4, r4, #1
    bne 1b
    pop {r4, pc}

    .thumb_func
thumb_call_host:                @ r0 = x -> a + 3a with a = host_a(x + 1)
    push {r4, lr}
    adds r0, r0, #1
    bl host_a
    movs r4, r0
    bl host_a
    adds r0, r0, r4
    pop {r4, pc}

    .thumb_func
thumb_swi_divide:               @ r0 = n, r1 = d -> quotient + (remainder << 8), by SWI 9
    push {lr}
    swi 9
    lsls r1, r1, #8
    adds r0, r0, r1
    pop {pc}

    .thumb_func
thumb_to_arm:                   @ r0 = n -> arm_sum(n) + 1, calling ARM code with BLX
    push {r4, lr}
    blx arm_sum
    adds r0, r0, #1
    pop {r4, pc}

    .thumb_func
thumb_spin_flag:                @ r0 = flag address -> r0 = spins until the word there is not 0
    movs r1, #0
1:  adds r1, r1, #1
    ldr r3, [r0]
    cmp r3, #0
    beq 1b
    movs r0, r1
    bx lr
