/*
 * Models a NOR flash as a state machine driven one command at a time. execute screens a command
 * against reset and registered faults, carry_out checks its framing and applies it, and
 * read_stream builds the bytes a read returns. Programs and erases change the array at once, then
 * hold busy_ until a scheduled event clears it together with the write enable latch, so the latch
 * must be set again before the next one. Stored data sits in a map of 4 KiB blocks where an absent
 * block means erased, and stuck bits are laid over it on reading.
 */
#include "ospi_flash.h"

#include <algorithm>

#include "core/board.h"

namespace vb {

namespace {

constexpr u8 kErased = 0xFF;
constexpr u8 kConfigDefault = 0xFF;   // extended SPI, default dummy cycles, and so on
constexpr size_t kReadSlack = 4;      // bytes driven beyond those sampled (a late sample sees them)
constexpr u8 kStatusWip = 0x01;       // status register: write in progress
constexpr u8 kStatusWel = 0x02;       // status register: write enable latch
constexpr u8 kFlagReady = 0x80;       // flag status register: ready
constexpr u8 kFlagFourByte = 0x01;    // flag status register: 4-byte addresses

// The eleven supported parts and their capacities.
struct Part {
	u32 jedec;
	u64 bytes;
};
constexpr Part kParts[] = {
	{0x20BB18, 16ULL << 20},  {0x20BA18, 16ULL << 20},  {0x20BB19, 32ULL << 20},  {0x20BA19, 32ULL << 20},
	{0x20BB20, 64ULL << 20},  {0x20BA20, 64ULL << 20},  {0x20BB21, 128ULL << 20}, {0x20BA21, 128ULL << 20},
	{0x20BB22, 256ULL << 20}, {0x20BA22, 256ULL << 20}, {0x2C5B1C, 256ULL << 20},
};

} // namespace

const OspiFlash::OpInfo *OspiFlash::find(u8 Opcode)
{
	// Columns are opcode, operation, address kind, dummy cycles, address lines and data lines.
	// Mode takes 3 or 4 address bytes according to the current address mode, Four takes 4 in
	// either mode. The table is static because callers keep the returned pointer.
	static constexpr OpInfo kOps[] = {
		{0x06, Op::WriteEnable, AddrKind::None, 0, 1, 1},
		{0x04, Op::WriteDisable, AddrKind::None, 0, 1, 1},
		{0x05, Op::ReadStatus, AddrKind::None, 0, 1, 1},
		{0x70, Op::ReadFlagStatus, AddrKind::None, 0, 1, 1},
		{0x9F, Op::ReadId, AddrKind::None, 0, 1, 1},
		{0x81, Op::WriteConfig, AddrKind::Mode, 0, 1, 1},
		{0x85, Op::ReadConfig, AddrKind::Mode, 8, 1, 1},
		{0xB7, Op::Enter4B, AddrKind::None, 0, 1, 1},
		{0xE9, Op::Exit4B, AddrKind::None, 0, 1, 1},
		{0x20, Op::Erase4K, AddrKind::Mode, 0, 1, 1},
		{0x21, Op::Erase4K, AddrKind::Four, 0, 1, 1},
		{0x02, Op::Program, AddrKind::Mode, 0, 1, 1},
		{0x12, Op::Program, AddrKind::Four, 0, 1, 1},
		{0x03, Op::Read, AddrKind::Mode, 0, 1, 1},
		{0x13, Op::Read, AddrKind::Four, 0, 1, 1},
		{0x0B, Op::Read, AddrKind::Mode, 8, 1, 1},
		{0x0C, Op::Read, AddrKind::Four, 8, 1, 1},
		{0xCB, Op::Read, AddrKind::Mode, 16, 8, 8},
		{0xCC, Op::Read, AddrKind::Four, 16, 8, 8},
	};
	for (const OpInfo &Info : kOps) {
		if (Info.opcode == Opcode) {
			return &Info;
		}
	}
	return nullptr;
}

OspiFlash::OspiFlash(Board &Owner) : board_(Owner) { config_.fill(kConfigDefault); }

bool OspiFlash::takes_time(u8 Opcode)
{
	const OpInfo *Info = find(Opcode);
	return Info != nullptr && (Info->op == Op::Program || Info->op == Op::Erase4K);
}

bool OspiFlash::busy_at(u64 At) const
{
	return busy_ || std::any_of(busy_windows_.begin(), busy_windows_.end(),
				    [At](const auto &W) { return W.first <= At && At < W.second; });
}

// never_ready_ affects only what is reported here and in ready_at. carry_out tests busy_at
// instead, so a flash stuck at not ready still takes commands.
bool OspiFlash::busy() const { return never_ready_ || busy_at(board_.now()); }

u64 OspiFlash::ready_at(u64 Now) const
{
	if (never_ready_) {
		return kNever;
	}
	// The end of whatever keeps it busy, through windows that follow one another.
	u64 Ready = Now;
	// Repeats until nothing moves, since the windows are in no particular order. With Now 100, an
	// operation until 200 and a window [150, 300), Ready goes to 200 and then 300. A window
	// starting later than Ready, after a gap, does not count. Each move raises Ready, so the loop
	// ends.
	for (bool Moved = true; Moved;) {
		Moved = false;
		if (busy_ && Ready < busy_until_) {
			Ready = busy_until_;
			Moved = true;
		}
		for (const auto &[From, Until] : busy_windows_) {
			if (From <= Ready && Ready < Until) {
				Ready = Until;
				Moved = true;
			}
		}
	}
	return Ready;
}

void OspiFlash::add_fault(const FlashFault &F)
{
	const bool ChangesState = F.kind == FlashFault::Kind::Busy || F.kind == FlashFault::Kind::WriteEnableLost;
	// Without an opcode to wait for, a state change can be scheduled by time alone. The lambda
	// holds its own copy of F, as the caller's may be gone by then. Faults that wait for a command
	// go to faults_, where execute checks them.
	if (ChangesState && !F.strike.opcode) {
		board_.scheduler().at(F.strike.at, [this, F](u64 At) { begin(F, At); });
		return;
	}
	faults_.push_back(ActiveFault{F, StrikeCount(F.strike, ChangesState ? 1 : F.count)});
}

void OspiFlash::begin(const FlashFault &F, u64 At)
{
	if (F.kind == FlashFault::Kind::Busy) {
		busy_windows_.emplace_back(At, At + F.ticks);
	} else {
		wel_never_sets_ = true;
		wel_ = false;
	}
}

void OspiFlash::set_part(u32 JedecId)
{
	// Starts from the default so that the bytes after the first three are restored even after
	// set_id. For example 0x20BA18 gives 0x20, 0xBA, 0x18 and a capacity of 16 MiB.
	id_ = kDefaultId;
	id_[0] = static_cast<u8>(JedecId >> 16);
	id_[1] = static_cast<u8>(JedecId >> 8);
	id_[2] = static_cast<u8>(JedecId);
	for (const Part &P : kParts) {
		if (P.jedec == JedecId) {
			capacity_ = P.bytes;
		}
	}
}

u8 OspiFlash::cell(u64 Addr) const
{
	Addr %= capacity_;
	const auto Block = blocks_.find(Addr / kSubsectorBytes);
	u8 Value = Block == blocks_.end() ? kErased : Block->second[Addr % kSubsectorBytes];
	const auto Stuck = stuck_.find(Addr);
	if (Stuck != stuck_.end()) {
		// The mask picks the stuck bits and the second byte supplies their values. Bit 3 stuck at
		// 0 has mask 0x08 and value 0x00, so a stored 0xFF reads as 0xF7.
		Value = static_cast<u8>((Value & ~Stuck->second.first) | Stuck->second.second);
	}
	return Value;
}

void OspiFlash::load(u64 Addr, const std::vector<u8> &Bytes)
{
	for (size_t i = 0; i < Bytes.size(); ++i) {
		const u64 At = (Addr + i) % capacity_;
		auto [Block, Fresh] = blocks_.try_emplace(At / kSubsectorBytes);
		// A new block starts as zeros, so it is filled first; otherwise the bytes not loaded would
		// read as 0x00 instead of erased.
		if (Fresh) {
			Block->second.fill(kErased);
		}
		Block->second[At % kSubsectorBytes] = Bytes[i];
	}
}

std::vector<u8> OspiFlash::contents(u64 Addr, size_t Len) const
{
	std::vector<u8> Bytes(Len);
	for (size_t i = 0; i < Len; ++i) {
		Bytes[i] = cell(Addr + i);
	}
	return Bytes;
}

void OspiFlash::stick_bit(u64 Addr, unsigned Bit, bool Value)
{
	// Calls for the same address add up, one mask bit each; for the same bit the last value wins.
	auto &[Mask, Forced] = stuck_[Addr % capacity_];
	const u8 B = static_cast<u8>(1U << (Bit & 7U));
	Mask |= B;
	Forced = static_cast<u8>(Value ? (Forced | B) : (Forced & ~B));
}

void OspiFlash::erase(u64 Addr)
{
	// Dropping the block is the erase. With the silent fault the data stays, but carry_out still
	// starts the busy time, so the status registers look like those of a normal erase.
	if (!erase_silent_) {
		blocks_.erase((Addr % capacity_) / kSubsectorBytes);
	}
}

void OspiFlash::program(u64 Addr, const std::vector<u8> &Data)
{
	if (program_silent_) {
		return;
	}
	// A page program wraps within its 256-byte page and can only clear bits.
	const u64 Page = (Addr % capacity_) & ~(kPageBytes - 1);
	for (size_t i = 0; i < Data.size(); ++i) {
		// Only the offset within the page advances: four bytes at 0x1FE go to 0x1FE, 0x1FF, 0x100
		// and 0x101.
		const u64 At = Page + (Addr + i) % kPageBytes;
		auto [Block, Fresh] = blocks_.try_emplace(At / kSubsectorBytes);
		if (Fresh) {
			Block->second.fill(kErased);
		}
		// The AND keeps cleared bits clear: 0x3C programmed over 0xF0 leaves 0x30. It also needs
		// the fill above, since a block of zeros could never take data.
		Block->second[At % kSubsectorBytes] &= Data[i];
	}
}

void OspiFlash::start_operation(u64 At, u64 Ticks)
{
	busy_ = true;
	busy_until_ = At + Ticks;
	done_ = board_.scheduler().at(busy_until_, [this](u64) {
		done_ = {};
		busy_ = false;
		wel_ = false; // the latch clears when a program or erase completes
	});
}

u8 OspiFlash::status() const
{
	return static_cast<u8>((busy() ? kStatusWip : 0) | (wel_ ? kStatusWel : 0));
}

u8 OspiFlash::flag_status() const
{
	return static_cast<u8>((busy() ? 0 : kFlagReady) | (four_byte_ ? kFlagFourByte : 0));
}

std::vector<u8> OspiFlash::read_stream(const OpInfo &Info, const FlashCommand &Cmd) const
{
	// Status values repeat for the whole length, while identification bytes past the eighth are 0.
	// Array reads wrap at the capacity through cell.
	const size_t Len = Cmd.read_bytes + kReadSlack;
	std::vector<u8> Out(Len);
	for (size_t i = 0; i < Len; ++i) {
		switch (Info.op) {
		case Op::ReadStatus: Out[i] = status(); break;
		case Op::ReadFlagStatus: Out[i] = flag_status(); break;
		case Op::ReadId: Out[i] = i < id_.size() ? id_[i] : 0; break;
		case Op::ReadConfig: {
			const unsigned Reg = static_cast<unsigned>((Cmd.addr + i) % config_.size());
			Out[i] = (Reg == 0 && config_readback_) ? *config_readback_ : config_[Reg];
			break;
		}
		case Op::Read: Out[i] = cell(Cmd.addr + i); break;
		default: Out[i] = kErased; break;
		}
	}
	return Out;
}

FlashResponse OspiFlash::execute(const FlashCommand &Cmd, u64 At)
{
	if (in_reset_) {
		return {};
	}
	// Which faults act on the command, and which begin once it has been carried out.
	bool Ignored = false;
	std::optional<u64> Slow;
	std::vector<const FlashFault *> Begin;
	for (ActiveFault &F : faults_) {
		switch (F.fault.kind) {
		case FlashFault::Kind::Slow:
			if (F.count.acts(Cmd.opcode, At, takes_time(Cmd.opcode))) {
				Slow = F.fault.ticks;
			}
			break;
		// acts is called before the || so that it sees the command even when an earlier fault
		// already ignores it.
		case FlashFault::Kind::Ignored: Ignored = F.count.acts(Cmd.opcode, At, true) || Ignored; break;
		default:
			if (F.count.acts(Cmd.opcode, At, false)) {
				Begin.push_back(&F.fault);
			}
			break;
		}
	}
	// Faults in Begin start only after the command has run. One that loses the write enable on
	// opcode 0x06 therefore clears the latch this very command has just set.
	const FlashResponse R = Ignored ? FlashResponse{} : carry_out(Cmd, At, Slow);
	for (const FlashFault *F : Begin) {
		begin(*F, At);
	}
	return R;
}

FlashResponse OspiFlash::carry_out(const FlashCommand &Cmd, u64 At, std::optional<u64> Slow)
{
	FlashResponse None;
	const OpInfo *Info = find(Cmd.opcode);
	if (Info == nullptr || Cmd.opcode_lines != 1) {
		return None;
	}
	// A command framed otherwise than this flash expects it is not understood.
	const unsigned AddrBytes = Info->addr == AddrKind::None ? 0 : Info->addr == AddrKind::Four ? 4 : four_byte_ ? 4 : 3;
	// Lines are checked only for phases that are present. A read's dummy count is not compared,
	// because the response carries the flash's own count for the controller to line up the data.
	if (Cmd.addr_bytes != AddrBytes || (AddrBytes != 0 && Cmd.addr_lines != Info->addr_lines) ||
	    ((Cmd.read_bytes != 0 || !Cmd.data.empty()) && Cmd.data_lines != Info->data_lines) ||
	    (!Cmd.data.empty() && Cmd.dummy != 0)) {
		return None;
	}
	// In 3-byte mode the upper address byte is dropped, so 0x01000010 reaches 0x000010.
	const u64 Addr = AddrBytes == 3 ? (Cmd.addr & 0xFFFFFF) : Cmd.addr;
	// While a program or erase runs, only the status registers answer.
	if (busy_at(At) && Info->op != Op::ReadStatus && Info->op != Op::ReadFlagStatus) {
		return None;
	}

	switch (Info->op) {
	case Op::WriteEnable:
		if (!wel_never_sets_) {
			wel_ = true;
		}
		return None;
	case Op::WriteDisable: wel_ = false; return None;
	case Op::WriteConfig:
		// Without the latch the write has no effect. Configuration and address mode changes take
		// effect at once with no busy time, so they clear the latch here and not in
		// start_operation.
		if (wel_ && !Cmd.data.empty()) {
			for (size_t i = 0; i < Cmd.data.size(); ++i) {
				config_[(Addr + i) % config_.size()] = Cmd.data[i];
			}
			wel_ = false;
		}
		return None;
	case Op::Enter4B:
	case Op::Exit4B:
		if (wel_) {
			four_byte_ = Info->op == Op::Enter4B;
			wel_ = false;
		}
		return None;
	case Op::Erase4K:
		if (wel_) {
			erase(Addr);
			start_operation(At, Slow.value_or(erase_ticks_));
		}
		return None;
	case Op::Program:
		if (wel_ && !Cmd.data.empty()) {
			program(Addr, Cmd.data);
			start_operation(At, Slow.value_or(program_ticks_));
		}
		return None;
	default: break;
	}
	if (Cmd.read_bytes == 0) {
		return None;
	}
	// read_stream takes its address from the command, so it gets a copy holding the masked one.
	FlashCommand Addressed = Cmd;
	Addressed.addr = static_cast<u32>(Addr);
	return FlashResponse{true, Info->dummy, read_stream(*Info, Addressed)};
}

void OspiFlash::set_reset(bool Asserted, u64)
{
	if (Asserted) {
		in_reset_ = true;
		// The cancelled event would have cleared busy_, so it is cleared by hand. The array keeps
		// what the interrupted program or erase already changed.
		board_.scheduler().cancel(done_);
		busy_ = false;
		return;
	}
	// A release without a preceding assertion changes nothing. The array, identification, stuck
	// bits and faults survive a reset.
	if (in_reset_) {
		in_reset_ = false;
		four_byte_ = false;
		wel_ = false;
		config_.fill(kConfigDefault);
	}
}

} // namespace vb
