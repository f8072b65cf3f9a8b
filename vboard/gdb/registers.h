// The registers a client sees: an AArch64 core (x0-x30, sp, pc, cpsr), its floating-point
// and SIMD registers (v0-v31, fpsr, fpcr) and the EL3 system registers of the board image,
// read only. One table gives the target description, the order of the 'g' packet and the
// numbers of 'p' and 'P'.
#pragma once

#include <span>
#include <string>

#include "hal_types.h"

namespace vb::gdb {

enum class RegClass : u8 { General, Sp, Pc, Cpsr, Vector, Fpsr, Fpcr, System };

struct RegisterDef {
	const char *name;
	u16 bits;
	RegClass cls;
	u8 index; // x0-x30 and v0-v31: the register's number; System: its place in kSystemRegisters
};

// The system registers, read only, in the order of their feature.
inline constexpr const char *kSystemRegisters[] = {
	"SCTLR_EL3", "SCR_EL3",  "CPTR_EL3",  "VBAR_EL3",  "ESR_EL3",    "ELR_EL3",    "FAR_EL3",
	"SPSR_EL3",  "TTBR0_EL3", "TCR_EL3",  "MAIR_EL3",  "MPIDR_EL1",  "CNTFRQ_EL0", "CNTPCT_EL0",
};

// Every register, in target-description order.
std::span<const RegisterDef> registers();
inline unsigned register_bytes(const RegisterDef &R) { return R.bits / 8; }

// The target description (qXfer:features:read of "target.xml").
const std::string &target_xml();

} // namespace vb::gdb
