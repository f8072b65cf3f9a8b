/*
 * Models an octal-SPI flash controller: register writes and accesses through a memory window are
 * turned into flash commands, and the board's scheduler sets when they finish. The command
 * register, the indirect transfers and the linear window all meet in run(), which executes the
 * command on the flash, samples the reply through capture() and logs it. Writes pass through a job
 * queue that write_step() sends one program at a time, waiting for the flash in between. The
 * running flags, pending events and queue position are shared state from which idle() works out
 * the idle bit. Software must set the enable bit before starting a transfer.
 */
#include "ospi_controller.h"

#include <algorithm>
#include <cstdio>

#include "core/board.h"
#include "iou_slcr.h"
#include "pmc_gpio.h"
#include "core/text.h"

namespace vb {

namespace {

// The select lines are active low and compared as a whole, so a pattern with a second line low,
// such as 0xC, reaches no flash either.
constexpr u32 kCs0 = 0xE;
constexpr u8 kWriteEnable = 0x06;
constexpr u64 kPhyReset = 1ULL << 30;
constexpr u64 kPhyResync = 1ULL << 31;
constexpr u8 kCorrupt = 0xA5; // what a read sampled at a failing tap gets mixed with

// Width must stay below 64, since a shift by the full width is undefined; the result is cut to 32
// bits. For example, field(0x00800000, 20, 4) gives 8.
u32 field(u64 Value, unsigned Shift, unsigned Width)
{
	return static_cast<u32>((Value >> Shift) & ((1ULL << Width) - 1));
}

} // namespace

// The table ties each register offset to its reset value, its access kind and, where plain storage
// is not enough, a read or write handler. The callback left in Gpio captures this object, so the
// controller must stay at its address for as long as the pin can change.
OspiController::OspiController(Board &Owner, const Place &At, IouSlcr &Slcr, PmcGpio &Gpio)
	: RegisterDevice(Owner, At,
			 {
				 {CONFIG, "CONFIG_REG", 0x3C00, Access::RW, &OspiController::read_config,
				  &OspiController::wrote_config},
				 {DEV_INSTR_RD_CONFIG, "DEV_INSTR_RD_CONFIG_REG", 0x3, Access::RW},
				 {DEV_INSTR_WR_CONFIG, "DEV_INSTR_WR_CONFIG_REG", 0x2, Access::RW},
				 {DEV_DELAY, "DEV_DELAY_REG", 0, Access::RW},
				 {RD_DATA_CAPTURE, "RD_DATA_CAPTURE_REG", 0x1, Access::RW},
				 {DEV_SIZE_CONFIG, "DEV_SIZE_CONFIG_REG", 0x2, Access::RW},
				 {SRAM_PARTITION_CFG, "SRAM_PARTITION_CFG_REG", 0x80, Access::RW},
				 {IND_AHB_ADDR_TRIGGER, "IND_AHB_ADDR_TRIGGER_REG", 0, Access::RW},
				 {DMA_PERIPH_CONFIG, "DMA_PERIPH_CONFIG_REG", 0, Access::RW},
				 {REMAP_ADDR, "REMAP_ADDR_REG", 0, Access::RW},
				 {WRITE_COMPLETION_CTRL, "WRITE_COMPLETION_CTRL_REG", 0x00010005, Access::RW},
				 {IRQ_STATUS, "IRQ_STATUS_REG", 0, Access::W1C},
				 {IRQ_MASK, "IRQ_MASK_REG", 0, Access::RW},
				 {ECO, "ECO_REG", 0, Access::RW},
				 {INDIRECT_READ_XFER_CTRL, "INDIRECT_READ_XFER_CTRL_REG", 0, Access::RW, nullptr,
				  &OspiController::wrote_ind_read},
				 {INDIRECT_READ_XFER_WATERMARK, "INDIRECT_READ_XFER_WATERMARK_REG", 0, Access::RW},
				 {INDIRECT_READ_XFER_START, "INDIRECT_READ_XFER_START_REG", 0, Access::RW},
				 {INDIRECT_READ_XFER_NUM_BYTES, "INDIRECT_READ_XFER_NUM_BYTES_REG", 0, Access::RW},
				 {INDIRECT_WRITE_XFER_CTRL, "INDIRECT_WRITE_XFER_CTRL_REG", 0, Access::RW, nullptr,
				  &OspiController::wrote_ind_write},
				 {INDIRECT_WRITE_XFER_WATERMARK, "INDIRECT_WRITE_XFER_WATERMARK_REG", 0, Access::RW},
				 {INDIRECT_WRITE_XFER_START, "INDIRECT_WRITE_XFER_START_REG", 0, Access::RW},
				 {INDIRECT_WRITE_XFER_NUM_BYTES, "INDIRECT_WRITE_XFER_NUM_BYTES_REG", 0, Access::RW},
				 {INDIRECT_TRIGGER_ADDR_RANGE, "INDIRECT_TRIGGER_ADDR_RANGE_REG", 0, Access::RW},
				 {FLASH_CMD_CTRL, "FLASH_CMD_CTRL_REG", 0, Access::RW, &OspiController::read_cmd_ctrl,
				  &OspiController::wrote_cmd_ctrl},
				 {FLASH_CMD_ADDR, "FLASH_CMD_ADDR_REG", 0, Access::RW},
				 {FLASH_RD_DATA_LOWER, "FLASH_RD_DATA_LOWER_REG", 0, Access::RO},
				 {FLASH_RD_DATA_UPPER, "FLASH_RD_DATA_UPPER_REG", 0, Access::RO},
				 {FLASH_WR_DATA_LOWER, "FLASH_WR_DATA_LOWER_REG", 0, Access::RW},
				 {FLASH_WR_DATA_UPPER, "FLASH_WR_DATA_UPPER_REG", 0, Access::RW},
				 {PHY_CONFIGURATION, "PHY_CONFIGURATION_REG", 0, Access::RW, nullptr, &OspiController::wrote_phy},
				 {PHY_MASTER_CONTROL, "PHY_MASTER_CONTROL_REG", 0, Access::RW},
				 {DLL_OBSERVABLE_LOWER, "DLL_OBSERVABLE_LOWER_REG", 0, Access::RO,
				  &OspiController::read_dll_lower},
				 {DLL_OBSERVABLE_UPPER, "DLL_OBSERVABLE_UPPER_REG", 0, Access::RO,
				  &OspiController::read_dll_upper},
				 {OPCODE_EXT_LOWER, "OPCODE_EXT_LOWER_REG", 0, Access::RW},
				 {OSPIDMA_SRC_RD_ADDR, "OSPIDMA_SRC_RD_ADDR", 0, Access::RW},
				 {OSPIDMA_DST_ADDR, "OSPIDMA_DST_ADDR", 0, Access::RW},
				 {OSPIDMA_DST_SIZE, "OSPIDMA_DST_SIZE", 0, Access::RW},
				 {OSPIDMA_DST_CTRL, "OSPIDMA_DST_CTRL", 0, Access::RW},
				 {OSPIDMA_DST_I_STS, "OSPIDMA_DST_I_STS", 0, Access::W1C},
				 {OSPIDMA_DST_I_EN, "OSPIDMA_DST_I_EN", 0, Access::RW},
				 {OSPIDMA_DST_ADDR_MSB, "OSPIDMA_DST_ADDR_MSB", 0, Access::RW},
			 }),
	  slcr_(Slcr), flash_(Owner)
{
	// MIO pin 12 carries the flash's reset line: low holds the flash in reset.
	Gpio.on_mio12 = [this](PinLevel Level, u64 At) { flash_.set_reset(Level == PinLevel::Low, At); };
}

// Nothing stores the idle state; it is worked out afresh from every source of activity. An
// indirect write counts as active from its start bit on, even before the first data byte arrives.
bool OspiController::idle() const
{
	// Writes keep it busy until the flash reports ready after the last program.
	return !never_idle_ && !held_busy(board_.now()) && !cmd_running_ && !ind_read_running_ && !ind_write_active_ &&
	       !write_event_.valid() && next_job_ == write_jobs_.size();
}

void OspiController::hold_busy_until(u64 At) { add_busy_window(0, At); }

// Windows are kept as half-open pairs and may overlap. With the clock at 200, a window from 0
// until 500 places its events at 200 and 500; a poll at 499 still sees busy, one at 500 does not.
void OspiController::add_busy_window(u64 From, u64 Until)
{
	busy_windows_.emplace_back(From, Until);
	// The idle bit changes at both ends: polls of it must not be jumped across them.
	board_.scheduler().at(std::max(From, board_.now()), [](u64) {});
	board_.scheduler().at(Until, [](u64) {});
}

bool OspiController::held_busy(u64 At) const
{
	return std::any_of(busy_windows_.begin(), busy_windows_.end(),
			   [At](const auto &W) { return W.first <= At && At < W.second; });
}

void OspiController::add_fault(const OspiControllerFault &F)
{
	// A busy fault with no opcode depends on time alone, so it becomes a window at once. With an
	// opcode it has to wait for a matching command in run(), and is armed for one strike whatever
	// its count field says.
	if (F.kind == OspiControllerFault::Kind::Busy && !F.strike.opcode) {
		add_busy_window(F.strike.at, F.strike.at + F.ticks);
		return;
	}
	faults_.push_back(ActiveFault{F, StrikeCount(F.strike, F.kind == OspiControllerFault::Kind::Busy ? 1 : F.count)});
}

bool OspiController::dma_fault_acts(u8 Opcode, u64 At)
{
	bool Acts = false;
	for (ActiveFault &F : faults_) {
		if (F.fault.kind == OspiControllerFault::Kind::DmaNeverCompletes) {
			// acts() stands on the left of the || so that it runs for every matching fault. The
			// other way round, the first fault to act would keep the later ones from counting this
			// read.
			Acts = F.count.acts(Opcode, At, true) || Acts;
		}
	}
	return Acts;
}

void OspiController::set_command_hangs(bool On)
{
	command_hangs_ = On;
	// Running with no completion event is what marks a hung command. One started before the fault
	// was switched on still has its event and finishes normally; a dropped one never reaches the
	// flash.
	if (!On && cmd_running_ && !cmd_event_.valid()) {
		cmd_running_ = false; // the hung command is dropped
	}
}

void OspiController::set_rx_window(unsigned ExtraDummy, u32 First, u32 Last)
{
	windows_[ExtraDummy & 1U] = TapWindow{First, Last};
}

u64 OspiController::read_config(u64 Stored) { return Stored | (idle() ? kIdle : 0); }

// The idle bit is stripped before storing because read_config() ORs the live state in. Otherwise
// software that reads the register, changes a field and writes it back would leave the bit stuck
// at 1.
void OspiController::wrote_config(u64 Written) { reg(CONFIG) = Written & ~kIdle; }

u64 OspiController::cycle_ticks(u64 Cycles) const
{
	// The 4-bit prescaler field gives even dividers from 2 (field 0) to 32 (field 15). The reset
	// value 0x3C00 leaves the field at 0, so 16 flash cycles take 32 input clocks.
	const u64 Divider = 2 * (field(reg(CONFIG), 19, 4) + 1);
	const u64 Scaled = Cycles * Divider * kTicksPerSecond;
	// Rounds up, so a command is not finished before its last clock cycle. Multiplying before
	// dividing keeps the precision, but the whole product has to fit in 64 bits.
	return Scaled / kInputClockHz + (Scaled % kInputClockHz != 0 ? 1 : 0);
}

u64 OspiController::command_ticks(const FlashCommand &Cmd) const
{
	// Each phase costs its bits divided by its line count. A 256-byte read on eight lines with 4
	// address bytes and 16 dummy cycles takes 1 + 4 + 16 + 256 = 277 cycles.
	const u64 Cycles = 8 / Cmd.opcode_lines + Cmd.addr_bytes * 8 / Cmd.addr_lines + Cmd.dummy +
			   (Cmd.data.size() + Cmd.read_bytes) * 8 / Cmd.data_lines;
	return cycle_ticks(Cycles) + kCommandOverheadTicks;
}

FlashCommand OspiController::read_command(u32 Addr, size_t Bytes) const
{
	const u64 Instr = reg(DEV_INSTR_RD_CONFIG);
	FlashCommand C;
	C.opcode = static_cast<u8>(field(Instr, 0, 8));
	C.opcode_lines = lines(field(Instr, 8, 2));
	// The field holds the address length less one: the reset value 2 means 3-byte addresses, and 3
	// selects 4-byte ones.
	C.addr_bytes = field(reg(DEV_SIZE_CONFIG), 0, 4) + 1;
	C.addr_lines = lines(field(Instr, 12, 2));
	C.addr = Addr;
	C.dummy = field(Instr, 24, 5);
	C.data_lines = lines(field(Instr, 16, 2));
	C.read_bytes = Bytes;
	return C;
}

FlashCommand OspiController::program_command(u32 Addr, std::vector<u8> Data) const
{
	const u64 Instr = reg(DEV_INSTR_WR_CONFIG);
	FlashCommand C;
	C.opcode = static_cast<u8>(field(Instr, 0, 8));
	// The opcode width comes from the read instruction register even for programs; the write
	// instruction register supplies just the address and data widths. Changing the read set-up
	// therefore changes how programs are sent too.
	C.opcode_lines = lines(field(reg(DEV_INSTR_RD_CONFIG), 8, 2));
	C.addr_bytes = field(reg(DEV_SIZE_CONFIG), 0, 4) + 1;
	C.addr_lines = lines(field(Instr, 12, 2));
	C.addr = Addr;
	C.data_lines = lines(field(Instr, 16, 2));
	C.data = std::move(Data);
	return C;
}

void OspiController::log(const FlashCommand &Cmd, Path P, u64 At)
{
	if (!recording_ && !on_command) {
		return;
	}
	const Command Record{At,
			     P,
			     Cmd.opcode,
			     Cmd.addr,
			     Cmd.addr_bytes,
			     Cmd.dummy,
			     static_cast<u32>(Cmd.data.size() + Cmd.read_bytes),
			     P == Path::Command ? cmd_cs_ : cs_lines(),
			     phy_mode(),
			     rx_tap_};
	if (recording_) {
		commands_.push_back(Record);
	}
	// The listener runs after the flash has executed the command and the reply has been sampled,
	// so it sees the resulting flash state and cannot alter the data of this read.
	if (on_command) {
		on_command(Record);
	}
}

std::vector<u8> OspiController::capture(const FlashResponse &R, const FlashCommand &Cmd) const
{
	std::vector<u8> Out(Cmd.read_bytes, 0xFF);
	if (!R.driven) {
		return Out;
	}
	const long Extra = static_cast<long>(Cmd.dummy) - static_cast<long>(R.dummy);
	if (phy_mode()) {
		// The range check on Extra has to come first because Extra indexes windows_, which has two
		// entries. With the default windows, tap 10 passes at the flash's own dummy count, while
		// one extra cycle fails at every tap because that window is empty.
		const bool Passes = Extra >= 0 && Extra <= 1 && windows_[Extra].first <= rx_tap_ && rx_tap_ <= windows_[Extra].last;
		// Both this loop and the unshifted copy below index the reply directly, so a driven
		// response must hold at least read_bytes bytes.
		for (size_t i = 0; i < Out.size(); ++i) {
			Out[i] = Passes ? R.data[i] : static_cast<u8>(R.data[i] ^ kCorrupt);
		}
		return Out;
	}
	if (Extra == 0) {
		std::copy_n(R.data.begin(), Out.size(), Out.begin());
		return Out;
	}
	// Sampling Extra cycles late loses that many cycles of data; early, it sees the idle-high
	// lines first. Bits go most significant first.
	const long Shift = Extra * static_cast<long>(Cmd.data_lines);
	const long Driven = static_cast<long>(R.data.size() * 8);
	// Rebuilds each byte from shifted bit positions; bits outside the driven data read as 1. One
	// cycle late on one line, a two-byte reply 0x12 0x34 is sampled as 0x24 0x69, the final 1
	// being the floating line. One cycle early on eight lines puts a 0xFF byte in front.
	for (size_t i = 0; i < Out.size(); ++i) {
		u8 Byte = 0;
		for (long b = 0; b < 8; ++b) {
			const long Src = static_cast<long>(i) * 8 + b + Shift;
			const bool One = Src < 0 || Src >= Driven || ((R.data[static_cast<size_t>(Src / 8)] >> (7 - Src % 8)) & 1) != 0;
			Byte = static_cast<u8>((Byte << 1) | (One ? 1 : 0));
		}
		Out[i] = Byte;
	}
	return Out;
}

std::vector<u8> OspiController::run(const FlashCommand &Cmd, Path P, u64 At)
{
	const u32 Cs = P == Path::Command ? cmd_cs_ : cs_lines();
	// With another chip select the default response is undriven, which capture() turns into 0xFF
	// bytes. The command is still logged and can still trigger a busy fault below.
	const FlashResponse R = Cs == kCs0 ? flash_.execute(Cmd, At) : FlashResponse{};
	std::vector<u8> Sampled = capture(R, Cmd);
	log(Cmd, P, At);
	for (ActiveFault &F : faults_) {
		if (F.fault.kind == OspiControllerFault::Kind::Busy && F.count.acts(Cmd.opcode, At, false)) {
			add_busy_window(At, At + F.fault.ticks);
		}
	}
	return Sampled;
}

u64 OspiController::read_cmd_ctrl(u64 Stored) { return Stored | (cmd_running_ ? 0x2 : 0); }

void OspiController::wrote_cmd_ctrl(u64 Written)
{
	// Bits 0 and 1 are not stored: the start bit reads back as 0, and read_cmd_ctrl() supplies bit
	// 1 from the running flag.
	reg(FLASH_CMD_CTRL) = Written & ~0x3ULL;
	if ((Written & 1) == 0 || !enabled()) {
		return;
	}
	if (cmd_running_) {
		board_.stop(StopKind::Finding, "OSPI command started while the previous one still runs", base() + FLASH_CMD_CTRL);
	}
	const u32 RdInstr = static_cast<u32>(reg(DEV_INSTR_RD_CONFIG));
	FlashCommand C;
	// All command fields come from the written word. For example, 0x9FF00001 starts opcode 0x9F
	// with no address and reads 8 bytes: bit 23 enables the read and bits 20 to 22 hold the count
	// less one.
	C.opcode = static_cast<u8>(field(Written, 24, 8));
	C.opcode_lines = lines(field(RdInstr, 8, 2)); // short commands use one width for every phase
	C.addr_lines = C.opcode_lines;
	C.data_lines = C.opcode_lines;
	if (field(Written, 19, 1) != 0) {
		C.addr_bytes = field(Written, 16, 2) + 1;
		C.addr = static_cast<u32>(reg(FLASH_CMD_ADDR));
	}
	C.dummy = field(Written, 7, 5);
	if (field(Written, 15, 1) != 0) {
		const u64 Data = reg(FLASH_WR_DATA_LOWER) | (reg(FLASH_WR_DATA_UPPER) << 32);
		const unsigned Count = field(Written, 12, 3) + 1;
		for (unsigned i = 0; i < Count; ++i) {
			C.data.push_back(static_cast<u8>(Data >> (8 * i)));
		}
	}
	if (field(Written, 23, 1) != 0) {
		C.read_bytes = field(Written, 20, 3) + 1;
	}
	cmd_ = C;
	// The chip select is latched here with the command, so a change of the configuration register
	// while it runs does not redirect it. The PHY mode and receive tap, in contrast, are those in
	// force at completion.
	cmd_cs_ = cs_lines();
	cmd_running_ = true;
	if (!command_hangs_) {
		cmd_event_ = board_.scheduler().at(board_.now() + command_ticks(C), [this](u64 At) { finish_command(At); });
	}
}

void OspiController::finish_command(u64 At)
{
	cmd_event_ = {};
	// The flash sees the command now, at the end of its clock time, not when the register was
	// written.
	const std::vector<u8> Data = run(cmd_, Path::Command, At);
	u64 Lower = 0;
	u64 Upper = 0;
	for (size_t i = 0; i < Data.size(); ++i) {
		(i < 4 ? Lower : Upper) |= static_cast<u64>(Data[i]) << (8 * (i % 4));
	}
	// Bytes fill the lower register first, lowest byte first: 20 BB 20 10 44 in hex gives
	// 0x1020BB20 and 0x44. A command that reads nothing leaves the previous data in place.
	if (!Data.empty()) {
		reg(FLASH_RD_DATA_LOWER) = Lower;
		reg(FLASH_RD_DATA_UPPER) = Upper;
	}
	cmd_running_ = false;
}

void OspiController::wrote_ind_read(u64 Written)
{
	u64 Done = (reg(INDIRECT_READ_XFER_CTRL) & ~Written) & kIndirectDone; // writing 1 clears it
	reg(INDIRECT_READ_XFER_CTRL) = Done;
	if ((Written & 1) == 0 || !enabled() || ind_read_running_) {
		return;
	}
	ind_read_running_ = true;
	const u64 Bytes = reg(INDIRECT_READ_XFER_NUM_BYTES);
	// Address 0 is enough here because the duration depends on the length alone. The start address
	// and byte count are read from the registers again at completion, so software must leave them
	// unchanged until then.
	ind_read_event_ = board_.scheduler().at(
		board_.now() + command_ticks(read_command(0, Bytes)) + kDmaOverheadTicks + Bytes / 8,
		[this](u64 At) { finish_indirect_read(At); });
}

void OspiController::finish_indirect_read(u64 At)
{
	ind_read_event_ = {};
	ind_read_running_ = false;
	const u64 Bytes = reg(INDIRECT_READ_XFER_NUM_BYTES);
	const FlashCommand Read = read_command(static_cast<u32>(reg(INDIRECT_READ_XFER_START)), Bytes);
	const std::vector<u8> Data = run(Read, Path::IndirectRead, At);
	// The flash side reports done here, whatever becomes of the DMA. Software that needs the data
	// in memory has to wait for the separate DMA status bit set at the end.
	reg(INDIRECT_READ_XFER_CTRL) |= kIndirectDone;
	reg(IRQ_STATUS) |= kIrqIndirectDone;

	// The DMA engine moves the SRAM's data to memory, behind the core's data cache. Without
	// its interface enabled, or asked for more than was read, it never finishes.
	const u64 Size = reg(OSPIDMA_DST_SIZE);
	// Evaluated before the condition so that the fault's count advances on each indirect read,
	// even when another reason already stops the DMA.
	const bool Faulty = dma_fault_acts(Read.opcode, At);
	if ((reg(CONFIG) & kDmaInterface) == 0 || dma_never_completes_ || Faulty || Size > Data.size()) {
		return;
	}
	// The address is word aligned and takes 17 upper bits: a low part of 0x80001002 with an upper
	// part of 1 gives 0x180001000.
	const u64 Dest = (reg(OSPIDMA_DST_ADDR) & 0xFFFFFFFCULL) | ((reg(OSPIDMA_DST_ADDR_MSB) & 0x1FFFF) << 32);
	if (!board_.master_write(Dest, Data.data(), Size)) {
		board_.stop(StopKind::Finding, "OSPI DMA destination " + hex(Dest) + " (" + std::to_string(Size) +
						       " bytes) is not memory",
			    Dest);
	}
	reg(OSPIDMA_DST_I_STS) |= kDmaDone;
}

void OspiController::wrote_ind_write(u64 Written)
{
	u64 Done = (reg(INDIRECT_WRITE_XFER_CTRL) & ~Written) & kIndirectDone;
	reg(INDIRECT_WRITE_XFER_CTRL) = Done;
	if ((Written & 1) == 0 || !enabled() || ind_write_active_) {
		return;
	}
	// This only arms the transfer. Programming starts once window_write() has received every byte,
	// tracked per byte in ind_write_have_.
	ind_write_active_ = true;
	ind_write_addr_ = static_cast<u32>(reg(INDIRECT_WRITE_XFER_START));
	const size_t Bytes = static_cast<size_t>(reg(INDIRECT_WRITE_XFER_NUM_BYTES));
	ind_write_data_.assign(Bytes, 0xFF);
	ind_write_have_.assign(Bytes, false);
	ind_write_received_ = 0;
	// With no bytes expected, no window write will come to complete the transfer, so write_step()
	// is called directly; with an empty queue and a ready flash it reports done at once.
	if (Bytes == 0) {
		write_step(board_.now());
	}
}

void OspiController::queue_program(u32 Addr, const std::vector<u8> &Data, bool WriteEnable, Path P)
{
	// The controller splits a write at the flash's page boundaries.
	size_t Done = 0;
	while (Done < Data.size()) {
		const u32 At = Addr + static_cast<u32>(Done);
		// The first chunk runs to the next page boundary. 288 bytes at 0x1F0 become programs of
		// 16, 256 and 16 bytes, each within one 256-byte page.
		const size_t Chunk = std::min<size_t>(Data.size() - Done, OspiFlash::kPageBytes - At % OspiFlash::kPageBytes);
		write_jobs_.push_back({program_command(At, std::vector<u8>(Data.begin() + static_cast<long>(Done),
									  Data.begin() + static_cast<long>(Done + Chunk))),
				       WriteEnable, P});
		Done += Chunk;
	}
	// A pending event will reach the new jobs by itself; starting a second step beside it would
	// send programs before the earlier one's clock time is over.
	if (!write_event_.valid()) {
		write_step(board_.now());
	}
}

// Each call does one of three things: wait for a busy flash, close an empty queue, or send the
// next job and schedule itself again.
void OspiController::write_step(u64 At)
{
	write_event_ = {};
	// The controller polls the flash's status until it is ready; one that never gets ready
	// holds the write for good.
	if (flash_.busy()) {
		const u64 Ready = flash_.ready_at(At);
		if (Ready != kNever) {
			write_event_ = board_.scheduler().at(Ready, [this](u64 When) { write_step(When); });
		}
		return;
	}
	if (next_job_ == write_jobs_.size()) {
		write_jobs_.clear();
		next_job_ = 0;
		// Reached only when the flash is ready after the last program, so done covers the program
		// time too. The byte count check keeps a drained queue of direct writes from completing an
		// indirect write that is still collecting data.
		if (ind_write_active_ && ind_write_received_ == ind_write_data_.size()) {
			ind_write_active_ = false;
			reg(INDIRECT_WRITE_XFER_CTRL) |= kIndirectDone;
			reg(IRQ_STATUS) |= kIrqIndirectDone;
		}
		return;
	}
	// Taken as a copy because run() calls on_command, and a write queued from there could
	// reallocate write_jobs_ and leave a reference dangling.
	const WriteJob Job = write_jobs_[next_job_++];
	u64 Ticks = command_ticks(Job.cmd);
	// The flash clears nothing on its own account here: the write enable goes out at the same
	// instant as the program, ahead of it, and the next step waits for the clock time of both.
	if (Job.write_enable) {
		FlashCommand Wren;
		Wren.opcode = kWriteEnable;
		Wren.opcode_lines = Job.cmd.opcode_lines;
		run(Wren, Job.path, At);
		Ticks += command_ticks(Wren);
	}
	run(Job.cmd, Job.path, At);
	write_event_ = board_.scheduler().at(At + Ticks, [this](u64 When) { write_step(When); });
}

u64 OspiController::window_read(u64 Addr, u64 Offset, unsigned Width)
{
	if (!slcr_.mux_linear()) {
		board_.stop(StopKind::Finding,
			    "read of the OSPI window at " + hex(Addr) + " while the multiplexer selects the DMA path", Addr);
	}
	if ((reg(CONFIG) & kDirectAccess) == 0 || !enabled()) {
		board_.stop(StopKind::Finding, "read of the OSPI linear window at " + hex(Addr) + " with direct access off",
			    Addr);
	}
	// The window offset serves as the flash address. The read runs at the current time and
	// schedules nothing, so this function adds no delay; capture() returns exactly Width bytes for
	// the loop below.
	const std::vector<u8> Data = run(read_command(static_cast<u32>(Offset), Width), Path::DirectRead, board_.now());
	u64 Value = 0;
	for (unsigned i = 0; i < Width; ++i) {
		Value |= static_cast<u64>(Data[i]) << (8 * i);
	}
	return Value;
}

void OspiController::window_write(u64 Addr, u64 Offset, unsigned Width, u64 Value)
{
	if (!slcr_.mux_linear()) {
		board_.stop(StopKind::Finding,
			    "write of the OSPI window at " + hex(Addr) + " while the multiplexer selects the DMA path", Addr);
	}
	// Tested before the direct-access check, so an indirect write can be fed with direct access
	// off. Once all its bytes are in, further writes fall through to the linear path.
	if (ind_write_active_ && ind_write_received_ < ind_write_data_.size()) {
		// The trigger range takes the data of an indirect write, each byte at its offset into
		// the transfer.
		if (Offset + Width > ind_write_data_.size()) {
			board_.stop(StopKind::Finding, "write of the OSPI trigger window at " + hex(Addr) +
							       " beyond the indirect write's byte count", Addr);
		}
		for (unsigned i = 0; i < Width; ++i) {
			ind_write_data_[Offset + i] = static_cast<u8>(Value >> (8 * i));
			// Bytes may arrive in any order, and a repeated byte replaces the value without
			// counting twice. For 8 bytes, a 4-byte write at offset 4 and then one at offset 0
			// complete the transfer.
			if (!ind_write_have_[Offset + i]) {
				ind_write_have_[Offset + i] = true;
				++ind_write_received_;
			}
		}
		if (ind_write_received_ == ind_write_data_.size()) {
			// Bit 8 of the write instruction register turns off the automatic write enable. It is
			// clear at reset, so each program is then preceded by one.
			queue_program(ind_write_addr_, ind_write_data_, field(reg(DEV_INSTR_WR_CONFIG), 8, 1) == 0, Path::IndirectWrite);
		}
		return;
	}
	if ((reg(CONFIG) & kDirectAccess) == 0 || !enabled()) {
		board_.stop(StopKind::Finding, "write of the OSPI linear window at " + hex(Addr) + " with direct access off",
			    Addr);
	}
	std::vector<u8> Data(Width);
	for (unsigned i = 0; i < Width; ++i) {
		Data[i] = static_cast<u8>(Value >> (8 * i));
	}
	queue_program(static_cast<u32>(Offset), Data, field(reg(DEV_INSTR_WR_CONFIG), 8, 1) == 0, Path::DirectWrite);
}

void OspiController::wrote_phy(u64 Written)
{
	Scheduler &S = board_.scheduler();
	// Done before the reset check, so new taps are taken even by a write that holds the delay line
	// in reset.
	if ((Written & kPhyResync) != 0) {
		rx_tap_ = field(Written, 0, 7); // the taps take effect on a resync
	}
	if ((Written & kPhyReset) == 0) {
		// Held in reset: the delay line loses both locks.
		S.cancel(loopback_event_);
		S.cancel(dll_event_);
		loopback_locked_ = false;
		dll_locked_ = false;
		return;
	}
	// The loopback lock starts on release from reset and is not restarted by later writes while
	// pending or locked. The second lock starts only on a resync, and each resync restarts it.
	// Writing 0xC000000A selects tap 10 and starts both; after kLockTicks the lower observable
	// register reads 0x8001.
	if (!loopback_locked_ && !loopback_event_.valid() && loopback_lock_comes_) {
		loopback_event_ = S.at(board_.now() + kLockTicks, [this](u64) {
			loopback_event_ = {};
			loopback_locked_ = true;
		});
	}
	if ((Written & kPhyResync) != 0) {
		S.cancel(dll_event_);
		dll_locked_ = false;
		if (dll_lock_comes_) {
			dll_event_ = S.at(board_.now() + kLockTicks, [this](u64) {
				dll_event_ = {};
				dll_locked_ = true;
			});
		}
	}
}

u64 OspiController::read_dll_lower(u64) { return (loopback_locked_ ? 0x8000 : 0) | (dll_locked_ ? 0x1 : 0); }

u64 OspiController::read_dll_upper(u64) { return rx_tap_ & 0x7F; }

// Keeps a reference and forwards each access, so the controller must outlive the window.
OspiLinearWindow::OspiLinearWindow(Board &Owner, const Place &At, OspiController &Controller)
	: Device(Owner, At), controller_(Controller)
{
}

} // namespace vb
