// The exception vectors at EL3 and the entry code of the exceptions the program takes. Only
// exceptions from EL3 on SP_EL3 occur, so only the current-level SP_ELx entries exist; the
// entry code follows the last of them.

// An entry's code must fit its 128-byte slot.
	.macro vector_entry offset, target
	.org \offset
.Lentry\@:
	b \target
	.if (. - .Lentry\@) > 128
	.error "exception vector entry at \offset outgrows its 128 bytes"
	.endif
	.endm

// The registers a handler written in C may change, with the frame and link registers: eleven
// pairs, 176 bytes, keeping the stack 16-byte aligned.
	.macro save_registers
	stp x0, x1, [sp, #-16]!
	stp x2, x3, [sp, #-16]!
	stp x4, x5, [sp, #-16]!
	stp x6, x7, [sp, #-16]!
	stp x8, x9, [sp, #-16]!
	stp x10, x11, [sp, #-16]!
	stp x12, x13, [sp, #-16]!
	stp x14, x15, [sp, #-16]!
	stp x16, x17, [sp, #-16]!
	stp x18, x19, [sp, #-16]!
	stp x29, x30, [sp, #-16]!
	.endm

	.macro restore_registers
	ldp x29, x30, [sp], #16
	ldp x18, x19, [sp], #16
	ldp x16, x17, [sp], #16
	ldp x14, x15, [sp], #16
	ldp x12, x13, [sp], #16
	ldp x10, x11, [sp], #16
	ldp x8, x9, [sp], #16
	ldp x6, x7, [sp], #16
	ldp x4, x5, [sp], #16
	ldp x2, x3, [sp], #16
	ldp x0, x1, [sp], #16
	.endm

	.equ FPU_CONTEXT_SIZE, 0x210    // q0..q31, then FPCR and FPSR
	.equ CPTR_TFP_BIT, 10

// IRQ and FIQ: floating point traps again inside the handler, so that a handler that uses it
// has the interrupted state saved by the trap; that state comes back before the return.
	.macro interrupt_entry handler
	save_registers
	mrs x0, cptr_el3
	mrs x1, elr_el3
	mrs x2, spsr_el3
	stp x0, x1, [sp, #-16]!
	str x2, [sp, #-16]!
	orr x0, x0, #(1 << CPTR_TFP_BIT)
	msr cptr_el3, x0
	isb
	bl \handler
	mrs x0, cptr_el3
	tbnz x0, #CPTR_TFP_BIT, 1f      // the handler used no floating point
	ldr x0, [sp, #16]
	tbnz x0, #CPTR_TFP_BIT, 1f      // the interrupted code had none in use: the trap saved nothing
	adr x1, FPUContextBase
	ldr x2, [x1]
	sub x2, x2, #FPU_CONTEXT_SIZE
	str x2, [x1]
	ldr x3, [x2, #512]
	ldr x4, [x2, #520]
	msr fpcr, x3
	msr fpsr, x4
	ldp q30, q31, [x2, #480]
	ldp q28, q29, [x2, #448]
	ldp q26, q27, [x2, #416]
	ldp q24, q25, [x2, #384]
	ldp q22, q23, [x2, #352]
	ldp q20, q21, [x2, #320]
	ldp q18, q19, [x2, #288]
	ldp q16, q17, [x2, #256]
	ldp q14, q15, [x2, #224]
	ldp q12, q13, [x2, #192]
	ldp q10, q11, [x2, #160]
	ldp q8, q9, [x2, #128]
	ldp q6, q7, [x2, #96]
	ldp q4, q5, [x2, #64]
	ldp q2, q3, [x2, #32]
	ldp q0, q1, [x2, #0]
1:
	ldr x2, [sp], #16
	ldp x0, x1, [sp], #16
	msr cptr_el3, x0
	msr elr_el3, x1
	msr spsr_el3, x2
	restore_registers
	eret
	.endm

	.section .vectors, "ax"
	.balign 2048
	.global _vector_table
	.type _vector_table, %object
_vector_table:
	vector_entry 0x000, _boot
	vector_entry 0x200, SynchronousInterruptHandler
	vector_entry 0x280, IRQInterruptHandler
	vector_entry 0x300, FIQInterruptHandler
	vector_entry 0x380, SErrorInterruptHandler
	.size _vector_table, . - _vector_table

	.global SynchronousInterruptHandler
	.type SynchronousInterruptHandler, %function
SynchronousInterruptHandler:
	save_registers
	mrs x0, esr_el3
	ubfx x0, x0, #26, #6            // exception class
	cmp x0, #0x07                   // a trapped floating-point or SIMD instruction
	b.eq FPUTrap
	bl SynchronousInterrupt
	restore_registers
	eret

// Floating point on for good; the trapped instruction runs again on return. The first use
// saves nothing; a use inside an interrupt handler saves the interrupted state.
FPUTrap:
	mrs x0, cptr_el3
	bic x0, x0, #(1 << CPTR_TFP_BIT)
	msr cptr_el3, x0
	isb
	adr x1, FPUContextBase
	adr x2, FPUStatus
	ldrb w3, [x2]
	cbnz w3, 1f
	mov w3, #1
	strb w3, [x2]
	adr x0, FPUContext
	str x0, [x1]
	b 2f
1:
	ldr x0, [x1]
	stp q0, q1, [x0], #32
	stp q2, q3, [x0], #32
	stp q4, q5, [x0], #32
	stp q6, q7, [x0], #32
	stp q8, q9, [x0], #32
	stp q10, q11, [x0], #32
	stp q12, q13, [x0], #32
	stp q14, q15, [x0], #32
	stp q16, q17, [x0], #32
	stp q18, q19, [x0], #32
	stp q20, q21, [x0], #32
	stp q22, q23, [x0], #32
	stp q24, q25, [x0], #32
	stp q26, q27, [x0], #32
	stp q28, q29, [x0], #32
	stp q30, q31, [x0], #32
	mrs x3, fpcr
	mrs x4, fpsr
	stp x3, x4, [x0], #16
	str x0, [x1]
2:
	restore_registers
	eret
	.size SynchronousInterruptHandler, . - SynchronousInterruptHandler

	.global IRQInterruptHandler
	.type IRQInterruptHandler, %function
IRQInterruptHandler:
	interrupt_entry IRQInterrupt
	.size IRQInterruptHandler, . - IRQInterruptHandler

	.global FIQInterruptHandler
	.type FIQInterruptHandler, %function
FIQInterruptHandler:
	interrupt_entry FIQInterrupt
	.size FIQInterruptHandler, . - FIQInterruptHandler

	.global SErrorInterruptHandler
	.type SErrorInterruptHandler, %function
SErrorInterruptHandler:
	save_registers
	bl SErrorInterrupt
	restore_registers
	eret
	.size SErrorInterruptHandler, . - SErrorInterruptHandler

// The floating-point save area: one saved state, the pointer to its next free byte, and the
// flag of the first use (a byte, in an 8-byte slot because the reset clears it as 8 bytes).
	.balign 16
	.global FPUContext
	.type FPUContext, %object
FPUContext:
	.skip FPU_CONTEXT_SIZE
	.size FPUContext, FPU_CONTEXT_SIZE
	.global FPUContextBase
	.type FPUContextBase, %object
FPUContextBase:
	.quad 0
	.size FPUContextBase, 8
	.global FPUStatus
	.type FPUStatus, %object
FPUStatus:
	.quad 0
	.size FPUStatus, 8
