/* The board image in on-chip memory (0xFFFC0000 to 0xFFFFFFFF). Every region sits at its
 * fixed address; a region that outgrows its room stops the link with its name. */

ENTRY(_vector_table) /* reset enters at the vector table, whose first entry branches to _boot */

_HEAP_SIZE = 0x2000;
_STACK_SIZE = 0x2000;
_EL2_STACK_SIZE = 0x400;
_EL1_STACK_SIZE = 0x800;
_EL0_STACK_SIZE = 0x400;

__code_start = 0xFFFC0000;
__data_start = 0xFFFCE100;
__mmu_l0_start = 0xFFFD0000;
__mmu_l1_start = 0xFFFD1000;
__mmu_l2_start = 0xFFFF1000;
__zero_data_start = 0xFFFF6080;
__zero_data_end = 0xFFFF8280;
__heap_start = 0xFFFF8280;
__el3_stack_start = 0xFFFFA280;

SECTIONS
{
	/* Code: the vector table first, then the exception entry code with the floating-point
	 * save area, the boot code and all other code; then the read-only data. */
	.text __code_start : {
		KEEP(*(.vectors))
		KEEP(*(.boot))
		*(.text .text.*)
	}
	.rodata : {
		*(.rodata .rodata.*)
	}
	.preinit_array : {
		__preinit_array_start = .;
		KEEP(*(.preinit_array))
		__preinit_array_end = .;
	}
	.init_array : {
		__init_array_start = .;
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
		KEEP(*(.init_array))
		__init_array_end = .;
	}
	.fini_array : {
		__fini_array_start = .;
		KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
		KEEP(*(.fini_array))
		__fini_array_end = .;
	}
	__code_end = .;
	ASSERT(__code_end <= __data_start, "region code and read-only data outgrows its room below 0xFFFCE100")

	/* Initialised data, including the exception handler table and the drivers' tables. */
	.data __data_start : {
		*(.data .data.*)
	}
	__data_end = .;
	ASSERT(__data_end <= __mmu_l0_start, "region data outgrows its room below 0xFFFD0000")

	/* The translation tables, constant data at the addresses the level-0 and level-1
	 * descriptors point at. */
	.mmu_tbl0 __mmu_l0_start : {
		KEEP(*(.mmu_tbl0))
	}
	ASSERT(MMUTableL0 == __mmu_l0_start && SIZEOF(.mmu_tbl0) == 0x100, "region MMUTableL0 is not 0x100 bytes at 0xFFFD0000")
	.mmu_tbl1 __mmu_l1_start : {
		KEEP(*(.mmu_tbl1))
	}
	ASSERT(MMUTableL1 == __mmu_l1_start && SIZEOF(.mmu_tbl1) == 0x20000, "region MMUTableL1 is not 0x20000 bytes at 0xFFFD1000")
	.mmu_tbl2 __mmu_l2_start : {
		KEEP(*(.mmu_tbl2))
	}
	ASSERT(MMUTableL2 == __mmu_l2_start && SIZEOF(.mmu_tbl2) == 0x5000, "region MMUTableL2 is not 0x5000 bytes at 0xFFFF1000")

	/* Zero-initialised data: .sbss (empty) and .bss, cleared by the start-up up to the
	 * region's fixed end. */
	.bss __zero_data_start (NOLOAD) : {
		__sbss_start = .;
		*(.sbss .sbss.*)
		__sbss_end = .;
		__bss_start__ = .;
		*(.bss .bss.* COMMON)
		__bss_used_end = .;
		ASSERT(. <= __zero_data_end, "region zero-initialised data outgrows its room below 0xFFFF8280");
		. = __zero_data_end;
		__bss_end__ = .;
	}
	ASSERT(__bss_start__ == __zero_data_start, "region .sbss must stay empty: .bss starts at 0xFFFF6080")

	/* Heap: reserved, nothing allocates from it. */
	.heap __heap_start (NOLOAD) : {
		_heap_start = .;
		. += _HEAP_SIZE;
		_heap_end = .;
	}
	ASSERT(_heap_end <= __el3_stack_start, "region heap outgrows its room below 0xFFFFA280")

	/* Stacks: EL3's, the only one in use, then the reserved ones of the lower levels. */
	.stack __el3_stack_start (NOLOAD) : {
		_el3_stack_end = .;
		. += _STACK_SIZE;
		__el3_stack = .;
		. += _EL2_STACK_SIZE;
		__el2_stack = .;
		. += _EL1_STACK_SIZE;
		__el1_stack = .;
		. += _EL0_STACK_SIZE;
		__el0_stack = .;
	}
	ASSERT(__el3_stack == 0xFFFFC280 && __el0_stack == 0xFFFFD280, "region stacks are not at 0xFFFFA280 to 0xFFFFD280")

	/* Not loaded: the debugger's information and the symbols. */
	.debug_abbrev 0 : { *(.debug_abbrev) }
	.debug_addr 0 : { *(.debug_addr) }
	.debug_aranges 0 : { *(.debug_aranges) }
	.debug_frame 0 : { *(.debug_frame) }
	.debug_info 0 : { *(.debug_info) }
	.debug_line 0 : { *(.debug_line) }
	.debug_line_str 0 : { *(.debug_line_str) }
	.debug_loclists 0 : { *(.debug_loclists) }
	.debug_rnglists 0 : { *(.debug_rnglists) }
	.debug_str 0 : { *(.debug_str) }
	.debug_str_offsets 0 : { *(.debug_str_offsets) }
	.comment 0 : { *(.comment) }
	.symtab 0 : { *(.symtab) }
	.strtab 0 : { *(.strtab) }
	.shstrtab 0 : { *(.shstrtab) }
}
