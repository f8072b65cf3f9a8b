// The board's octal-SPI NOR flash, on chip select 0 of the OSPI controller. It answers the
// commands the controller puts on its lines: identification, status and flag status, the
// write-enable latch, 3- and 4-byte address modes, the volatile configuration registers,
// 4 KiB subsector erase, page program (which can only clear bits) and the plain, fast and
// octal reads. Programs and erases keep the flash busy for a realistic time. The array is
// sparse (untouched 4 KiB blocks read as erased) and lives as long as the board.
#pragma once

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/scheduler.h"
#include "strike.h"

namespace vb {

class Board;

// One command as the controller drives it. Lines are 1, 2, 4 or 8 per phase.
struct FlashCommand {
	u8 opcode = 0;
	unsigned opcode_lines = 1;
	unsigned addr_bytes = 0; // 0: no address phase
	unsigned addr_lines = 1;
	u32 addr = 0;
	unsigned dummy = 0; // dummy cycles between address and data
	unsigned data_lines = 1;
	std::vector<u8> data;  // bytes written in the data phase
	size_t read_bytes = 0; // bytes the controller samples in the data phase
};

// What the flash drives back: nothing (the lines float high), or data that starts after its
// own number of dummy cycles.
struct FlashResponse {
	bool driven = false;
	unsigned dummy = 0;
	std::vector<u8> data;
};

// A fault of the flash that begins during the run (see strike.h).
struct FlashFault {
	enum class Kind : u8 {
		Slow,            // a program or erase keeps the flash busy for `ticks`
		Ignored,         // the flash does nothing for the command (its lines float)
		Busy,            // the flash reports busy, and takes no command but status reads, for `ticks`
		WriteEnableLost, // the write-enable latch clears and never sets again
	};
	Kind kind = Kind::Ignored;
	Strike strike;
	u32 count = 1; // Slow, Ignored: how many commands it acts on
	u64 ticks = 0; // Slow, Busy
};

class OspiFlash {
public:
	static constexpr u64 kSubsectorBytes = 4096;
	static constexpr u64 kPageBytes = 256;
	static constexpr u64 kDefaultProgramTicks = ticks_from_us(120);
	static constexpr u64 kDefaultEraseTicks = ticks_from_us(30'000);
	// Identification of the part fitted on the board.
	static constexpr std::array<u8, 8> kDefaultId = {0x20, 0xBB, 0x20, 0x10, 0x44, 0x00, 0x00, 0x00};

	explicit OspiFlash(Board &Owner);

	// Carries out a command at virtual time At.
	FlashResponse execute(const FlashCommand &Cmd, u64 At);
	// The reset input: held low, the flash ignores commands; released, it comes up in its
	// power-on state (3-byte addresses, latch clear, configuration registers at default).
	void set_reset(bool Asserted, u64 At);

	// True when a program or erase is running (or the ready bit is stuck clear, or a fault
	// keeps the flash busy).
	bool busy() const;
	// When the flash will report ready; kNever when it never will.
	u64 ready_at(u64 Now) const;

	// Back door: the part. set_part gives the eleven supported identifications their own
	// capacity; any other identification keeps the capacity set before.
	void set_part(u32 JedecId);
	void set_id(const std::array<u8, 8> &Id) { id_ = Id; }
	const std::array<u8, 8> &id() const { return id_; }
	void set_capacity(u64 Bytes) { capacity_ = Bytes; }
	u64 capacity() const { return capacity_; }

	// Back door: the array, as the cells hold it (stuck bits included).
	void load(u64 Addr, const std::vector<u8> &Bytes);
	std::vector<u8> contents(u64 Addr, size_t Len) const;
	void stick_bit(u64 Addr, unsigned Bit, bool Value);

	// Back door: faults.
	void set_never_ready(bool On) { never_ready_ = On; }
	void set_wel_never_sets(bool On) { wel_never_sets_ = On; }
	void set_erase_fails_silently(bool On) { erase_silent_ = On; }
	void set_program_fails_silently(bool On) { program_silent_ = On; }
	// The configuration register at address 0 reads back this value whatever was written.
	void set_config_readback(std::optional<u8> Value) { config_readback_ = Value; }
	// A fault that strikes during the run; one struck at a time is scheduled now.
	void add_fault(const FlashFault &F);
	// True for the opcodes of programs and erases, the commands that keep the flash busy.
	static bool takes_time(u8 Opcode);

	// Back door: timing.
	void set_program_time(u64 Ticks) { program_ticks_ = Ticks; }
	void set_erase_time(u64 Ticks) { erase_ticks_ = Ticks; }

	// Back door: state.
	bool four_byte_mode() const { return four_byte_; }
	bool write_enabled() const { return wel_; }
	u8 config(unsigned Addr) const { return config_.at(Addr % config_.size()); }

private:
	enum class Op : u8 {
		WriteEnable,
		WriteDisable,
		ReadStatus,
		ReadFlagStatus,
		ReadId,
		WriteConfig,
		ReadConfig,
		Enter4B,
		Exit4B,
		Erase4K,
		Program,
		Read,
	};
	enum class AddrKind : u8 { None, Mode, Four };
	struct OpInfo {
		u8 opcode;
		Op op;
		AddrKind addr;
		unsigned dummy;
		unsigned addr_lines;
		unsigned data_lines;
	};
	static const OpInfo *find(u8 Opcode);

	struct ActiveFault {
		FlashFault fault;
		StrikeCount count;
	};

	// Carries out a command that no fault ignores; Slow, when set, is how long a program or
	// erase keeps the flash busy.
	FlashResponse carry_out(const FlashCommand &Cmd, u64 At, std::optional<u64> Slow);
	// A fault that changes the flash's state begins at At.
	void begin(const FlashFault &F, u64 At);
	bool busy_at(u64 At) const;

	u8 cell(u64 Addr) const;
	void erase(u64 Addr);
	void program(u64 Addr, const std::vector<u8> &Data);
	void start_operation(u64 At, u64 Ticks);
	u8 status() const;
	u8 flag_status() const;
	std::vector<u8> read_stream(const OpInfo &Info, const FlashCommand &Cmd) const;

	Board &board_;
	std::array<u8, 8> id_ = kDefaultId;
	u64 capacity_ = 64ULL << 20;
	std::unordered_map<u64, std::array<u8, kSubsectorBytes>> blocks_;
	std::unordered_map<u64, std::pair<u8, u8>> stuck_; // address: (mask, value)
	std::array<u8, 8> config_{};
	bool four_byte_ = false;
	bool wel_ = false;
	bool busy_ = false;
	bool in_reset_ = false;
	u64 busy_until_ = 0;
	Scheduler::Id done_;
	u64 program_ticks_ = kDefaultProgramTicks;
	u64 erase_ticks_ = kDefaultEraseTicks;
	bool never_ready_ = false;
	bool wel_never_sets_ = false;
	bool erase_silent_ = false;
	bool program_silent_ = false;
	std::optional<u8> config_readback_;
	std::vector<ActiveFault> faults_;
	std::vector<std::pair<u64, u64>> busy_windows_; // [from, until) of Busy faults
};

} // namespace vb
