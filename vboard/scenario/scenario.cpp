#include "scenario.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "core/text.h"
#include "limits.h"
#include "section.h"

namespace vb {

namespace scenario {

struct Where {
	std::string file;
};

namespace {

const toml::node &node(const void *N) { return *static_cast<const toml::node *>(N); }

ScenarioError error_at(const Where &W, unsigned Line, const std::string &Field, const std::string &What)
{
	return ScenarioError{W.file, Line, Field, What};
}

const char *type_name(const toml::node &N)
{
	switch (N.type()) {
	case toml::node_type::table: return "a table";
	case toml::node_type::array: return "an array";
	case toml::node_type::string: return "a string";
	case toml::node_type::integer: return "an integer";
	case toml::node_type::floating_point: return "a number with a fraction";
	case toml::node_type::boolean: return "a boolean";
	default: return "a date or time";
	}
}

std::string format_text(const char *Fmt, double A, double B)
{
	char Text[96];
	std::snprintf(Text, sizeof Text, Fmt, A, B);
	return Text;
}

std::string range_text(u64 Min, u64 Max)
{
	std::string Text = "from " + std::to_string(Min) + " to " + std::to_string(Max);
	if (Max > 9) {
		char Hex[24];
		std::snprintf(Hex, sizeof Hex, " (0x%llX)", static_cast<unsigned long long>(Max));
		Text += Hex;
	}
	return Text;
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
s64 days_from_civil(s64 Y, unsigned M, unsigned D)
{
	Y -= M <= 2 ? 1 : 0;
	const s64 Era = (Y >= 0 ? Y : Y - 399) / 400;
	const s64 YearOfEra = Y - Era * 400;
	const s64 DayOfYear = (153 * (M > 2 ? M - 3 : M + 9) + 2) / 5 + D - 1;
	const s64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
	return Era * 146097 + DayOfEra - 719468;
}

// "YYYY-MM-DDTHH:MM:SS" of a count of seconds from 1970-01-01.
std::string civil_text(s64 Seconds)
{
	const s64 Days = Seconds >= 0 ? Seconds / 86400 : (Seconds - 86399) / 86400;
	const s64 Rest = Seconds - Days * 86400;
	// The inverse of days_from_civil.
	const s64 Z = Days + 719468;
	const s64 Era = (Z >= 0 ? Z : Z - 146096) / 146097;
	const s64 DayOfEra = Z - Era * 146097;
	const s64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
	const s64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
	const s64 Mp = (5 * DayOfYear + 2) / 153;
	const s64 D = DayOfYear - (153 * Mp + 2) / 5 + 1;
	const s64 M = Mp < 10 ? Mp + 3 : Mp - 9;
	const s64 Y = YearOfEra + Era * 400 + (M <= 2 ? 1 : 0);
	char Text[128];
	std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(Y),
		      static_cast<long long>(M), static_cast<long long>(D), static_cast<long long>(Rest / 3600),
		      static_cast<long long>(Rest / 60 % 60), static_cast<long long>(Rest % 60));
	return Text;
}

std::string key_list(const std::vector<const char *> &Keys)
{
	std::string Text;
	for (const char *K : Keys) {
		Text += (Text.empty() ? "" : ", ") + std::string(K);
	}
	return Text;
}

} // namespace

unsigned Value::line() const { return node(node_).source().begin.line; }

ScenarioError Value::error(const std::string &What) const { return error_at(*where_, line(), field_, What); }

u64 Value::integer(u64 Min, u64 Max) const
{
	const auto *I = node(node_).as_integer();
	if (I == nullptr || I->get() < 0 || static_cast<u64>(I->get()) < Min || static_cast<u64>(I->get()) > Max) {
		fail("must be an integer " + range_text(Min, Max) +
		     (I == nullptr ? std::string(", not ") + type_name(node(node_)) : std::string()));
	}
	return static_cast<u64>(I->get());
}

bool Value::boolean() const
{
	const auto *B = node(node_).as_boolean();
	if (B == nullptr) {
		fail(std::string("must be true or false, not ") + type_name(node(node_)));
	}
	return B->get();
}

size_t Value::choice(const std::vector<const char *> &Words) const
{
	const auto *S = node(node_).as_string();
	std::string Allowed;
	for (const char *W : Words) {
		Allowed += (Allowed.empty() ? "\"" : ", \"") + std::string(W) + "\"";
	}
	if (S != nullptr) {
		size_t i = 0;
		for (const char *W : Words) {
			if (S->get() == W) {
				return i;
			}
			++i;
		}
	}
	fail("must be one of " + Allowed);
}

double Value::real(const char *Noun, double Min, double Max, const std::string &Range) const
{
	const toml::node &N = node(node_);
	double Number = 0;
	if (const auto *I = N.as_integer()) {
		Number = static_cast<double>(I->get());
	} else if (const auto *F = N.as_floating_point()) {
		Number = F->get();
	} else {
		fail(std::string("must be ") + Noun + ", not " + type_name(N));
	}
	if (!std::isfinite(Number) || Number < Min || Number > Max) {
		fail(std::string("must be ") + Noun + " " + Range);
	}
	return Number;
}

double Value::seconds_value() const { return real("a number of seconds", 0, kMaxSeconds, "from 0 to 1e9"); }

u64 Value::time() const { return ticks_from_seconds(seconds_value()); }

u64 Value::positive_time() const
{
	const toml::node &N = node(node_);
	const auto Number = N.value<double>();
	if (!N.is_number() || !Number) {
		fail(std::string("must be a number of seconds, not ") + type_name(N));
	}
	if (const char *Problem = positive_seconds_problem(*Number)) {
		fail(std::string("must be ") + Problem);
	}
	return ticks_from_seconds(*Number);
}

double Value::number(double Min, double Max) const
{
	return real("a number", Min, Max, format_text("from %g to %g", Min, Max));
}

bool Value::is_array() const { return node(node_).is_array(); }

bool Value::is_string() const { return node(node_).is_string(); }

std::vector<u64> Value::integers(size_t MinCount, size_t MaxCount, u64 Min, u64 Max) const
{
	const std::string Count = MinCount == MaxCount ? std::to_string(MinCount)
						       : std::to_string(MinCount) + " to " + std::to_string(MaxCount);
	const std::string Want = "must be an array of " + Count + " integers, each " + range_text(Min, Max);
	const auto *A = node(node_).as_array();
	if (A == nullptr) {
		fail(Want + ", not " + type_name(node(node_)));
	}
	if (A->size() < MinCount || A->size() > MaxCount) {
		fail(Want + ", not " + std::to_string(A->size()));
	}
	std::vector<u64> Out;
	Out.reserve(A->size());
	for (size_t i = 0; i < A->size(); ++i) {
		const auto *I = A->get(i)->as_integer();
		if (I == nullptr || I->get() < 0 || static_cast<u64>(I->get()) < Min || static_cast<u64>(I->get()) > Max) {
			fail(Want + ": entry " + std::to_string(i + 1) + " is not");
		}
		Out.push_back(static_cast<u64>(I->get()));
	}
	return Out;
}

u32 Value::choices_mask(const std::vector<const char *> &Words) const
{
	std::string Want = "must be an array of strings, each one of ";
	for (size_t i = 0; i < Words.size(); ++i) {
		Want += (i == 0 ? "\"" : ", \"") + std::string(Words[i]) + "\"";
	}
	const auto *A = node(node_).as_array();
	if (A == nullptr) {
		fail(Want + ", not " + type_name(node(node_)));
	}
	u32 Mask = 0;
	for (size_t i = 0; i < A->size(); ++i) {
		const auto *S = A->get(i)->as_string();
		const auto Found = S == nullptr ? Words.end() : std::find(Words.begin(), Words.end(), S->get());
		if (Found == Words.end()) {
			fail(Want + ": entry " + std::to_string(i + 1) + " is not");
		}
		Mask |= 1U << (Found - Words.begin());
	}
	return Mask;
}

u64 Value::seconds_since(CivilDate Epoch, u64 Max) const
{
	const toml::node &N = node(node_);
	const s64 Origin = days_from_civil(Epoch.year, Epoch.month, Epoch.day) * 86400;
	const std::string Range = "must be a count of seconds " + range_text(0, Max) + " or a date and time from " +
				  civil_text(Origin) + " to " + civil_text(Origin + static_cast<s64>(Max));
	if (N.is_integer()) {
		return integer(0, Max);
	}
	const auto *DT = N.as_date_time();
	if (N.is_date()) {
		fail(Range + ", not a date alone (2023-04-17T00:00:00 is its midnight)");
	}
	if (DT == nullptr) {
		fail(Range + ", not " + type_name(N));
	}
	const toml::date_time &V = DT->get();
	if (V.offset.has_value() || V.time.nanosecond != 0) {
		fail(Range + ": give a local date and time in whole seconds (2023-04-17T09:30:00)");
	}
	const s64 At = days_from_civil(V.date.year, V.date.month, V.date.day) * 86400 + V.time.hour * 3600 +
		       V.time.minute * 60 + V.time.second;
	if (At < Origin || At - Origin > static_cast<s64>(Max)) {
		fail(Range);
	}
	return static_cast<u64>(At - Origin);
}

unsigned Table::line() const { return node(node_).source().begin.line; }

ScenarioError Table::error(const std::string &What) const { return error_at(*where_, line(), field_, What); }

std::optional<Value> Table::get(const char *Key) const
{
	if (std::none_of(keys_->begin(), keys_->end(), [&](const char *K) { return std::strcmp(K, Key) == 0; })) {
		throw std::logic_error(std::string("scenario section reads the undeclared key ") + Key);
	}
	const toml::node *N = node(node_).as_table()->get(Key);
	if (N == nullptr) {
		return std::nullopt;
	}
	return Value(N, field_ + "." + Key, *where_);
}

Value Table::need(const char *Key) const
{
	std::optional<Value> V = get(Key);
	if (!V) {
		throw error_at(*where_, line(), field_ + "." + Key, "missing: this key is required");
	}
	return *V;
}

size_t read_kind(const Table &T, const std::vector<FaultKind> &Kinds)
{
	std::vector<const char *> Names;
	for (const FaultKind &K : Kinds) {
		Names.push_back(K.name);
	}
	const FaultKind &K = Kinds[T.need("kind").choice(Names)];
	const auto Takes = [&K](const char *Key) {
		return std::any_of(K.keys.begin(), K.keys.end(), [Key](const char *Own) { return std::strcmp(Own, Key) == 0; });
	};
	for (const char *Key : T.keys()) {
		const auto V = std::strcmp(Key, "kind") != 0 ? T.get(Key) : std::nullopt;
		if (V && !Takes(Key)) {
			V->fail(std::string("is no key of a ") + K.name + " fault, which takes " + key_list(K.keys));
		}
	}
	for (size_t i = 0; i < K.required; ++i) {
		static_cast<void>(T.need(K.keys[i]));
	}
	return static_cast<size_t>(&K - Kinds.data());
}

StuckParts read_stuck_parts(const Table &T, const char *First, const char *Second, const char *Noun, unsigned Count)
{
	const auto mask = [&](const char *Key) {
		u32 Mask = 0;
		if (auto V = T.get(Key)) {
			for (const u64 Part : V->integers(0, Count, 0, Count - 1)) {
				Mask |= 1U << Part;
			}
		}
		return Mask;
	};
	const StuckParts Parts{mask(First), mask(Second)};
	if (const u32 Both = Parts.first & Parts.second; Both != 0) {
		T.get(Second)->fail(std::string(Noun) + " " + std::to_string(std::countr_zero(Both)) + " is in " + First +
				    " too: it cannot be stuck both ways");
	}
	return Parts;
}

namespace {

struct Entry {
	unsigned line;
	std::string key;
	const toml::node *node;
};

// The entries of a table in file order.
std::vector<Entry> in_file_order(const toml::table &T)
{
	std::vector<Entry> Entries;
	for (const auto &[Key, Node] : T) {
		Entries.push_back(Entry{Key.source().begin.line, std::string(Key.str()), &Node});
	}
	std::stable_sort(Entries.begin(), Entries.end(), [](const Entry &A, const Entry &B) { return A.line < B.line; });
	return Entries;
}

void check_keys(const Where &W, const toml::table &T, const std::string &Field, const Section &S)
{
	for (const Entry &E : in_file_order(T)) {
		if (std::none_of(S.keys.begin(), S.keys.end(), [&](const char *K) { return E.key == K; })) {
			throw error_at(W, E.line, Field + "." + E.key,
				       "unknown key; " + std::string(S.name) + " takes " + key_list(S.keys));
		}
	}
}

void read_section(const Where &W, const Section &S, const Entry &E, Scenario &Out)
{
	const std::string Name = E.key;
	if (S.table != nullptr) {
		const toml::table *T = E.node->as_table();
		if (T == nullptr) {
			throw error_at(W, E.line, Name, "must be a table: write [" + Name + "] and its keys below it");
		}
		check_keys(W, *T, Name, S);
		S.table(Table(T, Name, W, S.keys), Out);
	} else if (S.tables != nullptr) {
		const toml::array *A = E.node->as_array();
		if (A == nullptr || !A->is_array_of_tables()) {
			throw error_at(W, E.line, Name, "must be an array of tables: write each entry as [[" + Name + "]]");
		}
		std::vector<Table> Tables;
		for (size_t i = 0; i < A->size(); ++i) {
			const std::string Field = Name + "[" + std::to_string(i + 1) + "]";
			check_keys(W, *A->get(i)->as_table(), Field, S);
			Tables.emplace_back(A->get(i), Field, W, S.keys);
		}
		S.tables(Tables, Out);
	} else {
		if (E.node->is_table() || E.node->is_array()) {
			throw error_at(W, E.line, Name, "must be a single value (" + Name + " = ...)");
		}
		S.value(Value(E.node, Name, W), Out);
	}
}

} // namespace

} // namespace scenario

std::string ScenarioError::text() const
{
	// The file's keys may hold anything: shown escaped, and a long one cut.
	std::string Text = printable(file);
	if (line != 0) {
		Text += ":" + std::to_string(line);
	}
	Text += ": ";
	if (!field.empty()) {
		Text += printable(cut(field, 80)) + ": ";
	}
	return Text + printable(what);
}

Scenario Scenario::load(const std::string &Path)
{
	std::ifstream In(Path, std::ios::binary);
	if (!In) {
		throw ScenarioError{Path, 0, "", std::string("cannot read the scenario file: ") + std::strerror(errno)};
	}
	std::string Text;
	char Buf[65536];
	while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
		Text.append(Buf, static_cast<size_t>(In.gcount()));
		if (Text.size() > scenario::kScenarioFile.max_bytes) {
			break; // refused below, before all of it is read
		}
	}
	if (In.bad()) {
		throw ScenarioError{Path, 0, "", "cannot read the scenario file"};
	}
	return parse(Text, Path);
}

Scenario Scenario::parse(std::string_view Text, const std::string &Name)
{
	using namespace scenario;
	check_limits(Text, Name);
	const Where W{Name};
	toml::table Root;
	try {
		Root = toml::parse(Text, Name);
	} catch (const toml::parse_error &E) {
		throw ScenarioError{Name, E.source().begin.line, "", "not valid TOML: " + std::string(E.description())};
	}
	Scenario Out;
	for (const Entry &E : in_file_order(Root)) {
		const auto &All = sections();
		const auto S = std::find_if(All.begin(), All.end(), [&](const Section &X) { return E.key == X.name; });
		if (S == All.end()) {
			std::vector<const char *> Names;
			for (const Section &X : All) {
				Names.push_back(X.name);
			}
			throw ScenarioError{Name, E.line, E.key, "unknown section; a scenario has " + key_list(Names)};
		}
		read_section(W, *S, E, Out);
	}
	return Out;
}

void Scenario::configure(BoardConfig &Config) const
{
	for (const auto &Step : configure_) {
		Step(Config);
	}
}

void Scenario::setup(Board &B) const
{
	for (const auto &Step : setup_) {
		Step(B);
	}
}

std::vector<EndCheck> Scenario::end_checks(Board &B) const
{
	std::vector<EndCheck> Checks;
	for (const auto &Make : end_checks_) {
		Checks.push_back(Make(B));
	}
	return Checks;
}

} // namespace vb
