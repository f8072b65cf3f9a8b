/*
 * Builds the register table at compile time and, from it, the XML target description given to the
 * client. A register's position in the table is its number, both in the XML and for callers that
 * index the span, so the two cannot disagree. Adding or moving an entry renumbers those after it.
 */
#include "gdb/registers.h"

#include <array>
#include <iterator>

namespace vb::gdb {

namespace {

constexpr size_t kSystemCount = std::size(kSystemRegisters);
// x0-x30, then sp, pc and cpsr, then v0-v31, then fpsr and fpcr, then the system registers: 31 + 3
// + 32 + 2 + 14 = 82. It has to match what make_table fills in: one entry too many fails to
// compile, but one too few leaves a last entry with a null name.
constexpr size_t kCount = 31 + 3 + 32 + 2 + kSystemCount;

constexpr const char *kX[31] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
				"x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
				"x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
constexpr const char *kV[32] = {"v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",  "v8",  "v9",  "v10",
				"v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21",
				"v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"};

// The order gives x0-x30 the numbers 0 to 30, sp 31, pc 32, cpsr 33, v0-v31 34 to 65, fpsr 66,
// fpcr 67 and the system registers 68 to 81. Up to fpcr these are GDB's own AArch64 numbers.
constexpr std::array<RegisterDef, kCount> make_table()
{
	std::array<RegisterDef, kCount> T{};
	size_t N = 0;
	for (u8 i = 0; i < 31; ++i) {
		T[N++] = {kX[i], 64, RegClass::General, i};
	}
	T[N++] = {"sp", 64, RegClass::Sp, 0};
	T[N++] = {"pc", 64, RegClass::Pc, 0};
	T[N++] = {"cpsr", 32, RegClass::Cpsr, 0};
	for (u8 i = 0; i < 32; ++i) {
		T[N++] = {kV[i], 128, RegClass::Vector, i};
	}
	T[N++] = {"fpsr", 32, RegClass::Fpsr, 0};
	T[N++] = {"fpcr", 32, RegClass::Fpcr, 0};
	for (u8 i = 0; i < kSystemCount; ++i) {
		T[N++] = {kSystemRegisters[i], 64, RegClass::System, i};
	}
	return T;
}

constexpr std::array<RegisterDef, kCount> kTable = make_table();

// The vector registers as the client shows them: each lane width, as integers and (where
// the width has one) as floating point.
constexpr const char *kVectorTypes = R"(<vector id="v2d" type="ieee_double" count="2"/>
<vector id="v2u" type="uint64" count="2"/>
<vector id="v2i" type="int64" count="2"/>
<vector id="v4f" type="ieee_single" count="4"/>
<vector id="v4u" type="uint32" count="4"/>
<vector id="v4i" type="int32" count="4"/>
<vector id="v8u" type="uint16" count="8"/>
<vector id="v8i" type="int16" count="8"/>
<vector id="v16u" type="uint8" count="16"/>
<vector id="v16i" type="int8" count="16"/>
<vector id="v1u" type="uint128" count="1"/>
<vector id="v1i" type="int128" count="1"/>
<union id="vnd"><field name="f" type="v2d"/><field name="u" type="v2u"/><field name="s" type="v2i"/></union>
<union id="vns"><field name="f" type="v4f"/><field name="u" type="v4u"/><field name="s" type="v4i"/></union>
<union id="vnh"><field name="u" type="v8u"/><field name="s" type="v8i"/></union>
<union id="vnb"><field name="u" type="v16u"/><field name="s" type="v16i"/></union>
<union id="vnq"><field name="u" type="v1u"/><field name="s" type="v1i"/></union>
<union id="vreg"><field name="d" type="vnd"/><field name="s" type="vns"/><field name="h" type="vnh"/><field name="b" type="vnb"/><field name="q" type="vnq"/></union>
)";

// A null Group leaves the attribute out. The name goes in unescaped, so it must hold no XML
// special characters.
std::string reg_line(const RegisterDef &R, size_t Number, const char *Type, const char *Group)
{
	std::string Line = "<reg name=\"" + std::string(R.name) + "\" bitsize=\"" + std::to_string(R.bits) +
			   "\" regnum=\"" + std::to_string(Number) + "\" type=\"" + Type + "\"";
	if (Group != nullptr) {
		Line += std::string(" group=\"") + Group + "\"";
	}
	return Line + "/>\n";
}

std::string make_xml()
{
	// Each feature is gathered in its own string, while the number stays the table index N,
	// whatever feature the register lands in.
	std::string Core, Fpu, System;
	for (size_t N = 0; N < kTable.size(); ++N) {
		const RegisterDef &R = kTable[N];
		// There is no default case: a new RegClass without a case here would be in the table but
		// absent from the description.
		switch (R.cls) {
		case RegClass::General: Core += reg_line(R, N, "int", nullptr); break;
		case RegClass::Sp: Core += reg_line(R, N, "data_ptr", nullptr); break;
		case RegClass::Pc: Core += reg_line(R, N, "code_ptr", nullptr); break;
		case RegClass::Cpsr: Core += reg_line(R, N, "int", nullptr); break;
		case RegClass::Vector: Fpu += reg_line(R, N, "vreg", "vector"); break;
		case RegClass::Fpsr:
		case RegClass::Fpcr: Fpu += reg_line(R, N, "int", "float"); break;
		case RegClass::System: System += reg_line(R, N, "uint64", "system"); break;
		}
	}
	// The vector types come before the registers of their feature, because the "vreg" type has to
	// be defined before a register names it.
	return "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
	       "<architecture>aarch64</architecture>\n"
	       "<feature name=\"org.gnu.gdb.aarch64.core\">\n" +
	       Core + "</feature>\n<feature name=\"org.gnu.gdb.aarch64.fpu\">\n" + kVectorTypes + Fpu +
	       "</feature>\n<feature name=\"org.qmb512.el3\">\n" + System + "</feature>\n</target>\n";
}

} // namespace

std::span<const RegisterDef> registers() { return kTable; }

const std::string &target_xml()
{
	// Built on the first call and kept until the program exits, so the reference stays valid
	// between calls and a description read in pieces comes from one unchanging string.
	static const std::string Xml = make_xml();
	return Xml;
}

} // namespace vb::gdb
