#include "core/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/machine.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "devices/system_counter.h"
#include "memory_map.h"
#include "qparameters.h"
#include "core/text.h"

namespace vb {

namespace {

// The console UART's flag and data registers.
constexpr u64 kConsoleFlags = STDOUT_BASEADDRESS + PsUart::UARTFR;
constexpr u64 kConsoleData = STDOUT_BASEADDRESS + PsUart::UARTDR;

// A / B rounded up; most waits are short, and a 32-bit division is much quicker.
u64 ceil_div(u64 A, u64 B)
{
	if (B == 1) {
		return A;
	}
	if ((A >> 32) == 0 && (B >> 32) == 0) {
		const u32 A32 = static_cast<u32>(A);
		const u32 B32 = static_cast<u32>(B);
		return A32 / B32 + (A32 % B32 != 0 ? 1 : 0);
	}
	return A / B + (A % B != 0 ? 1 : 0);
}

// An access of one width through the direct window (the live stream, else a new stream in
// the window), else the board's slow path.
template <class T> u64 read_through(Board &B, UINTPTR Addr)
{
	T Value;
	if (Timebase::stream_read(Addr, Value) || Timebase::window_read(Addr, Value)) {
		return Value;
	}
	return B.bus_read(Addr, sizeof(T));
}

template <class T> void write_through(Board &B, UINTPTR Addr, T Value)
{
	if (!Timebase::stream_write(Addr, Value) && !Timebase::window_write(Addr, Value)) {
		B.bus_write(Addr, sizeof(T), Value);
	}
}

// Source paths as the firmware's tree names them.
std::string source_path(const char8 *File)
{
	const std::string Path = File != nullptr ? File : "?";
	for (const char *Root : {"/libsrc/", "/src/", "/vboard/", "/tests/"}) {
		const size_t At = Path.rfind(Root);
		if (At != std::string::npos) {
			return Path.substr(At + 1);
		}
	}
	return Path;
}

} // namespace

const char *to_string(StopKind Kind)
{
	switch (Kind) {
	case StopKind::Finished: return "finished";
	case StopKind::TimeLimit: return "time limit";
	case StopKind::EndlessLoop: return "endless loop";
	case StopKind::Exception: return "exception";
	case StopKind::BusError: return "bus error";
	case StopKind::Finding: return "finding";
	case StopKind::Interrupted: return "interrupted";
	case StopKind::OutOfMemory: return "out of memory";
	case StopKind::CutOff: return "cut off";
	}
	return "?";
}

Board::Board(BoardConfig Config)
	: config_(std::move(Config)), core_(*this), controller_(*this), operator_(*this)
{
	scheduler_.track(&Timebase::set_due);
	core_.set_dcc_mode(config_.dcc);
	core_.set_affinity(config_.affinity);
	for (const MachineRow &Row : machine()) {
		Row.make(*this, Row.place);
	}
	uart_ = &model<PsUart>();
	counter_ = &model<SystemCounter>();
	controller_.plan(config_.requests);
	operator_.attach(config_.operator_mode);
}

Board::~Board() { scheduler_.track(nullptr); }

Device &Board::find_model(const std::type_info &Type, size_t Nth) const
{
	for (const auto &Model : owned_) {
		const Device &D = *Model;
		if (typeid(D) == Type && Nth-- == 0) {
			return *Model;
		}
	}
	throw std::out_of_range(std::string("the board has no such model of class ") + Type.name());
}

Device &Board::find_model(const std::type_info &Type, std::string_view Name) const
{
	for (const auto &Model : owned_) {
		const Device &D = *Model;
		if (typeid(D) == Type && D.name() == Name) {
			return *Model;
		}
	}
	throw std::out_of_range("the board has no model named " + std::string(Name) + " of class " + Type.name());
}

RunReport Board::run(const std::function<void()> &Entry)
{
	RunReport Report;
	scheduler_.at(config_.max_ticks, [](u64 At) {
		throw Stop{StopKind::TimeLimit, "virtual time limit of " + std::to_string(seconds(At)) + " s reached", At};
	});
	controller_.start();
	try {
		Entry();
		Report.kind = StopKind::EndlessLoop;
		Report.what = "main returned: the start-up code loops for good";
		Report.end = now();
	} catch (const Stop &S) {
		Report.kind = S.kind;
		Report.what = S.what;
		Report.end = S.at;
		Report.source = S.source;
		Report.address = S.address;
	} catch (const std::bad_alloc &) {
		// Under a memory limit (a long console kept for the reports): the run ends where it
		// was, and what it recorded so far is reported.
		Report.kind = StopKind::OutOfMemory;
		Report.what = "the host ran out of memory";
		Report.end = now();
	}
	(void)uart_->pending(); // the frames that left before the end have been on the line
	Report.batches = controller_.batches();
	Report.requests = controller_.requests();
	return Report;
}

void Board::stop(StopKind Kind, const std::string &What, u64 Address) { throw Stop{Kind, What, now(), {}, Address}; }

void Board::finish_at(u64 At, const std::string &Why)
{
	if (At != kNever) {
		scheduler_.at(At, [Why](u64 When) { throw Stop{StopKind::Finished, Why, When}; });
	}
}

bool Board::master_write(u64 Addr, const u8 *Data, size_t Len)
{
	for (size_t i = 0; i < Len; ++i) {
		const u64 At = Addr + i;
		if (At >= kCoreMemoryBase) {
			if (core_.dcache_on()) {
				core_.dcache().hold(At, Data[i]);
			} else {
				*reinterpret_cast<u8 *>(At) = Data[i];
			}
			continue;
		}
		Device *D = bus_.find(At);
		if (D == nullptr || !D->normal_memory()) {
			return false;
		}
		if (D->cacheable() == nullptr || !core_.dcache_on() || !core_.dcache().write_behind(*D->cacheable(), At, Data[i])) {
			D->write(At - D->base(), 1, Data[i]);
		}
	}
	return true;
}

void Board::run_event()
{
	auto [At, Action] = scheduler_.pop();
	const u64 Saved = now();
	timebase_.set(std::min(Saved, At)); // the event sees its own time
	ran_before_ = At;
	Action(At);
	timebase_.set(std::max(Saved, now()));
}

void Board::run_events()
{
	while (timebase_.due() <= timebase_.settled()) {
		run_event();
	}
}

void Board::host_check()
{
	host_check_countdown_ = kHostCheckCalls;
	if (on_host_check) {
		on_host_check();
	}
}

void Board::advance_to(u64 At)
{
	timebase_.settle();
	while (scheduler_.next_time() <= At) {
		timebase_.set(std::max(now(), scheduler_.next_time()));
		run_event();
	}
	ran_before_ = std::max(ran_before_, At + 1);
	timebase_.set(std::max(now(), At));
}

u64 Board::signals_final_before() { return std::min({now(), scheduler_.next_time(), uart_->next_change(now())}); }

u64 Board::timed_changes()
{
	return std::min(core_.dcc_drains_at(now()), uart_->next_change(now()));
}

inline Board::Target Board::resolve(u64 Addr, unsigned Width)
{
	if (Addr >= kCoreMemoryBase) {
		return Target{nullptr, Addr, kMemoryAccessTicks};
	}
	// Runs of accesses stay with one model: try the last one first.
	Device *D = last_device_ != nullptr && Addr - last_device_->base() < last_device_->size() ? last_device_
													: bus_.find(Addr);
	last_device_ = D;
	if (D != nullptr && Addr + Width - D->base() <= D->size() &&
	    ((Addr & (Width - 1)) == 0 || D->normal_memory())) {
		return Target{D, Addr - D->base(), D->access_ticks(), core_.dcache_on() ? D->cacheable() : nullptr,
			      !D->has_window()};
	}
	unanswered(Addr, Width);
}

void Board::unanswered(u64 Addr, unsigned Width)
{
	// No model takes the access as it is: say what the board would do with it.
	fault(Addr, Width, QMemoryMap_TypeOf(Addr));
}

void Board::fault(u64 Addr, unsigned Width, MemType Type)
{
	const std::string Access = std::to_string(Width) + "-byte access to " + hex(Addr);
	if (Type == MemType::Invalid) {
		stop(StopKind::Exception, "translation fault: " + Access + ", which the memory map leaves unmapped", Addr);
	}
	if (Type == MemType::Device && (Addr & (Width - 1)) != 0) {
		stop(StopKind::Exception, "alignment fault: unaligned " + Access + " in device memory", Addr);
	}
	stop(StopKind::BusError, "bus error: nothing answers the " + Access, Addr);
}

bool Board::windowed(const Target &T) const
{
	return T.device != nullptr && T.device->has_window() && !(tracer && T.device->traced());
}

void Board::open_window(const Target &T, u64 Addr, unsigned Width, bool Write, Window &W)
{
	if (T.cached != nullptr) {
		line_device_ = T.device;
	} else if (!T.device->window(T.offset, W)) {
		return;
	}
	if (W.size != 0) {
		timebase_.open(W, T.device->access_ticks(), Addr, Width, Write, T.cached != nullptr ? &core_.dcache() : nullptr);
	}
}

inline u64 Board::read_target(const Target &T, UINTPTR Addr, unsigned Width)
{
	if (T.plain && !tracer) {
		const u64 Value = T.device->read(T.offset, Width);
		timebase_.charge(T.cost);
		return Value;
	}
	return read_memory(T, Addr, Width);
}

// read_memory's and bus_write's steps for a cached, windowed, untraced target. Out of line:
// inside bus_write it would weigh on the console's writes, which come a byte at a time.
[[gnu::noinline]] u64 Board::cached_access(u64 Addr, unsigned Width, bool Write, u64 Value)
{
	Device &D = *line_device_;
	last_device_ = &D;
	Window W;
	if (Write) {
		core_.dcache().write(*D.cacheable(), Addr, Width, Value, &W);
	} else {
		Value = core_.dcache().read(*D.cacheable(), Addr, Width, &W);
	}
	timebase_.charge(D.access_ticks());
	timebase_.open(W, D.access_ticks(), Addr, Width, Write, &core_.dcache());
	return Value;
}

u64 Board::bus_read(UINTPTR Addr, unsigned Width)
{
	run_due();
	if (cached_route(Addr, Width)) {
		return cached_access(Addr, Width, false, 0);
	}
	return read_target(resolve(Addr, Width), Addr, Width);
}

u64 Board::read(UINTPTR Addr, unsigned Width)
{
	switch (Width) {
	case 1: return read_through<u8>(*this, Addr);
	case 2: return read_through<u16>(*this, Addr);
	case 4: return read_through<u32>(*this, Addr);
	default: return read_through<u64>(*this, Addr);
	}
}

void Board::write(UINTPTR Addr, unsigned Width, u64 Value)
{
	switch (Width) {
	case 1: write_through(*this, Addr, static_cast<u8>(Value)); break;
	case 2: write_through(*this, Addr, static_cast<u16>(Value)); break;
	case 4: write_through(*this, Addr, static_cast<u32>(Value)); break;
	default: write_through(*this, Addr, Value); break;
	}
}

u64 Board::read_memory(const Target &T, UINTPTR Addr, unsigned Width)
{
	u64 Value = 0;
	const bool Windowed = windowed(T);
	Window W;
	if (T.cached != nullptr) {
		Value = core_.dcache().read(*T.cached, Addr, Width, Windowed ? &W : nullptr);
	} else if (T.device != nullptr) {
		Value = T.device->read(T.offset, Width);
	} else {
		std::memcpy(&Value, reinterpret_cast<const void *>(Addr), Width);
	}
	if (tracer) {
		trace(T, AccessRecord{now(), Addr, static_cast<u8>(Width), false, Value, T.device});
	}
	timebase_.charge(T.cost);
	if (Windowed) {
		open_window(T, Addr, Width, false, W);
	}
	return Value;
}

void Board::bus_write(UINTPTR Addr, unsigned Width, u64 Value)
{
	run_due();
	if (Addr == kConsoleData && Width == 4 && console_route()) {
		uart_->write_data(Value, timebase_.settled()); // run_due has settled
		timebase_.charge(kDeviceAccessTicks);
		return;
	}
	if (cached_route(Addr, Width)) {
		cached_access(Addr, Width, true, Value);
		return;
	}
	write_target(Addr, Width, Value);
}

void Board::write_target(UINTPTR Addr, unsigned Width, u64 Value)
{
	const Target T = resolve(Addr, Width);
	if (T.plain && !tracer) {
		T.device->write(T.offset, Width, Value);
		timebase_.charge(T.cost);
		return;
	}
	if (tracer) {
		trace(T, AccessRecord{now(), Addr, static_cast<u8>(Width), true, Value, T.device});
	}
	const bool Windowed = windowed(T);
	Window W;
	if (T.cached != nullptr) {
		core_.dcache().write(*T.cached, Addr, Width, Value, Windowed ? &W : nullptr);
	} else if (T.device != nullptr) {
		T.device->write(T.offset, Width, Value);
	} else {
		std::memcpy(reinterpret_cast<void *>(Addr), &Value, Width);
	}
	timebase_.charge(T.cost);
	if (Windowed) {
		open_window(T, Addr, Width, true, W);
	}
}

void Board::trace(const Target &T, const AccessRecord &R)
{
	if (traced(T)) {
		tracer(R);
	}
}

u64 Board::quiet_iterations(u64 Period, u64 OwnChange, bool Traced)
{
	const u64 Next = std::min({scheduler_.next_time(), OwnChange, Traced ? timed_changes() : kNever});
	if (Next == kNever) {
		return kNever;
	}
	return Next > now() ? ceil_div(Next - now(), Period) : 0;
}

bool Board::console_route() const { return !(tracer && uart_->traced()); }

// bus_poll32's loop for UARTFR until TXFF reads 0, with the UART's own next change at hand.
// After run_due no stream is live, so the settled time is the time.
[[gnu::always_inline]] inline void Board::wait_for_uart_room()
{
	run_due();
	constexpr u64 Cost = kDeviceAccessTicks; // as every register model's (a constant divides fast)
	while (uart_->full()) {
		timebase_.charge(Cost);
		const u64 Next = std::min(scheduler_.next_time(), uart_->changes_at());
		if (Next == kNever) {
			stop(StopKind::TimeLimit, "the core waits forever: nothing will change what it polls at " + hex(kConsoleFlags));
		}
		const u64 Now = timebase_.settled();
		if (Next > Now) {
			timebase_.charge(ceil_div(Next - Now, Cost) * Cost);
		}
		run_due();
	}
	timebase_.charge(Cost);
}

s32 Board::bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	if (Addr == kConsoleFlags && Mask == PsUart::FR_TXFF && Value == 0 && Match == HAL_POLL_EQUAL &&
	    Deadline == HAL_POLL_FOREVER && Last == nullptr && config_.skip_waits && console_route()) {
		wait_for_uart_room();
		return QST_SUCCESS;
	}
	return poll_register(Addr, Mask, Value, Match, Deadline, Last);
}

s32 Board::poll_register(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	const bool Bounded = Deadline != HAL_POLL_FOREVER;
	// The address and the cache state stay as they are for the whole poll: decode them once.
	run_due();
	const Target T = resolve(Addr, 4);
	const u64 Period = T.cost + (Bounded ? kCounterReadTicks : 0);
	int Jumpable = -1; // not asked yet
	for (;;) {
		const u32 Read = static_cast<u32>(read_target(T, Addr, 4));
		const bool Done = Hal_PollMatches(Read, Mask, Value, Match);
		if (Done || (Bounded && counter_read() >= Deadline)) {
			if (Last != nullptr) {
				*Last = Read;
			}
			return Done ? QST_SUCCESS : QST_FAILURE;
		}
		if (Jumpable < 0) {
			Jumpable = config_.skip_waits && (T.device == nullptr || T.device->pure_read(T.offset)) ? 1 : 0;
		}
		if (Jumpable == 0) {
			run_due();
			continue;
		}
		// Until the next event, or the register's own next change, every iteration reads
		// the same value; jump over those that cannot reach the deadline either.
		const bool Shown = tracer && traced(T);
		u64 Skip = quiet_iterations(Period, T.device != nullptr ? T.device->next_change(now()) : kNever, Shown);
		if (Bounded) {
			const u64 Reached = counter_->time_reaching(Deadline, now() + T.cost);
			if (Reached != kNever) {
				Skip = std::min(Skip, ceil_div(Reached - (now() + T.cost), Period));
			}
		}
		if (Skip == kNever) {
			stop(StopKind::TimeLimit, "the core waits forever: nothing will change what it polls at " + hex(Addr));
		}
		if (Skip > 0) {
			if (Shown) {
				trace(T, AccessRecord{now(), Addr, 4, false, Read, T.device, Skip, Period});
			}
			timebase_.charge(Skip * Period);
		}
		run_due();
	}
}

u64 Board::counter_read()
{
	run_due();
	const u64 Value = counter_->value_at(now());
	timebase_.charge(kCounterReadTicks);
	return Value;
}

u64 Board::counter_wait_until(u64 End)
{
	for (;;) {
		const u64 Value = counter_read();
		if (Value >= End) {
			return Value;
		}
		if (!config_.skip_waits) {
			continue;
		}
		// The next reads happen at now, now + 1 read, ...: go to the first that sees End.
		u64 Reached = counter_->time_reaching(End, now());
		if (Reached == kNever) {
			Reached = scheduler_.next_time(); // a stopped counter: only an event can help
			if (Reached == kNever) {
				stop(StopKind::TimeLimit, "the core waits forever on a stopped system counter");
			}
		}
		advance_to(now() + ceil_div(Reached - now(), kCounterReadTicks) * kCounterReadTicks);
	}
}

[[gnu::always_inline]] inline u64 Board::read_sysreg(SysReg Reg)
{
	run_due(); // settles
	const u64 Value = core_.read(Reg, timebase_.settled());
	timebase_.charge(kCpuOpTicks);
	return Value;
}

u64 Board::sysreg_read(SysReg Reg) { return read_sysreg(Reg); }

void Board::sysreg_write(SysReg Reg, u64 Value)
{
	run_due(); // settles
	core_.write(Reg, Value, timebase_.settled());
	timebase_.charge(kCpuOpTicks);
}

bool Board::sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	// Most polls end at their first read: the debug channel's, once per console character.
	if (MaxReads == 0) [[unlikely]] {
		return false;
	}
	if ((read_sysreg(Reg) & Mask) == 0) {
		return true;
	}
	return poll_sysreg(Reg, Mask, MaxReads);
}

bool Board::poll_sysreg(SysReg Reg, u64 Mask, u32 MaxReads)
{
	u32 Reads = 1;
	for (;;) {
		if (config_.skip_waits && core_.pure_read(Reg)) {
			const u64 Skip = std::min<u64>(quiet_iterations(kCpuOpTicks, core_.dcc_drains_at(now()), false),
						       MaxReads - Reads);
			timebase_.charge(Skip * kCpuOpTicks);
			Reads += static_cast<u32>(Skip);
		}
		if (Reads >= MaxReads) {
			return false;
		}
		const u64 Value = read_sysreg(Reg);
		++Reads;
		if ((Value & Mask) == 0) {
			return true;
		}
	}
}

void Board::cache_op(CacheOp Op, u64 Operand)
{
	run_due();
	core_.cache_op(Op, Operand);
	timebase_.charge(kCpuOpTicks);
}

void Board::barrier(Barrier Kind)
{
	run_due();
	core_.barrier(Kind);
	timebase_.charge(kCpuOpTicks);
}

void Board::loop_forever(const char8 *Why, const char8 *File, s32 Line)
{
	const std::string Where = source_path(File) + ":" + std::to_string(Line);
	throw Stop{StopKind::EndlessLoop,
		   std::string("core parked in an endless loop: ") + (Why != nullptr ? Why : "?") + " at " + Where, now(),
		   Where};
}

} // namespace vb
