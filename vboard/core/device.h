// Device models. Each model owns one window of the address map. Register models declare
// every register once, in one table: offset, name, reset value, access kind and the callbacks
// that give it behaviour. An access to an offset the table does not declare is a finding.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hal_types.h"
#include "core/timebase.h" // Window
#include "core/timing.h"

namespace vb {

class Board;
class LineMemory;

// Where a model sits on the board (a row of the machine, machine.h): the name that traces and
// reports give it, its window of the address map, and which unit of its kind it is (a GPIO
// block's ID, a redistributor's frame; 0 for most).
struct Place {
	const char *name;
	u64 base;
	u64 size;
	unsigned unit = 0;
};

class Device {
public:
	Device(Board &Owner, const Place &At);
	virtual ~Device();
	Device(const Device &) = delete;
	Device &operator=(const Device &) = delete;

	const std::string &name() const { return name_; }
	u64 base() const { return base_; }
	u64 size() const { return size_; }
	// True when the memory map makes the window normal memory (unaligned accesses allowed).
	bool normal_memory() const { return normal_; }

	// Offset is from base(); Width is 1, 2, 4 or 8 bytes.
	virtual u64 read(u64 Offset, unsigned Width) = 0;
	virtual void write(u64 Offset, unsigned Width, u64 Value) = 0;
	// True when a read at Offset changes nothing, so that repeated reads of it may be skipped.
	virtual bool pure_read(u64 Offset) const;
	// When the model's registers change next without an event, if they change at a time known
	// in advance (kNever: at events only).
	virtual u64 next_change(u64 Now);
	// Virtual time one access costs.
	u64 access_ticks() const { return access_ticks_; }
	// Memory-like models may offer a direct window holding Offset (and say so with has_window).
	virtual bool window(u64 Offset, Window &Out);
	bool has_window() const { return has_window_; }
	// Memory that the core's data cache fronts (null: the core reaches the model uncached).
	// read and write are then the memory's side, behind the cache.
	LineMemory *cacheable() const { return cacheable_; }
	// The name of the register at Offset, or null (for traces).
	virtual const char *register_name(u64 Offset) const;
	// The width in bytes of the register that starts at Offset, or 0.
	virtual unsigned register_width(u64 Offset) const;

	// Whether a tracer on the board wants this model's accesses. A model left out keeps its
	// direct window while the board is traced.
	bool traced() const { return traced_; }
	void set_traced(bool On) { traced_ = On; }

protected:
	// Stops the core: the firmware did something the model cannot answer.
	[[noreturn]] void finding(const std::string &What, u64 Offset, unsigned Width) const;

	Board &board_;
	bool has_window_ = false;
	u64 access_ticks_ = kDeviceAccessTicks;
	LineMemory *cacheable_ = nullptr;

private:
	bool traced_ = true;
	std::string name_;
	u64 base_;
	u64 size_;
	bool normal_;
};

enum class Access : u8 {
	RW,  // read and write
	RO,  // read only: a write is a finding
	W1C, // write one to clear
	WO,  // write only: a read is a finding
};

template <class D> struct Reg {
	u32 offset;
	const char *name;
	u64 reset;
	Access access;
	u64 (D::*on_read)(u64 Stored) = nullptr; // the value a read returns (default: the stored one)
	void (D::*on_write)(u64 Written) = nullptr; // runs after the write has been applied
	u8 width = 4;
	bool read_has_side_effect = false;
};

template <class D> class RegisterDevice : public Device {
public:
	RegisterDevice(Board &Owner, const Place &At, std::vector<Reg<D>> Regs)
		: Device(Owner, At), regs_(std::move(Regs)), index_(index_words(regs_, At.size), -1)
	{
		values_.reserve(regs_.size());
		for (size_t i = 0; i < regs_.size(); ++i) {
			index_.at(regs_[i].offset / 4) = static_cast<s32>(i);
			if (regs_[i].width == 8) {
				index_.at(regs_[i].offset / 4 + 1) = static_cast<s32>(i);
			}
			values_.push_back(regs_[i].reset);
		}
	}

	u64 read(u64 Offset, unsigned Width) override
	{
		const size_t i = lookup(Offset, Width);
		const Reg<D> &R = regs_[i];
		if (R.access == Access::WO) {
			misuse("read of write-only register ", R, Width);
		}
		return R.on_read != nullptr ? (self()->*R.on_read)(values_[i]) : values_[i];
	}

	void write(u64 Offset, unsigned Width, u64 Value) override
	{
		const size_t i = lookup(Offset, Width);
		const Reg<D> &R = regs_[i];
		switch (R.access) {
		case Access::RO:
			misuse("write of read-only register ", R, Width);
		case Access::W1C:
			values_[i] &= ~Value;
			break;
		case Access::RW:
		case Access::WO:
			values_[i] = Value;
			break;
		}
		if (R.on_write != nullptr) {
			(self()->*R.on_write)(Value);
		}
	}

	const char *register_name(u64 Offset) const override
	{
		const s32 i = Offset / 4 < index_.size() ? index_[Offset / 4] : -1;
		return i >= 0 ? regs_[static_cast<size_t>(i)].name : nullptr;
	}

	unsigned register_width(u64 Offset) const override
	{
		const s32 i = Offset / 4 < index_.size() ? index_[Offset / 4] : -1;
		return i >= 0 && regs_[static_cast<size_t>(i)].offset == Offset ? regs_[static_cast<size_t>(i)].width : 0;
	}

	bool pure_read(u64 Offset) const override
	{
		const s32 i = Offset / 4 < index_.size() ? index_[Offset / 4] : -1;
		return i >= 0 && !regs_[static_cast<size_t>(i)].read_has_side_effect;
	}

	// The stored value of the register at Offset (the back door).
	u64 &reg(u32 Offset) { return values_.at(static_cast<size_t>(index_.at(Offset / 4))); }
	u64 reg(u32 Offset) const { return values_.at(static_cast<size_t>(index_.at(Offset / 4))); }

private:
	D *self() { return static_cast<D *>(this); }

	// The index covers the window up to the last declared register; offsets past it are
	// findings all the same, and a wide window with a few registers stays small.
	static size_t index_words(const std::vector<Reg<D>> &Regs, u64 Size)
	{
		size_t Words = 0;
		for (const Reg<D> &R : Regs) {
			Words = std::max<size_t>(Words, (R.offset + R.width + 3) / 4);
		}
		return std::min<size_t>(Words, Size / 4);
	}

	size_t lookup(u64 Offset, unsigned Width) const
	{
		const s32 i = Offset / 4 < index_.size() ? index_[Offset / 4] : -1;
		if (i < 0 || regs_[static_cast<size_t>(i)].offset != Offset || regs_[static_cast<size_t>(i)].width != Width) {
			unmatched(i, Offset, Width);
		}
		return static_cast<size_t>(i);
	}

	// The findings, out of the way of the accesses that work.
	[[noreturn, gnu::cold, gnu::noinline]] void unmatched(s32 i, u64 Offset, unsigned Width) const
	{
		if (i < 0) {
			finding("access to an undeclared register", Offset, Width);
		}
		const Reg<D> &R = regs_[static_cast<size_t>(i)];
		finding(std::to_string(Width) + "-byte access to the " + std::to_string(R.width) + "-byte register " + R.name,
			Offset, Width);
	}
	[[noreturn, gnu::cold, gnu::noinline]] void misuse(const char *What, const Reg<D> &R, unsigned Width) const
	{
		finding(What + std::string(R.name), R.offset, Width);
	}

	std::vector<Reg<D>> regs_;
	std::vector<u64> values_;
	std::vector<s32> index_;
};

} // namespace vb
