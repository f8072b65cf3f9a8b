/*
 * Signal levels are turned into value-change dump text, written straight to the output as it is
 * produced. Constructing the writer puts out the declarations and initial levels, change adds the
 * later ones, and finish marks the end time. Identifier codes and last levels are kept per signal
 * id, which lets change find both by index and drop repeats.
 */
#include "vcd.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/timing.h"

namespace vb {

namespace {

// Identifier codes: printable characters from '!' on, base 94.
std::string code(size_t Index)
{
	std::string Code;
	// The loop body runs at least once, so index 0 gives "!" and not an empty code. The lowest
	// digit comes first: 94 gives '!' and then '"'.
	do {
		Code.push_back(static_cast<char>('!' + Index % 94));
		Index /= 94;
	} while (Index != 0);
	return Code;
}

u64 nanoseconds(u64 Ticks)
{
	// The product needs 128 bits: in 64 it would overflow beyond about 18.4 billion ticks. The
	// division rounds down.
	return static_cast<u64>(static_cast<unsigned __int128>(Ticks) * 1'000'000'000U / kTicksPerSecond);
}

std::string value_text(const Signals::Info &I, u64 Value, const std::string &Code)
{
	if (I.width == 1) {
		return std::string(1, (Value & 1) != 0 ? '1' : '0') + Code;
	}
	std::string Bits;
	for (unsigned b = I.width; b-- > 0;) {
		Bits.push_back(((Value >> b) & 1) != 0 ? '1' : '0');
	}
	// For an all-zero value find returns npos, and the minimum then keeps the last digit. Width 8
	// with value 5 gives "b101", with value 0 "b0".
	const size_t First = std::min(Bits.find('1'), Bits.size() - 1); // leading zeros are implied
	return "b" + Bits.substr(First) + " " + Code;
}

std::vector<std::string> split(const std::string &Name)
{
	std::vector<std::string> Parts;
	size_t From = 0;
	for (size_t Dot; (Dot = Name.find('.', From)) != std::string::npos; From = Dot + 1) {
		Parts.push_back(Name.substr(From, Dot - From));
	}
	Parts.push_back(Name.substr(From));
	return Parts;
}

} // namespace

VcdWriter::VcdWriter(std::FILE *Out, const Signals &S) : out_(Out), signals_(S)
{
	std::fprintf(Out, "$version qmb512-vboard $end\n$comment virtual time; one counter tick is 1/%llu s $end\n"
			  "$timescale 1 ns $end\n",
		     static_cast<unsigned long long>(kTicksPerSecond));
	// Declarations in name order, so that signals of one scope sit together.
	std::vector<Signals::Id> Order(S.all().size());
	for (Signals::Id i = 0; i < Order.size(); ++i) {
		Order[i] = i;
	}
	std::sort(Order.begin(), Order.end(), [&](Signals::Id A, Signals::Id B) { return S.info(A).name < S.info(B).name; });
	// Readers that drop the scopes see only the variables' names: a name that several scopes
	// share (ps_uart.tx, pl_uart.tx) takes its scopes along (ps_uart_tx, pl_uart_tx).
	std::map<std::string, unsigned> Leaves;
	for (const Signals::Info &I : S.all()) {
		++Leaves[split(I.name).back()];
	}
	std::vector<std::string> Open{"board"};
	std::fputs("$scope module board $end\n", Out);
	for (const Signals::Id Id : Order) {
		std::vector<std::string> Parts = split(S.info(Id).name);
		std::string Leaf = Parts.back();
		if (Leaves[Leaf] > 1) {
			Leaf = S.info(Id).name;
			std::replace(Leaf.begin(), Leaf.end(), '.', '_');
		}
		Parts.pop_back();
		Parts.insert(Parts.begin(), "board");
		// Only the scopes that differ from the previous signal's are closed and opened. Going from
		// board.ps_uart to board.pl_uart, Common is 1, so one scope closes and one opens.
		size_t Common = 0;
		while (Common < Open.size() && Common < Parts.size() && Open[Common] == Parts[Common]) {
			++Common;
		}
		for (; Open.size() > Common; Open.pop_back()) {
			std::fputs("$upscope $end\n", Out);
		}
		for (; Open.size() < Parts.size(); Open.push_back(Parts[Open.size()])) {
			std::fprintf(Out, "$scope module %s $end\n", Parts[Open.size()].c_str());
		}
		std::fprintf(Out, "$var wire %u %s %s $end\n", S.info(Id).width, code(Id).c_str(), Leaf.c_str());
	}
	for (; !Open.empty(); Open.pop_back()) {
		std::fputs("$upscope $end\n", Out);
	}
	std::fputs("$enddefinitions $end\n$dumpvars\n", Out);
	// This loop runs in id order, not name order, so that codes_ and level_ can be indexed by id.
	for (Signals::Id Id = 0; Id < S.all().size(); ++Id) {
		codes_.push_back(code(Id));
		std::fprintf(Out, "%s\n", value_text(S.info(Id), S.info(Id).initial, codes_[Id]).c_str());
		level_.push_back(S.info(Id).initial);
	}
	std::fputs("$end\n", Out);
}

void VcdWriter::change(Signals::Id Id, const Signals::Change &C)
{
	if (C.value == level_[Id]) {
		return;
	}
	level_[Id] = C.value;
	const u64 Ns = nanoseconds(C.at);
	// Changes within one nanosecond share a time line. The initial stamp_ matches no real time, so
	// a first change at 0 still gets its "#0".
	if (Ns != stamp_) {
		std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(Ns));
		stamp_ = Ns;
	}
	std::fprintf(out_, "%s\n", value_text(signals_.info(Id), C.value, codes_[Id]).c_str());
}

void VcdWriter::finish(u64 End)
{
	if (nanoseconds(End) != stamp_) {
		std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(nanoseconds(End)));
	}
}

void write_vcd(std::FILE *Out, Signals &S, u64 End)
{
	VcdWriter W(Out, S);
	S.hand_over(End + 1, [&](Signals::Id Id, const Signals::Change &C) { W.change(Id, C); });
	W.finish(End);
}

} // namespace vb
