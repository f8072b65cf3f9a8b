/*
 * Reads a fault campaign from TOML into families of parameterised scenario templates and refuses
 * it at the first problem, naming the file, line and field. load_campaign() reads the bytes;
 * parse_campaign() applies the limits, parses, and runs family() on each table. A family's
 * parameters are read before its template, matrix and escape lists are checked, because those
 * refer to them. The parsed tree owns the nodes that the helpers pass around by pointer or
 * reference, so it has to outlive them. covers() works on the finished result and tells whether an
 * escape entry applies to one combination of parameter values.
 */
#include "coverage/campaign.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "coverage/fault_classes.h"
#include "coverage/placeholders.h"
#include "coverage/toml_text.h"
#include "scenario/limits.h"

namespace vb::coverage {

namespace {

// Bounds the memory one short line can ask for: { from = 0, to = 1000000000 } would otherwise
// expand to about a billion entries.
constexpr size_t kMaxValues = 100000;   // values of one parameter
constexpr size_t kMaxFaults = 1000000;  // faults of one family

struct Reader {
	std::string file;

	[[noreturn]] void fail(const toml::node *N, const std::string &Field, const std::string &What) const
	{
		throw CampaignError{file, N != nullptr ? N->source().begin.line : 0U, Field, What};
	}
};

struct Entry {
	std::string key;
	const toml::node *node;
};

// The entries of a table in file order.
std::vector<Entry> in_file_order(const toml::table &T)
{
	// A toml++ table iterates in key order, not in the order written. The source positions restore
	// the latter, on which the order of parameters and of a value's fields depends.
	std::vector<Entry> Entries;
	for (const auto &[Key, Node] : T) {
		Entries.push_back(Entry{std::string(Key.str()), &Node});
	}
	std::stable_sort(Entries.begin(), Entries.end(), [](const Entry &A, const Entry &B) {
		const auto &Pa = A.node->source().begin;
		const auto &Pb = B.node->source().begin;
		return Pa.line != Pb.line ? Pa.line < Pb.line : Pa.column < Pb.column;
	});
	return Entries;
}

// Walks the keys in file order, so that of several unknown ones the first in the file is reported.
// A misspelt optional key thus becomes an error instead of a silent default.
void check_keys(const Reader &R, const toml::table &T, const std::string &Field, std::initializer_list<const char *> Keys)
{
	for (const Entry &E : in_file_order(T)) {
		if (std::none_of(Keys.begin(), Keys.end(), [&](const char *K) { return E.key == K; })) {
			std::string List;
			for (const char *K : Keys) {
				List += (List.empty() ? "" : ", ") + std::string(K);
			}
			R.fail(E.node, Field + "." + E.key, "unknown key; this table takes " + List);
		}
	}
}

// Array: whether an array of scalars is taken too (a field of a value written as a table).
Scalar scalar(const Reader &R, const toml::node &N, const std::string &Field, bool Array = false)
{
	// literal is the value as TOML text, display the form for labels and messages: the array [1,
	// 2] has the literal "[1, 2]" and the display "[1 2]".
	Scalar S;
	if (const auto *I = N.as_integer()) {
		S.kind = Scalar::Kind::Integer;
		S.integer = I->get();
		const bool Hex = (I->flags() & toml::value_flags::format_as_hexadecimal) != toml::value_flags::none && S.integer >= 0;
		S.literal = Hex ? hex_text(static_cast<u64>(S.integer)) : std::to_string(S.integer);
		S.display = S.literal;
	} else if (const auto *F = N.as_floating_point()) {
		if (!std::isfinite(F->get())) {
			R.fail(&N, Field, "must be a finite number");
		}
		S.kind = Scalar::Kind::Float;
		S.literal = float_literal(F->get());
		S.display = float_display(F->get());
	} else if (const auto *Str = N.as_string()) {
		S.kind = Scalar::Kind::String;
		S.literal = string_literal(Str->get());
		S.display = Str->get();
	} else if (const auto *B = N.as_boolean()) {
		S.kind = Scalar::Kind::Boolean;
		S.integer = B->get() ? 1 : 0;
		S.literal = S.display = B->get() ? "true" : "false";
	} else if (const auto *D = N.as_date_time()) {
		S.kind = Scalar::Kind::DateTime;
		std::ostringstream Text;
		Text << D->get();
		S.literal = S.display = Text.str();
	} else if (const auto *A = N.as_array(); A != nullptr && Array) {
		S.kind = Scalar::Kind::Array;
		S.literal = "[";
		for (size_t i = 0; i < A->size(); ++i) {
			// Passing false stops the recursion at one level, so an array inside an array is
			// refused. The index in the field path counts from 1.
			const Scalar Item = scalar(R, *A->get(i), Field + "[" + std::to_string(i + 1) + "]", false);
			S.literal += (i ? ", " : "") + Item.literal;
			S.display += (i ? " " : "") + Item.display;
		}
		S.literal += "]";
		S.display = "[" + S.display + "]";
	} else {
		R.fail(&N, Field, Array ? "must be a number, a string, a boolean, a date and time or an array of them"
					: "must be a number, a string, a boolean or a date and time");
	}
	return S;
}

const toml::node &need(const Reader &R, const toml::table &T, const char *Key, const std::string &Field)
{
	const toml::node *N = T.get(Key);
	if (N == nullptr) {
		R.fail(&T, Field + "." + Key, "missing: this key is required");
	}
	return *N;
}

std::string text(const Reader &R, const toml::node &N, const std::string &Field)
{
	const auto *S = N.as_string();
	if (S == nullptr || S->get().empty()) {
		R.fail(&N, Field, "must be a non-empty string");
	}
	return S->get();
}

// A title or a label: it heads every generated scenario as a comment and names faults in
// the outputs, so it is one line without control characters.
std::string one_line(const Reader &R, const toml::node &N, const std::string &Field, const std::string &Text)
{
	// The cast matters where char is signed: the bytes of UTF-8 text above 0x7F would be negative
	// there and count as control characters.
	if (std::any_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7F; })) {
		R.fail(&N, Field, "must be one line without control characters (no line break, tab or escape)");
	}
	return Text;
}

u64 integer(const Reader &R, const toml::node &N, const std::string &Field, u64 Min, u64 Max)
{
	const auto *I = N.as_integer();
	// The sign is tested before the casts, since -1 as a u64 would be a huge number and pass the
	// lower bound.
	if (I == nullptr || I->get() < 0 || static_cast<u64>(I->get()) < Min || static_cast<u64>(I->get()) > Max) {
		R.fail(&N, Field, "must be an integer from " + std::to_string(Min) + " to " + hex_text(Max));
	}
	return static_cast<u64>(I->get());
}

// A list of values, or a range { from, to, step }.
std::vector<ParamValue> values(const Reader &R, const toml::node &N, const std::string &Field)
{
	// Whatever the notation, the result is a non-empty list. A plain value becomes one field with
	// an empty name, so later code can treat it like a value written as a table.
	std::vector<ParamValue> Out;
	if (const auto *T = N.as_table()) {
		check_keys(R, *T, Field, {"from", "to", "step"});
		const toml::node &From = need(R, *T, "from", Field);
		const toml::node &To = need(R, *T, "to", Field);
		const toml::node *Step = T->get("step");
		if (From.is_integer() && To.is_integer() && (Step == nullptr || Step->is_integer())) {
			const long long A = From.as_integer()->get(), B = To.as_integer()->get();
			const long long S = Step != nullptr ? Step->as_integer()->get() : 1;
			// The range holds (B - A) / S + 1 values, so a quotient equal to the limit is already
			// one too many. From 0 to 10 by 4 the quotient is 2 and the values are 0, 4 and 8.
			if (S <= 0 || B < A || static_cast<unsigned long long>((B - A) / S) >= kMaxValues) {
				R.fail(&N, Field, "a range needs from <= to, a step above 0 and at most " + std::to_string(kMaxValues) + " values");
			}
			const bool Hex = (From.as_integer()->flags() & toml::value_flags::format_as_hexadecimal) != toml::value_flags::none;
			for (long long V = A; V <= B; V += S) {
				Scalar X{Scalar::Kind::Integer, V, Hex && V >= 0 ? hex_text(static_cast<u64>(V)) : std::to_string(V), {}};
				X.display = X.literal;
				Out.push_back(ParamValue{X.display, {{"", X}}});
				// Leaves before V += S could pass B, which would overflow when B is near the
				// largest integer. In the range from 0 to 10 by 4, the loop ends at 8 because 10 -
				// 8 is below 4.
				if (B - V < S) {
					break;
				}
			}
			return Out;
		}
		const auto *Fa = From.value<double>() ? &From : nullptr;
		if (Fa == nullptr || !To.value<double>() || Step == nullptr || !Step->value<double>()) {
			R.fail(&N, Field, "a range of numbers with a fraction needs from, to and step, all numbers");
		}
		const double A = *From.value<double>(), B = *To.value<double>(), S = *Step->value<double>();
		// The negated comparisons are also true for NaN, which S <= 0 or B < A would let through.
		if (!(S > 0) || !(B >= A) || !std::isfinite(A) || !std::isfinite(B) || (B - A) / S >= kMaxValues) {
			R.fail(&N, Field, "a range needs from <= to, a step above 0 and at most " + std::to_string(kMaxValues) + " values");
		}
		// Rounding can leave the quotient just below a whole number: 0.3 / 0.1 comes out slightly
		// under 3, and without the small allowance the range from 0 to 0.3 would lose its last
		// value.
		const size_t Count = static_cast<size_t>(std::floor((B - A) / S + 1e-9)) + 1;
		for (size_t i = 0; i < Count; ++i) {
			// Multiplying from the start each time keeps rounding errors from adding up along the
			// range.
			const double V = A + static_cast<double>(i) * S;
			Scalar X{Scalar::Kind::Float, 0, float_literal(V), float_display(V)};
			Out.push_back(ParamValue{X.display, {{"", X}}});
		}
		return Out;
	}
	const auto *A = N.as_array();
	if (A == nullptr || A->empty() || A->size() > kMaxValues) {
		R.fail(&N, Field, "must be a non-empty array of values, or a range { from = ..., to = ... }");
	}
	for (size_t i = 0; i < A->size(); ++i) {
		const toml::node &V = *A->get(i);
		const std::string Where = Field + "[" + std::to_string(i + 1) + "]";
		ParamValue P;
		if (const auto *T = V.as_table()) {
			for (const Entry &E : in_file_order(*T)) {
				// A field may hold an array of scalars, a label may not. A label given as a number
				// is taken by its display text.
				const Scalar S = scalar(R, *E.node, Where + "." + E.key, E.key != "label");
				if (E.key == "label") {
					P.label = one_line(R, *E.node, Where + ".label", S.display);
				} else {
					P.fields.emplace_back(E.key, S);
				}
			}
			if (P.fields.empty()) {
				R.fail(&V, Where, "a value written as a table needs a field besides its label");
			}
			if (!Out.empty()) {
				const auto &First = Out.front().fields;
				// Templates refer to fields by name, so each table must offer what the first one
				// does. A table with named fields after a plain first value fails too, since that
				// value's only field has an empty name.
				const bool Same = First.size() == P.fields.size() &&
						  std::equal(First.begin(), First.end(), P.fields.begin(),
							     [](const auto &X, const auto &Y) { return X.first == Y.first; });
				if (!Same) {
					R.fail(&V, Where, "must have the same fields, in the same order, as the parameter's first value");
				}
			}
			// A missing or empty label is built from the fields: { row = 3, bit = 5 } becomes "row
			// 3, bit 5".
			if (P.label.empty()) {
				for (const auto &[Name, S] : P.fields) {
					P.label += (P.label.empty() ? "" : ", ") + Name + " " + S.display;
				}
			}
		} else {
			const Scalar S = scalar(R, V, Where);
			P.label = S.display;
			P.fields.emplace_back("", S);
		}
		Out.push_back(std::move(P));
	}
	return Out;
}

bool valid_name(const std::string &Name)
{
	return !Name.empty() && Name.size() <= 64 && std::all_of(Name.begin(), Name.end(), [](char C) {
		return (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_' || C == '.';
	});
}

const Parameter *find_parameter(const Family &F, std::string_view Name)
{
	for (const Parameter &P : F.parameters) {
		if (P.name == Name) {
			return &P;
		}
	}
	return nullptr;
}

// Every placeholder names a parameter (and a field of it) that exists, with a format it can
// take; every parameter but the operator is used.
void check_template(const Reader &R, const toml::node &N, const Family &F, const std::string &Field)
{
	std::vector<std::string> Used;
	// Problems found in the callback are thrown as PlaceholderError, so that they leave through
	// the handler below and gain the template's line and field there.
	try {
		for_each_placeholder(F.templ, [&](const Placeholder &P) {
			const Parameter *Param = find_parameter(F, P.parameter);
			if (Param == nullptr || P.parameter == "operator") {
				throw PlaceholderError{"{" + P.text + "}: no parameter '" + P.parameter + "'"};
			}
			// Each value is tried, not just the first, because whether a format fits depends on
			// the value: under Mask, 63 passes and 64 is refused.
			for (const ParamValue &V : Param->values) {
				const Scalar *S = V.field(P.field);
				if (S == nullptr) {
					throw PlaceholderError{"{" + P.text + "}: " + (P.field.empty() ? "parameter '" + P.parameter + "' has fields; name one" : "no field '" + P.field + "' in parameter '" + P.parameter + "'")};
				}
				if (P.format != Format::Literal &&
				    (S->kind != Scalar::Kind::Integer || S->integer < 0 || (P.format == Format::Mask && S->integer > 63))) {
					throw PlaceholderError{"{" + P.text + "}: value " + S->display + " does not fit the format"};
				}
			}
			Used.push_back(P.parameter);
		});
	} catch (const PlaceholderError &E) {
		R.fail(&N, Field, E.what);
	}
	// A parameter that the template ignores would multiply the family by faults with identical
	// text. The operator is exempt because the check above forbids templates to name it.
	for (const Parameter &P : F.parameters) {
		if (P.name != "operator" && std::find(Used.begin(), Used.end(), P.name) == Used.end()) {
			R.fail(&N, Field, "does not use parameter '" + P.name + "'");
		}
	}
}

// An entry of family.known, family.lost or family.control (Key).
KnownEscape known(const Reader &R, const toml::node &N, const Family &F, const std::string &Field, const char *Key)
{
	const auto *T = N.as_table();
	if (T == nullptr) {
		R.fail(&N, Field, std::string("must be a table: write [[family.") + Key + "]] with match and reason");
	}
	check_keys(R, *T, Field, {"match", "reason"});
	// An entry without match keeps an empty list, which covers() takes as applying to every fault
	// of the family.
	KnownEscape K;
	K.reason = text(R, need(R, *T, "reason", Field), Field + ".reason");
	if (const toml::node *M = T->get("match")) {
		const auto *Mt = M->as_table();
		if (Mt == nullptr) {
			R.fail(M, Field + ".match", "must be a table of parameter = value or [values]");
		}
		for (const Entry &E : in_file_order(*Mt)) {
			const std::string Where = Field + ".match." + E.key;
			// covers() searches for this name among the family's parameters and relies on this
			// test for it to be there.
			if (find_parameter(F, E.key) == nullptr) {
				R.fail(E.node, Where, "the family has no parameter '" + E.key + "'");
			}
			std::vector<Scalar> Values;
			if (const auto *A = E.node->as_array()) {
				for (size_t i = 0; i < A->size(); ++i) {
					Values.push_back(scalar(R, *A->get(i), Where + "[" + std::to_string(i + 1) + "]"));
				}
			} else {
				Values.push_back(scalar(R, *E.node, Where));
			}
			K.match.emplace_back(E.key, std::move(Values));
		}
	}
	return K;
}

Family family(const Reader &R, const toml::table &T, size_t Number)
{
	Family F;
	F.field = "family[" + std::to_string(Number) + "]";
	const std::string &Fd = F.field;
	check_keys(R, T, Fd,
		   {"name", "title", "request", "healthy", "max_time", "operator", "template", "parameters", "matrix", "known", "lost", "control",
		    "class", "march_c_escapes"});
	F.name = text(R, need(R, T, "name", Fd), Fd + ".name");
	if (!valid_name(F.name)) {
		R.fail(T.get("name"), Fd + ".name", "must be 1 to 64 of a-z, 0-9, '-', '_' and '.'");
	}
	F.title = T.get("title") != nullptr ? one_line(R, *T.get("title"), Fd + ".title", text(R, *T.get("title"), Fd + ".title")) : F.name;
	// The upper bound is the largest u32, so the cast cannot lose bits.
	F.request = static_cast<u32>(integer(R, need(R, T, "request", Fd), Fd + ".request", 1, 0xFFFFFFFFU));
	F.healthy = static_cast<u32>(integer(R, need(R, T, "healthy", Fd), Fd + ".healthy", 0x80000000U, 0x800001FFU));
	double MaxTime = 3600;
	if (const toml::node *M = T.get("max_time")) {
		const auto V = M->value<double>();
		if (!M->is_number() || !V) {
			R.fail(M, Fd + ".max_time", "must be a number of seconds");
		}
		// Has to precede the conversion to ticks, as casting a NaN or out-of-range product to u64
		// is undefined.
		if (const char *Problem = positive_seconds_problem(*V)) {
			R.fail(M, Fd + ".max_time", std::string("must be ") + Problem);
		}
		MaxTime = *V;
	}
	F.max_ticks = ticks_from_seconds(MaxTime);

	F.operators = {"auto"};
	if (const toml::node *O = T.get("operator")) {
		std::vector<const toml::node *> Items;
		if (const auto *A = O->as_array()) {
			for (size_t i = 0; i < A->size(); ++i) {
				Items.push_back(A->get(i));
			}
		} else {
			Items.push_back(O);
		}
		F.operators.clear();
		for (const toml::node *I : Items) {
			const auto *S = I->as_string();
			if (S == nullptr || (S->get() != "auto" && S->get() != "none") ||
			    std::find(F.operators.begin(), F.operators.end(), S->get()) != F.operators.end()) {
				R.fail(I, Fd + ".operator", "must be \"auto\", \"none\" or an array of both");
			}
			F.operators.push_back(S->get());
		}
		if (F.operators.empty()) {
			R.fail(O, Fd + ".operator", "must be \"auto\", \"none\" or an array of both");
		}
	}
	// With one setting there is nothing to vary, and F.operators alone holds it. Two settings
	// become the family's first parameter, which matrix and match can then name as "operator".
	if (F.operators.size() > 1) {
		Parameter Op{"operator", {}};
		for (const std::string &Name : F.operators) {
			Op.values.push_back(ParamValue{Name, {{"", Scalar{Scalar::Kind::String, 0, string_literal(Name), Name}}}});
		}
		F.parameters.push_back(std::move(Op));
	}

	const toml::node &Templ = need(R, T, "template", Fd);
	if (!Templ.is_string()) {
		R.fail(&Templ, Fd + ".template", "must be a string of scenario text");
	}
	F.templ = Templ.as_string()->get();

	// Starts at the number of operator settings: two settings with parameters of 8 and 64 values
	// make 2 * 8 * 64 = 1024 faults.
	size_t Faults = F.operators.size();
	if (const toml::node *P = T.get("parameters")) {
		const auto *Pt = P->as_table();
		if (Pt == nullptr) {
			R.fail(P, Fd + ".parameters", "must be a table: write [family.parameters] below the family");
		}
		for (const Entry &E : in_file_order(*Pt)) {
			const std::string Where = Fd + ".parameters." + E.key;
			if (!valid_name(E.key) || E.key.find('.') != std::string::npos || E.key == "operator") {
				R.fail(E.node, Where, "a parameter's name is 1 to 64 of a-z, 0-9, '-' and '_', and not \"operator\"");
			}
			F.parameters.push_back(Parameter{E.key, values(R, *E.node, Where)});
			Faults *= F.parameters.back().values.size();
			// Tested after each factor, so the product never grows past 1000000 * 100000 before it
			// is refused, which a 64-bit size_t holds easily.
			if (Faults > kMaxFaults) {
				R.fail(E.node, Where, "the family would have more than " + std::to_string(kMaxFaults) + " faults");
			}
		}
	}
	check_template(R, Templ, F, Fd + ".template");

	if (const toml::node *M = T.get("matrix")) {
		const auto *A = M->as_array();
		if (A == nullptr || A->size() != 2 || !A->get(0)->is_string() || !A->get(1)->is_string()) {
			R.fail(M, Fd + ".matrix", "must be [\"row parameter\", \"column parameter\"]");
		}
		F.rows = A->get(0)->as_string()->get();
		F.columns = A->get(1)->as_string()->get();
		if (find_parameter(F, F.rows) == nullptr || find_parameter(F, F.columns) == nullptr || F.rows == F.columns) {
			R.fail(M, Fd + ".matrix", "must name two different parameters of the family");
		}
	}
	// The four lists share one form, so each key is paired with the member it fills. An absent key
	// leaves its list empty.
	for (const auto &[Key, List] : {std::pair{"known", &F.known}, std::pair{"lost", &F.lost}, std::pair{"control", &F.controls},
					std::pair{"march_c_escapes", &F.march_c_escapes}}) {
		const toml::node *K = T.get(Key);
		if (K == nullptr) {
			continue;
		}
		const std::string Where = Fd + "." + Key;
		const auto *A = K->as_array();
		if (A == nullptr) {
			R.fail(K, Where, std::string("must be an array of tables: write each as [[family.") + Key + "]]");
		}
		for (size_t i = 0; i < A->size(); ++i) {
			List->push_back(known(R, *A->get(i), F, Where + "[" + std::to_string(i + 1) + "]", Key));
		}
	}
	if (const toml::node *Class = T.get("class")) {
		F.fault_class = text(R, *Class, Fd + ".class");
		if (find_fault_class(F.fault_class) == nullptr) {
			R.fail(Class, Fd + ".class", "must be one of " + fault_class_list());
		}
	}
	if (!F.march_c_escapes.empty() && F.fault_class.empty()) {
		R.fail(T.get("march_c_escapes"), Fd + ".march_c_escapes", "compares a family with March C- by its class: give class too");
	}
	return F;
}

} // namespace

const Scalar *ParamValue::field(std::string_view Name) const
{
	// A plain value is found under the empty name. Null tells check_template() that a placeholder
	// names a field the value lacks, or names none where one is needed.
	for (const auto &[Key, S] : fields) {
		if (Key == Name) {
			return &S;
		}
	}
	return nullptr;
}

Campaign load_campaign(const std::string &Path)
{
	std::ifstream In(Path, std::ios::binary);
	if (!In) {
		throw CampaignError{Path, 0, "", std::string("cannot read the campaign file: ") + std::strerror(errno)};
	}
	std::string Text;
	char Buf[65536];
	// The last block usually fills Buf only in part: read() then fails, but gcount() is above 0
	// and the bytes are kept. The next read on the failed stream delivers 0 bytes and ends the
	// loop.
	while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
		Text.append(Buf, static_cast<size_t>(In.gcount()));
		if (Text.size() > scenario::kCampaignFile.max_bytes) {
			break; // refused by the limits, before all of it is read
		}
	}
	// Reaching the end sets only the eof and fail bits, so bad() means that a read itself failed
	// and Text may be incomplete.
	if (In.bad()) {
		throw CampaignError{Path, 0, "", "cannot read the campaign file"};
	}
	return parse_campaign(Text, Path);
}

Campaign parse_campaign(std::string_view Text, const std::string &Name)
{
	// Held to the scenario reader's limits first: a file far past them would exhaust the TOML
	// reader's stack.
	scenario::check_limits(Text, Name, scenario::kCampaignFile);
	const Reader R{Name};
	toml::table Root;
	try {
		Root = toml::parse(Text, Name);
	} catch (const toml::parse_error &E) {
		throw CampaignError{Name, E.source().begin.line, "", "not valid TOML: " + std::string(E.description())};
	}
	check_keys(R, Root, "campaign", {"title", "family"});
	Campaign C;
	C.file = Name;
	C.title = Root.get("title") != nullptr ? one_line(R, *Root.get("title"), "title", text(R, *Root.get("title"), "title")) : "fault campaign";
	const toml::node *Families = Root.get("family");
	const toml::array *A = Families != nullptr ? Families->as_array() : nullptr;
	if (A == nullptr || A->empty() || !A->is_array_of_tables()) {
		R.fail(Families, "family", "missing: a campaign has one or more [[family]] tables");
	}
	for (size_t i = 0; i < A->size(); ++i) {
		C.families.push_back(family(R, *A->get(i)->as_table(), i + 1));
		// Compares the family just added with those before it; j + 1 < size() keeps it from being
		// compared with itself.
		for (size_t j = 0; j + 1 < C.families.size(); ++j) {
			if (C.families[j].name == C.families.back().name) {
				R.fail(A->get(i)->as_table()->get("name"), C.families.back().field + ".name",
				       "'" + C.families.back().name + "' is the name of family[" + std::to_string(j + 1) + "] too");
			}
		}
	}
	return C;
}

// Values runs parallel to F.parameters, with the operator included when it is one of them. Every
// parameter named in match must have one of its accepted values, and parameters not named are
// free. An empty list of accepted values therefore matches nothing.
bool covers(const Family &F, const KnownEscape &Known, const std::vector<const ParamValue *> &Values)
{
	for (const auto &[Name, Accepted] : Known.match) {
		size_t i = 0;
		while (i < F.parameters.size() && F.parameters[i].name != Name) {
			++i;
		}
		const ParamValue &V = *Values.at(i);
		// Only a plain value can be compared by content; one written as a table has no single
		// scalar and is matched by its label.
		const Scalar *Own = V.fields.size() == 1 && V.fields[0].first.empty() ? &V.fields[0].second : nullptr;
		const bool Any = std::any_of(Accepted.begin(), Accepted.end(), [&](const Scalar &A) {
			// Integers also match by number, so an accepted 16 covers a value written 0x10, while
			// 1 and 1.0 differ in kind and do not match. Strings go to the label comparison below,
			// where a plain string's label is the string itself.
			if (Own != nullptr && A.kind == Own->kind && A.kind != Scalar::Kind::String) {
				return A.literal == Own->literal || (A.kind == Scalar::Kind::Integer && A.integer == Own->integer);
			}
			return A.kind == Scalar::Kind::String && A.display == V.label;
		});
		if (!Any) {
			return false;
		}
	}
	return true;
}

} // namespace vb::coverage
