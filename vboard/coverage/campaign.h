// A fault campaign: families of faults, each a scenario template with parameters swept over
// lists or ranges, the request to run and the result word a healthy board gives, and the
// escapes accepted as limits of the self-test's algorithms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/board.h"
#include "scenario/scenario.h"

namespace vb::coverage {

// A campaign file that cannot be used: file, line, field (dotted path) and what is wrong.
using CampaignError = ScenarioError;

// One value of the file as it goes into scenario text: a scalar, or an array of scalars.
struct Scalar {
	enum class Kind { Integer, Float, String, Boolean, DateTime, Array };
	Kind kind = Kind::Integer;
	long long integer = 0; // Integer and Boolean
	std::string literal;   // the TOML literal put into the scenario (strings quoted and escaped)
	std::string display;   // for people: integers as the file wrote them (hex stays hex), strings bare
};

// One value a parameter takes. A scalar parameter's value has one field with an empty name;
// a value written as a table has one field per key, and its "label" names it in reports.
struct ParamValue {
	std::string label;
	std::vector<std::pair<std::string, Scalar>> fields;
	const Scalar *field(std::string_view Name) const;
};

struct Parameter {
	std::string name;
	std::vector<ParamValue> values;
};

// An escape, or a loss of the flash's data, accepted as a limit of the algorithm: it covers
// the family's faults whose parameters each take one of the values listed (compared with a
// scalar parameter's value or with a table value's label); a parameter not listed matches
// any value. A family's healthy controls take the same form: the settings they cover are no
// faults, and must pass.
struct KnownEscape {
	std::vector<std::pair<std::string, std::vector<Scalar>>> match;
	std::string reason;
};

struct Family {
	std::string name;  // [a-z0-9._-]+, unique
	std::string title; // one line for people
	std::string field; // "family[N]", for errors
	u32 request = 0;
	u32 healthy = 0; // the result word a healthy board gives for the request
	u64 max_ticks = 0;
	std::vector<std::string> operators; // "auto" or "none"; more than one: a parameter "operator"
	std::string templ;                  // scenario text with {name}, {name.field}, {x:hex}, {x:mask}
	std::vector<Parameter> parameters;  // in file order; "operator" first when swept
	std::string rows, columns;          // parameters that span the family's matrix, or empty
	std::vector<KnownEscape> known;
	std::vector<KnownEscape> lost; // faults detected whose end-of-run check failed: data lost
	std::vector<KnownEscape> controls; // healthy settings in the grid, with why each is healthy
	std::string fault_class;                // a tag of fault_classes.h, or empty
	std::vector<KnownEscape> march_c_escapes; // the faults a March C- run over the tested range misses
};

struct Campaign {
	std::string file;
	std::string title;
	std::vector<Family> families;
};

// Reads a campaign file; throws CampaignError naming the field.
Campaign load_campaign(const std::string &Path);
Campaign parse_campaign(std::string_view Text, const std::string &Name);

// Whether Known covers the fault that takes Values (one per parameter of F, in order).
bool covers(const Family &F, const KnownEscape &Known, const std::vector<const ParamValue *> &Values);

} // namespace vb::coverage
