// What a scenario section sees of the file: its tables and values, with typed and range-checked
// reads that name the file, the line and the key when they refuse a value. A section is one
// entry of the table in sections.cpp; its code lives in a file of its own.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "devices/strike.h"
#include "scenario.h"

namespace vb::scenario {

struct Where;

// A calendar day, for counts of seconds that start at its midnight.
struct CivilDate {
	int year;
	unsigned month; // 1 to 12
	unsigned day;   // 1 to 31
};

// One value of the file.
class Value {
public:
	Value(const void *Node, std::string Field, const Where &W) : node_(Node), field_(std::move(Field)), where_(&W) {}

	// A TOML integer from Min to Max.
	u64 integer(u64 Min, u64 Max) const;
	bool boolean() const;
	bool is_string() const;
	// A string that is one of Words; returns its index.
	size_t choice(std::initializer_list<const char *> Words) const { return choice(std::vector<const char *>(Words)); }
	size_t choice(const std::vector<const char *> &Words) const;
	// A virtual time in seconds (integer or float), from 0 up to 1e9 s, in counter ticks.
	u64 time() const;
	// A span of virtual time in seconds that is not empty: at least one counter tick, at most 1e9 s.
	u64 positive_time() const;
	// A number (integer or with a fraction) from Min to Max.
	double number(double Min, double Max) const;
	bool is_array() const;
	// An array of MinCount to MaxCount integers, each from Min to Max.
	std::vector<u64> integers(size_t MinCount, size_t MaxCount, u64 Min, u64 Max) const;
	// An array of strings, each one of Words: a mask with bit i for Words[i].
	u32 choices_mask(const std::vector<const char *> &Words) const;
	// A moment as a count of whole seconds from midnight of Epoch, from 0 to Max: an integer
	// count, or a TOML local date and time (2023-04-17T09:30:00) in that range.
	u64 seconds_since(CivilDate Epoch, u64 Max) const;

	const std::string &field() const { return field_; }
	unsigned line() const;
	ScenarioError error(const std::string &What) const;
	[[noreturn]] void fail(const std::string &What) const { throw error(What); }

private:
	// An integer or a number with a fraction, from Min to Max; Noun and Range word the refusal.
	double real(const char *Noun, double Min, double Max, const std::string &Range) const;
	double seconds_value() const;

	const void *node_; // the toml node
	std::string field_;
	const Where *where_;
};

// One table of the file ([name], or one [[name]] entry). Only the keys its section declares
// may be asked for; keys it does not declare have been refused before the section runs.
class Table {
public:
	Table(const void *Node, std::string Field, const Where &W, const std::vector<const char *> &Keys)
		: node_(Node), field_(std::move(Field)), where_(&W), keys_(&Keys)
	{
	}

	std::optional<Value> get(const char *Key) const;
	// A key the table must have.
	Value need(const char *Key) const;

	const std::string &field() const { return field_; }
	// The keys its section declares.
	const std::vector<const char *> &keys() const { return *keys_; }
	unsigned line() const;
	ScenarioError error(const std::string &What) const;
	[[noreturn]] void fail(const std::string &What) const { throw error(What); }

private:
	const void *node_;
	std::string field_;
	const Where *where_;
	const std::vector<const char *> *keys_;
};

// One kind of an entry of a faults array ([[dram_fault]], [[flash_fault]], ...): its name
// and the keys it takes besides `kind`, the required ones first.
struct FaultKind {
	const char *name;
	std::vector<const char *> keys;
	size_t required;
};

// Reads the `kind` of an entry among Kinds, and refuses a key the kind does not take and a
// required one missing. Returns the kind's index.
size_t read_kind(const Table &T, const std::vector<FaultKind> &Kinds);

// Two keys of T that each list numbers of a model's parts, 0 to Count - 1 (an LED's, a
// switch's), as masks with bit n for part n; a part in both is refused, named as Noun n.
struct StuckParts {
	u32 first = 0;
	u32 second = 0;
};
StuckParts read_stuck_parts(const Table &T, const char *First, const char *Second, const char *Noun, unsigned Count);

// When a fault that begins during the run strikes (`opcode`, `nth`, `at`; see strike.h):
// at least one of opcode and at, and nth only with an opcode.
Strike read_strike(const Table &T);

// A top-level key of a scenario and the code that reads it. Exactly one reader is set, and
// it fixes the key's shape: a table [name], an array of tables [[name]], or a value.
struct Section {
	const char *name;
	std::vector<const char *> keys; // keys of the table(s)
	void (*table)(const Table &T, Scenario &S) = nullptr;
	void (*tables)(const std::vector<Table> &T, Scenario &S) = nullptr;
	void (*value)(const Value &V, Scenario &S) = nullptr;
};

// A boolean key that sets one switch of a model's back door.
template <class Model> struct BoolKey {
	const char *key;
	void (Model::*set)(bool);
};

// Reads the boolean keys of T among Keys; each one given sets its switch, on the model that
// Of finds on the built board, to the value given.
template <class Model>
void read_bool_keys(const Table &T, Scenario &S, Model &(*Of)(Board &), std::initializer_list<BoolKey<Model>> Keys)
{
	for (const BoolKey<Model> &K : Keys) {
		if (auto V = T.get(K.key)) {
			const bool On = V->boolean();
			const auto Set = K.set;
			S.add_setup([Of, Set, On](Board &B) { (Of(B).*Set)(On); });
		}
	}
}

// Every section a scenario may have.
const std::vector<Section> &sections();

// The readers of the sections (one file each).
void read_run(const Table &T, Scenario &S);
void read_core(const Table &T, Scenario &S);
void read_system_counter(const Table &T, Scenario &S);
void read_ps_uart(const Table &T, Scenario &S);
void read_requests(const std::vector<Table> &T, Scenario &S);
void read_clocks(const std::vector<Table> &T, Scenario &S);
void read_rtc(const Table &T, Scenario &S);
void read_pl_uart(const Table &T, Scenario &S);
void read_operator(const Value &V, Scenario &S);
void read_presses(const std::vector<Table> &T, Scenario &S);
void read_dip_switches(const std::vector<Table> &T, Scenario &S);
void read_leds(const Table &T, Scenario &S);
void read_buttons(const Table &T, Scenario &S);
void read_dip_switch_block(const Table &T, Scenario &S);
void read_dram_faults(const std::vector<Table> &T, Scenario &S);
void read_flash(const Table &T, Scenario &S);
void read_flash_stuck_bits(const std::vector<Table> &T, Scenario &S);
void read_ospi_controller(const Table &T, Scenario &S);
void read_flash_faults(const std::vector<Table> &T, Scenario &S);
void read_ospi_controller_faults(const std::vector<Table> &T, Scenario &S);
void read_chip(const Table &T, Scenario &S);

} // namespace vb::scenario
