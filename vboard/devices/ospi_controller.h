// The processing system's octal-SPI flash controller and the flash on its chip select 0.
//
// Registers: the configuration register with its idle bit and chip-select lines, the read
// and write instruction registers, the command register that runs short commands (address,
// dummy cycles, up to 8 data bytes each way through the two data registers), indirect reads
// whose DMA engine writes the destination in memory, indirect writes through the trigger
// window, the linear window of direct access, the IRQ and DMA status registers (acknowledged
// by writing back), the write-completion register and the PHY with its delay line.
//
// Commands take the time their clock cycles take at the programmed prescaler, plus a fixed
// overhead; the controller is not idle meanwhile. The flash answers only while chip select 0
// is driven; otherwise the data lines float high (reads of 0xFF).
//
// Read capture: outside the PHY modes the controller samples after its own dummy count, so a
// count that differs from the flash's shifts the data by whole cycles. In a PHY mode a read is
// correct only when the active receive tap lies in the passing window set for its dummy
// offset (0 or 1 cycle more than the flash's own); otherwise it is corrupted.
#pragma once

#include <functional>
#include <vector>

#include "core/device.h"
#include "ospi_flash.h"

namespace vb {

class IouSlcr;
class PmcGpio;

// A fault of the controller that begins during the run (see strike.h).
struct OspiControllerFault {
	enum class Kind : u8 {
		Busy,              // the controller reports busy (not idle) for `ticks`
		DmaNeverCompletes, // the DMA engine never reports a read's transfer done
	};
	Kind kind = Kind::Busy;
	Strike strike;
	u32 count = 1; // DmaNeverCompletes: how many reads it acts on
	u64 ticks = 0; // Busy
};

class OspiController : public RegisterDevice<OspiController> {
public:
	static constexpr u64 kInputClockHz = 199'999'817;
	static constexpr u64 kCommandOverheadTicks = 20;        // set-up of a command around its cycles
	static constexpr u64 kDmaOverheadTicks = ticks_from_us(1); // DMA start and completion
	static constexpr u64 kLockTicks = ticks_from_us(5);    // delay-line lock after a reset or resync

	static constexpr u32 CONFIG = 0x00;
	static constexpr u32 DEV_INSTR_RD_CONFIG = 0x04;
	static constexpr u32 DEV_INSTR_WR_CONFIG = 0x08;
	static constexpr u32 DEV_DELAY = 0x0C;
	static constexpr u32 RD_DATA_CAPTURE = 0x10;
	static constexpr u32 DEV_SIZE_CONFIG = 0x14;
	static constexpr u32 SRAM_PARTITION_CFG = 0x18;
	static constexpr u32 IND_AHB_ADDR_TRIGGER = 0x1C;
	static constexpr u32 DMA_PERIPH_CONFIG = 0x20;
	static constexpr u32 REMAP_ADDR = 0x24;
	static constexpr u32 WRITE_COMPLETION_CTRL = 0x38;
	static constexpr u32 IRQ_STATUS = 0x40;
	static constexpr u32 IRQ_MASK = 0x44;
	static constexpr u32 ECO = 0x48;
	static constexpr u32 INDIRECT_READ_XFER_CTRL = 0x60;
	static constexpr u32 INDIRECT_READ_XFER_WATERMARK = 0x64;
	static constexpr u32 INDIRECT_READ_XFER_START = 0x68;
	static constexpr u32 INDIRECT_READ_XFER_NUM_BYTES = 0x6C;
	static constexpr u32 INDIRECT_WRITE_XFER_CTRL = 0x70;
	static constexpr u32 INDIRECT_WRITE_XFER_WATERMARK = 0x74;
	static constexpr u32 INDIRECT_WRITE_XFER_START = 0x78;
	static constexpr u32 INDIRECT_WRITE_XFER_NUM_BYTES = 0x7C;
	static constexpr u32 INDIRECT_TRIGGER_ADDR_RANGE = 0x80;
	static constexpr u32 FLASH_CMD_CTRL = 0x90;
	static constexpr u32 FLASH_CMD_ADDR = 0x94;
	static constexpr u32 FLASH_RD_DATA_LOWER = 0xA0;
	static constexpr u32 FLASH_RD_DATA_UPPER = 0xA4;
	static constexpr u32 FLASH_WR_DATA_LOWER = 0xA8;
	static constexpr u32 FLASH_WR_DATA_UPPER = 0xAC;
	static constexpr u32 PHY_CONFIGURATION = 0xB4;
	static constexpr u32 PHY_MASTER_CONTROL = 0xB8;
	static constexpr u32 DLL_OBSERVABLE_LOWER = 0xBC;
	static constexpr u32 DLL_OBSERVABLE_UPPER = 0xC0;
	static constexpr u32 OPCODE_EXT_LOWER = 0xE0;
	static constexpr u32 OSPIDMA_SRC_RD_ADDR = 0x1000;
	static constexpr u32 OSPIDMA_DST_ADDR = 0x1800;
	static constexpr u32 OSPIDMA_DST_SIZE = 0x1804;
	static constexpr u32 OSPIDMA_DST_CTRL = 0x180C;
	static constexpr u32 OSPIDMA_DST_I_STS = 0x1814;
	static constexpr u32 OSPIDMA_DST_I_EN = 0x1818;
	static constexpr u32 OSPIDMA_DST_ADDR_MSB = 0x1828;

	// How a command reached the flash.
	enum class Path : u8 { Command, IndirectRead, IndirectWrite, DirectRead, DirectWrite };
	struct Command {
		u64 at;          // when it reached the flash
		Path path;
		u8 opcode;
		u32 addr;        // meaningful when addr_bytes > 0
		unsigned addr_bytes;
		unsigned dummy;
		u32 bytes;       // data bytes written or read
		u32 cs_lines;    // the chip-select lines while it ran (0xE: chip select 0)
		bool phy;        // read in a PHY mode
		u32 rx_tap;      // the receive tap then active
	};

	OspiController(Board &Owner, const Place &At, IouSlcr &Slcr, PmcGpio &Gpio);

	OspiFlash &flash() { return flash_; }
	const OspiFlash &flash() const { return flash_; }

	// Back door: what the controller did. Recording is off until asked for.
	void record_commands(bool On) { recording_ = On; }
	const std::vector<Command> &commands() const { return commands_; }
	// Called for every command as it reaches the flash (or no flash, with another chip select).
	std::function<void(const Command &)> on_command;
	u32 cs_lines() const { return static_cast<u32>((reg(CONFIG) >> 10) & 0xF); }
	bool idle() const;

	// Back door: faults.
	void set_never_idle(bool On) { never_idle_ = On; }
	// The controller reads as busy until At (a controller that is slow to go idle).
	void hold_busy_until(u64 At);
	// Commands of the command register started from now on never complete; clearing the
	// fault drops a command left hanging.
	void set_command_hangs(bool On);
	void set_dma_never_completes(bool On) { dma_never_completes_ = On; }
	// A fault that strikes during the run.
	void add_fault(const OspiControllerFault &F);

	// Back door: the delay line. Taps First..Last pass for reads with ExtraDummy (0 or 1)
	// cycles more than the flash's own; First > Last: none passes.
	void set_rx_window(unsigned ExtraDummy, u32 First, u32 Last);
	void set_loopback_lock(bool Comes) { loopback_lock_comes_ = Comes; }
	void set_dll_lock(bool Comes) { dll_lock_comes_ = Comes; }
	u32 rx_tap() const { return rx_tap_; }
	bool phy_mode() const { return (reg(CONFIG) & kPhyMode) != 0; }

	// The window at 0xC0000000 (trigger range of indirect writes, linear window otherwise): an
	// access at bus address Addr, Offset into the window.
	u64 window_read(u64 Addr, u64 Offset, unsigned Width);
	void window_write(u64 Addr, u64 Offset, unsigned Width, u64 Value);

private:
	static constexpr u64 kIdle = 1ULL << 31;
	static constexpr u64 kPhyMode = 1ULL << 3;
	static constexpr u64 kEnable = 1ULL << 0;
	static constexpr u64 kDirectAccess = 1ULL << 7;
	static constexpr u64 kDmaInterface = 1ULL << 15;
	static constexpr u32 kIndirectDone = 1U << 5;
	static constexpr u32 kIrqIndirectDone = 1U << 2;
	static constexpr u32 kDmaDone = 1U << 1;

	struct TapWindow {
		u32 first = 1;
		u32 last = 0;
	};
	// One program the controller still has to send (indirect or direct writes).
	struct WriteJob {
		FlashCommand cmd;
		bool write_enable;
		Path path;
	};

	u64 read_config(u64 Stored);
	void wrote_config(u64 Written);
	u64 read_cmd_ctrl(u64 Stored);
	void wrote_cmd_ctrl(u64 Written);
	void wrote_ind_read(u64 Written);
	void wrote_ind_write(u64 Written);
	void wrote_phy(u64 Written);
	u64 read_dll_lower(u64 Stored);
	u64 read_dll_upper(u64 Stored);

	bool enabled() const { return (reg(CONFIG) & kEnable) != 0; }
	unsigned lines(u32 Code) const { return 1U << (Code & 3U); }
	u64 cycle_ticks(u64 Cycles) const;
	u64 command_ticks(const FlashCommand &Cmd) const;
	FlashCommand read_command(u32 Addr, size_t Bytes) const;
	FlashCommand program_command(u32 Addr, std::vector<u8> Data) const;
	// Runs a command on the flash (when chip select 0 is driven) and returns what the
	// controller samples.
	std::vector<u8> run(const FlashCommand &Cmd, Path P, u64 At);
	std::vector<u8> capture(const FlashResponse &R, const FlashCommand &Cmd) const;
	void log(const FlashCommand &Cmd, Path P, u64 At);
	// Busy from From until Until.
	void add_busy_window(u64 From, u64 Until);
	bool held_busy(u64 At) const;
	// True when a fault keeps the DMA of this read from completing.
	bool dma_fault_acts(u8 Opcode, u64 At);

	struct ActiveFault {
		OspiControllerFault fault;
		StrikeCount count;
	};

	void finish_command(u64 At);
	void finish_indirect_read(u64 At);
	void queue_program(u32 Addr, const std::vector<u8> &Data, bool WriteEnable, Path P);
	void write_step(u64 At);

	IouSlcr &slcr_;
	OspiFlash flash_;
	bool recording_ = false;
	std::vector<Command> commands_;

	bool never_idle_ = false;
	std::vector<std::pair<u64, u64>> busy_windows_; // [from, until)
	std::vector<ActiveFault> faults_;
	bool command_hangs_ = false;
	bool dma_never_completes_ = false;

	bool cmd_running_ = false;
	FlashCommand cmd_;
	u32 cmd_cs_ = 0xF;
	Scheduler::Id cmd_event_;

	bool ind_read_running_ = false;
	Scheduler::Id ind_read_event_;

	bool ind_write_active_ = false;
	u32 ind_write_addr_ = 0;
	std::vector<u8> ind_write_data_;
	std::vector<bool> ind_write_have_;
	u32 ind_write_received_ = 0;
	std::vector<WriteJob> write_jobs_;
	size_t next_job_ = 0;
	Scheduler::Id write_event_;

	TapWindow windows_[2] = {{6, 18}, {}};
	bool loopback_lock_comes_ = true;
	bool dll_lock_comes_ = true;
	bool loopback_locked_ = false;
	bool dll_locked_ = false;
	Scheduler::Id loopback_event_;
	Scheduler::Id dll_event_;
	u32 rx_tap_ = 0;
};

// The window at 0xC0000000..0xDFFFFFFF, owned by the controller.
class OspiLinearWindow : public Device {
public:
	OspiLinearWindow(Board &Owner, const Place &At, OspiController &Controller);
	u64 read(u64 Offset, unsigned Width) override { return controller_.window_read(base() + Offset, Offset, Width); }
	void write(u64 Offset, unsigned Width, u64 Value) override
	{
		controller_.window_write(base() + Offset, Offset, Width, Value);
	}

private:
	OspiController &controller_;
};

} // namespace vb
