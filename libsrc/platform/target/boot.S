// Reset: takes the core from its first instruction to _startup, at EL3 only.

	.section .boot, "ax"
	.global _boot
	.global _prestart
	.type _boot, %function
_boot:
_prestart:
	// Every general-purpose register starts at 0.
	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
	mov x\n, #0
	.endr

	// The program runs only at EL3; any other level stops here before touching anything.
	mrs x0, CurrentEL
	cmp x0, #0xC
	b.eq InitEL3
	cmp x0, #0x4
	b.eq InitEL1
	b error
InitEL1:
	b error

	.global error
	.type error, %function
error:
	b error

InitEL3:
	ldr x1, =_vector_table
	msr vbar_el3, x1                // exceptions at EL3 enter this program's vectors
	mrs x0, mpidr_el1
	and x0, x0, #0xFF               // core number n
	ldr x2, =0xFD5C0040             // rvbar_base: reset vector base of core 0, 8 bytes per core
	str x1, [x2, x0, lsl #3]        // a reset of this core enters the program again

	ldr x0, =__el3_stack
	mov sp, x0                      // the EL3 stack, the only one in use

	mov x0, #0x400
	msr cptr_el3, x0                // TFP: floating point and SIMD trap until their first use
	isb
	adr x0, FPUStatus
	str xzr, [x0]                   // no floating-point use yet

	mov x0, #0xC0E
	msr scr_el3, x0                 // IRQ, FIQ, SError to EL3; lower levels AArch64; secure EL1 timer access; secure state

	ldr x0, =0x1000080CA000
	msr S3_1_C15_C2_0, x0           // CPUACTLR_EL1: the core's implementation-defined controls, written whole

	ldr x0, =99999908
	msr cntfrq_el0, x0              // the generic timer's frequency, as the system counter is set

	mrs x0, S3_1_C15_C2_1
	orr x0, x0, #0x40
	msr S3_1_C15_C2_1, x0           // CPUECTLR_EL1.SMPEN: the core takes part in cache coherency
	isb

	tlbi alle3                      // no stale translation survives the reset
	ic iallu
	bl invalidate_dcaches
	dsb sy
	isb

	ldr x0, =MMUTableL0
	msr ttbr0_el3, x0               // the identity map's level-0 table
	ldr x0, =0xBB0400FF44
	msr mair_el3, x0                // attr 0 normal uncached, 1 write-back, 2 Device-nGnRnE, 3 Device-nGnRE, 4 write-through
	ldr x0, =0x80843514
	msr tcr_el3, x0                 // 44-bit addresses, 4 KB granule, table walks write-back inner shareable
	isb

	msr daifclr, #0x4               // SError unmasked; IRQ and FIQ stay masked

	mov x0, #0x100D
	msr sctlr_el3, x0               // MMU, data and instruction caches, stack alignment check on; alignment check off
	dsb sy
	isb

	b _startup
	.size _boot, . - _boot

	.ltorg
