// The virtual board: the core model, the bus with its device models, virtual time and the
// agents around the firmware. An engine drives the core through the board's calls (the bus,
// the counter, the system registers, maintenance, barriers); the board answers them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/bus.h"
#include "core/core.h"
#include "agents/operator.h"
#include "core/scheduler.h"
#include "core/signals.h"
#include "core/stop.h"
#include "core/timebase.h"
#include "hal_seam_types.h"
#include "memory_map.h"
#include "agents/system_controller.h"

namespace vb {

class PsUart;
class SystemCounter;

struct BoardConfig {
	DccMode dcc = DccMode::Drained;
	u32 affinity = 0;              // MPIDR_EL1 affinity of the running core (a GIC frame serves 0 and 1)
	bool counter_running = false;  // whether the system counter already runs at power-up
	u64 max_ticks = 3600 * kTicksPerSecond;
	std::vector<PlannedRequest> requests; // the system controller's requests, in order
	bool end_after_first_poll = true; // with no requests: end once the banner is out and the runner polled
	bool skip_waits = true;        // jump over waits instead of stepping through them
	OperatorMode operator_mode = OperatorMode::Automatic; // who answers the console's prompts
};

// One access as the bus saw it. repeat > 1 stands for identical reads of a poll that were
// jumped over, the first at `at` and each further one `period` ticks later.
struct AccessRecord {
	u64 at;
	u64 addr;
	u8 width;
	bool write;
	u64 value;
	const Device *device; // null for the core's own memory
	u64 repeat = 1;
	u64 period = 0;
};

struct RunReport {
	StopKind kind = StopKind::Finished;
	std::string what;
	u64 end = 0;
	std::string source; // "file:line" of the call that parked the core, if one did
	u64 address = kNever; // the access that stopped the core, if one did
	std::vector<Batch> batches;
	std::vector<RequestRecord> requests; // what became of each request the controller wrote
};

class Board {
public:
	// Addresses from here up are the host's own memory, standing for the core's on-chip
	// memory that holds the firmware's data and stack.
	static constexpr u64 kCoreMemoryBase = 1ULL << 44;

	explicit Board(BoardConfig Config = {});
	virtual ~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	// Runs Entry (the firmware's main, or a test's stand-in) until the run stops.
	RunReport run(const std::function<void()> &Entry);

	u64 now() const { return timebase_.now(); }
	Timebase &timebase() { return timebase_; }
	const BoardConfig &config() const { return config_; }
	Scheduler &scheduler() { return scheduler_; }
	Bus &bus() { return bus_; }
	Core &core() { return core_; }
	SystemController &controller() { return controller_; }
	Operator &operator_agent() { return operator_; }
	// The Nth model of class D (exactly D, not a class derived from it) in the machine's order
	// (machine.h), or the model of class D named Name; std::out_of_range when there is none.
	template <class D> D &model(size_t Nth = 0) const { return static_cast<D &>(find_model(typeid(D), Nth)); }
	template <class D> D &model(std::string_view Name) const { return static_cast<D &>(find_model(typeid(D), Name)); }
	Signals &signals() { return signals_; }

	// Ends the run at once (from inside a seam call); Address names the access that did it.
	[[noreturn]] void stop(StopKind Kind, const std::string &What, u64 Address = kNever);
	// Stops the core for an access no model takes, as the memory map gives its type.
	[[noreturn]] void fault(u64 Addr, unsigned Width, MemType Type);
	// Ends the run normally at virtual time At.
	void finish_at(u64 At, const std::string &Why);
	// Adds a device model to the bus; the board keeps it (the machine's rows build theirs so).
	template <class D, class... Args> D &add(Args &&...A)
	{
		auto Model = std::make_unique<D>(*this, std::forward<Args>(A)...);
		D &Ref = *Model;
		bus_.attach(Ref);
		owned_.push_back(std::move(Model));
		return Ref;
	}
	// Another bus master (a DMA engine) writes memory: the bytes go to the memory itself,
	// behind the core's data cache (see cache.h for the core's own memory). False when no
	// memory answers at some byte.
	bool master_write(u64 Addr, const u8 *Data, size_t Len);
	// Drops the bus's direct window (a model whose memory changes behaviour calls it).
	void close_window() { timebase_.close(); }
	// Charges Ticks of virtual time to what the core just did (after run_due, which settles).
	void charge(u64 Ticks) { timebase_.charge(Ticks); }
	// Runs every event due by now (models call it before they look at time-dependent state).
	void run_due()
	{
		timebase_.settle();
		if (--host_check_countdown_ == 0) {
			host_check();
		}
		if (timebase_.due() <= timebase_.settled()) {
			run_events();
		}
		ran_before_ = timebase_.settled() + 1;
	}
	// A system operation of the core that no model sees (a register an engine keeps itself):
	// its charge of virtual time.
	void charge_cpu_op()
	{
		run_due();
		timebase_.charge(kCpuOpTicks);
	}
	// Every event due before this time has run (models without events of their own catch up
	// to it: what their events would have done has happened).
	const u64 &events_ran_before() const { return ran_before_; }
	// No model drives a signal at a time before this one any more: models drive at the time
	// they act (the core's accesses, their events, each at its own time), and the console UART,
	// which lets its frames go lazily, from the next frame's start on. A dump writes the
	// signals' changes up to it while the run goes on.
	u64 signals_final_before();
	// Moves virtual time to At, running the events due on the way, each at its own time.
	void advance_to(u64 At);

	// Called at every kHostCheckCalls-th entry into the board (the slow path of the seams, and
	// models bringing time up to date): often in host time, whatever virtual time does, so
	// that the host program can show progress and notice a signal. It may end the run (stop()).
	static constexpr unsigned kHostCheckCalls = 256;
	std::function<void()> on_host_check;

	// Sees every access that goes through the bus's slow path. While it is set, no direct
	// window opens onto a model that is traced (Device::traced).
	std::function<void(const AccessRecord &)> tracer;

	// The core's calls, as the firmware's seams make them. bus_read and bus_write take the
	// slow path (after a miss of the direct window); read and write try the window first.
	u64 bus_read(UINTPTR Addr, unsigned Width);
	void bus_write(UINTPTR Addr, unsigned Width, u64 Value);
	u64 read(UINTPTR Addr, unsigned Width);
	void write(UINTPTR Addr, unsigned Width, u64 Value);
	s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last);
	u64 counter_read();
	u64 counter_wait_until(u64 End);
	u64 sysreg_read(SysReg Reg);
	void sysreg_write(SysReg Reg, u64 Value);
	bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads);
	void cache_op(CacheOp Op, u64 Operand);
	void barrier(Barrier Kind);
	[[noreturn]] void loop_forever(const char8 *Why, const char8 *File, s32 Line);

private:
	struct Target {
		Device *device; // null: the core's own memory
		u64 offset;
		u64 cost;
		LineMemory *cached = nullptr; // the memory, when the access goes through the data cache
		bool plain = false;           // a model's register: no window, no cache
	};
	Target resolve(u64 Addr, unsigned Width);
	// Stops the core for an access no model takes as it is, as the board would.
	[[noreturn]] void unanswered(u64 Addr, unsigned Width);
	// A read once its target is known: the access, its trace, its time and the direct window.
	u64 read_target(const Target &T, UINTPTR Addr, unsigned Width);
	u64 read_memory(const Target &T, UINTPTR Addr, unsigned Width); // all but untraced registers
	// bus_write for every target but the console and a cached line, out of line: the
	// console's writes, which come by the million, carry none of its frame.
	[[gnu::noinline]] void write_target(UINTPTR Addr, unsigned Width, u64 Value);
	static bool traced(const Target &T) { return T.device == nullptr || T.device->traced(); }
	// Hands R to the tracer if it wants the target's accesses (kept out of the accesses' way).
	[[gnu::noinline]] void trace(const Target &T, const AccessRecord &R);
	Device &find_model(const std::type_info &Type, size_t Nth) const;
	Device &find_model(const std::type_info &Type, std::string_view Name) const;
	void run_event();
	void run_events();
	void host_check();
	// Whether the access may leave a direct window open onto its target.
	bool windowed(const Target &T) const;
	// Opens the window after an access at Addr: W is the cached line, else the model's.
	void open_window(const Target &T, u64 Addr, unsigned Width, bool Write, Window &W);
	// Whether the access stays inside one line of the cached memory of the last line window,
	// with the cache still on and no tracer wanting the memory's accesses: then resolve would
	// give that memory again, and the access takes the generic path's steps without the lookups.
	bool cached_route(u64 Addr, unsigned Width) const
	{
		const Device *D = line_device_;
		return D != nullptr && Addr - D->base() < D->size() && Addr - D->base() + Width <= D->size() &&
		       (Addr & (DataCache::kLineBytes - 1)) + Width <= DataCache::kLineBytes && core_.dcache_on() &&
		       !(tracer && D->traced());
	}
	// The access on that route: its bytes in the cache's line (Value is what a write stores),
	// its time, and the line as the window. Returns what a read gives.
	u64 cached_access(u64 Addr, unsigned Width, bool Write, u64 Value);
	// Iterations of a poll that can be jumped: each lasts Period ticks, its first read
	// happens at now, and none of them may reach an event or OwnChange, the polled
	// register's own next change. A traced poll also reads again at every other change of
	// the board's state, so that its trace shows one read after each.
	u64 quiet_iterations(u64 Period, u64 OwnChange, bool Traced);
	// The next change of the models that change at known times without events.
	u64 timed_changes();
	// The console's accesses to the PS UART, which come by the million: the poll of UARTFR
	// until the transmit FIFO has room, and the write of UARTDR. They take the same steps and
	// times as bus_poll32 and bus_write would, without the generic lookups; only while no
	// tracer wants the UART's accesses.
	bool console_route() const;
	void wait_for_uart_room();
	// sysreg_read's steps.
	u64 read_sysreg(SysReg Reg);
	// sysreg_poll_clear after a first read that did not see Mask clear (out of line, so that
	// the polls that end at once stay small).
	[[gnu::noinline]] bool poll_sysreg(SysReg Reg, u64 Mask, u32 MaxReads);
	// bus_poll32 for every other poll (out of line, so that the console's poll stays small).
	[[gnu::noinline]] s32 poll_register(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last);

	BoardConfig config_;
	unsigned host_check_countdown_ = kHostCheckCalls;
	Timebase timebase_;
	Scheduler scheduler_;
	Signals signals_;
	Bus bus_;
	Core core_;
	SystemController controller_;
	Operator operator_;
	std::vector<std::unique_ptr<Device>> owned_;
	Device *last_device_ = nullptr; // the model of the last access resolved
	Device *line_device_ = nullptr; // the cached memory of the last line window opened
	u64 ran_before_ = 0;            // see events_ran_before
	// The models the board's own paths use at every access.
	PsUart *uart_ = nullptr;
	SystemCounter *counter_ = nullptr;
};

} // namespace vb
