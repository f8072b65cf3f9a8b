#include "translation_table.h"

// Constant data, each table in its own section so that the image places it at its address.
alignas(4096) [[gnu::section(".mmu_tbl0")]] constinit const QMmuL0Table MMUTableL0 = QMmu_BuildL0();
alignas(4096) [[gnu::section(".mmu_tbl1")]] constinit const QMmuL1Tables MMUTableL1 = QMmu_BuildL1();
alignas(4096) [[gnu::section(".mmu_tbl2")]] constinit const QMmuL2Tables MMUTableL2 = QMmu_BuildL2();
