@ ARM snippets that the interpreter fallback tests run: code of our own,
@ without any translated function, linked into main memory.
    .syntax unified
    .arm
    .text

@ Addresses where the tests register host functions ("translated" code) or
@ keep data; nothing of the snippets is placed there.
    .global host_a, host_b, host_d, host_e, flag_word
    .equ host_a, 0x02030000     @ r0 = 3 * r0
    .equ host_b, 0x02030100     @ rewrites arm_patch_site
    .equ host_d, 0x02030300     @ unwinds to an outer dispatched frame
    .equ host_e, 0x02030400     @ calls arm_sum through the dispatcher
    .equ flag_word, 0x02032000

    .global arm_sum
arm_sum:                        @ r0 = n (n >= 1) -> r0 = 1 + 2 + ... + n
    push {r4, lr}
    mov r4, r0
    mov r0, #0
1:  add r0, r0, r4
    subs r4, r4, #1
    bne 1b
    pop {r4, pc}

arm_call_host:                  @ r0 = x -> a + 3a with a = host_a(x + 1)
    push {r4, lr}
    add r0, r0, #1
    bl host_a
    mov r4, r0
    bl host_a
    add r0, r0, r4
    pop {r4, pc}

arm_tail_host:                  @ r0 = x -> host_a(x + 1), reached by a plain branch
    add r0, r0, #1
    b host_a

arm_listed:                     @ r0 = n, r1 = 0 -> host_a(n); loops back to its own entry
    add r1, r1, #1
    subs r0, r0, #1
    bne arm_listed
    mov r0, r1
    b host_a

arm_swi_divide:                 @ r0 = n, r1 = d -> quotient + (remainder << 8), by SWI 9
    push {lr}
    swi 0x090000
    add r0, r0, r1, lsl #8
    pop {pc}

arm_swi_copy:                   @ r0 = source, r1 = destination, r2 = words: SWI 0x0B, then r0 = 7
    push {lr}
    orr r2, r2, #0x04000000     @ 32-bit units
    swi 0x0B0000
    mov r0, #7
    pop {pc}

arm_to_thumb:                   @ r0 = n -> thumb_sum(n) + 1, calling Thumb code with BLX
    push {r4, lr}
    blx thumb_sum
    add r0, r0, #1
    pop {r4, pc}

arm_load32:                     @ r0 = address -> the word there
    ldr r0, [r0]
    bx lr
arm_load16:
    ldrh r0, [r0]
    bx lr
arm_load8:
    ldrb r0, [r0]
    bx lr
arm_store32:                    @ r0 = address, r1 = value
    str r1, [r0]
    bx lr
arm_store16:
    strh r1, [r0]
    bx lr
arm_store8:
    strb r1, [r0]
    bx lr

arm_divider:                    @ r0 = n, r1 = d (both >= 0) -> n / d from the hardware divider
    ldr r2, =0x04000280
    mov r3, #0
    strh r3, [r2]               @ DIVCNT: 32-bit by 32-bit
    str r0, [r2, #0x10]
    str r3, [r2, #0x14]
    str r1, [r2, #0x18]
    str r3, [r2, #0x1C]
    ldr r0, [r2, #0x20]
    bx lr

arm_poll_flag:                  @ r0 = flag address -> r0 = display-status polls until the word there is not 0
    mov r1, #0
    ldr r2, =0x04000004
1:  ldrh r3, [r2]
    add r1, r1, #1
    ldr r3, [r0]
    cmp r3, #0
    beq 1b
    mov r0, r1
    bx lr

arm_spin_flag:                  @ r0 = flag address -> r0 = spins (no I/O) until the word there is not 0
    mov r1, #0
1:  add r1, r1, #1
    ldr r3, [r0]
    cmp r3, #0
    beq 1b
    mov r0, r1
    bx lr

arm_wfi_flag:                   @ r0 = flag address: waits for an interrupt through CP15, r0 = the word there
    mov r1, #0
    mcr p15, 0, r1, c7, c0, 4
    ldr r0, [r0]
    bx lr

arm_irq_handler:                @ acknowledges VBlank and counts entries in flag_word
    ldr r1, =0x04000214
    mov r2, #1
    str r2, [r1]
    ldr r1, =flag_word
    ldr r2, [r1]
    add r2, r2, #1
    str r2, [r1]
    bx lr

arm_unmapped_read:
    ldr r1, =0x0C000000
    ldr r0, [r1]
    bx lr
arm_unmapped_write:
    ldr r1, =0x0C000000
    str r0, [r1]
    bx lr
arm_unmapped_fetch:
    ldr r1, =0x0C000000
    bx r1
arm_bkpt:
    bkpt #1
    bx lr

arm_modes:                      @ r0 = v: IRQ sp = v, IRQ lr = v + 1, IRQ spsr = 0x10; r0 = SVC's sp
    mrs r2, cpsr
    bic r3, r2, #0x1F
    orr r3, r3, #0x13
    msr cpsr_c, r3
    mov r12, sp
    bic r3, r2, #0x1F
    orr r3, r3, #0x12
    msr cpsr_c, r3
    mov sp, r0
    add lr, r0, #1
    mov r1, #0x10
    msr spsr_fsxc, r1
    msr cpsr_c, r2
    mov r0, r12
    bx lr

arm_patch_site:                 @ host_b rewrites the first instruction to mov r0, #2
    mov r0, #1
    bx lr

arm_patch_call:                 @ -> (arm_patch_site() << 4) + arm_patch_site(), host_b between them
    push {r4, lr}
    bl arm_patch_site
    mov r4, r0
    bl host_b
    bl arm_patch_site
    add r0, r0, r4, lsl #4
    pop {r4, pc}

arm_straight:                   @ r0 += 1, 2 and 4 in one straight line
    add r0, r0, #1
    add r0, r0, #2
arm_straight_mid:
    add r0, r0, #4
    bx lr

arm_call_unwind:                @ calls host_d, which unwinds past this code
    push {lr}
    bl host_d
    mov r0, #0xEE
    pop {pc}

arm_call_interp:                @ r0 = n -> host_e(n) + 1000
    push {lr}
    bl host_e
    add r0, r0, #1000
    pop {pc}

    .pool
