#include "coverage/faults.h"

#include <algorithm>

#include <toml++/toml.h>

#include "coverage/placeholders.h"
#include "coverage/toml_text.h"

namespace vb::coverage {

namespace {

std::string value_text(const Placeholder &P, const Family &F, const std::vector<const ParamValue *> &Values)
{
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		if (F.parameters[i].name != P.parameter) {
			continue;
		}
		const Scalar &S = *Values[i]->field(P.field); // checked when the campaign was read
		switch (P.format) {
		case Format::Hex: return hex_text(static_cast<u64>(S.integer));
		case Format::Mask: return hex_text(1ULL << S.integer);
		case Format::Literal: return S.literal;
		}
	}
	return {};
}

// The parts around the template: a header naming the fault, the operator first (TOML puts
// plain values before tables), then the time limit and the request.
std::string scenario_text(const Campaign &C, const Family &F, const std::string &Heading, const std::string &Operator,
			  const std::string &Body)
{
	std::string Text = "# " + C.title + ": " + Heading + "\n";
	Text += "operator = " + string_literal(Operator) + "\n\n" + Body;
	if (!Body.empty() && Body.back() != '\n') {
		Text += '\n';
	}
	Text += "\n[run]\nmax_time = " + float_literal(seconds(F.max_ticks)) + "\n\n[[request]]\nmask = " + hex_text(F.request) + "\n";
	return Text;
}

// A template may not set what the family sets.
void check_body(const Campaign &C, const Family &F, const std::string &Body)
{
	toml::table Root;
	try {
		Root = toml::parse(Body, F.name);
	} catch (const toml::parse_error &E) {
		throw CampaignError{C.file, 0, F.field + ".template", "not valid TOML once filled in: " + std::string(E.description())};
	}
	for (const char *Key : {"run", "request", "operator"}) {
		if (Root.contains(Key)) {
			throw CampaignError{C.file, 0, F.field + ".template",
					    std::string("sets ") + Key + "; the family's max_time, request and operator set it"};
		}
	}
}

} // namespace

const std::string &operator_of(const Family &F, const std::vector<const ParamValue *> &Values)
{
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		if (F.parameters[i].name == "operator") {
			return Values[i]->label;
		}
	}
	return F.operators.front();
}

std::vector<Fault> generate(const Campaign &C)
{
	std::vector<Fault> Out;
	for (size_t f = 0; f < C.families.size(); ++f) {
		const Family &F = C.families[f];
		size_t Count = 1;
		for (const Parameter &P : F.parameters) {
			Count *= P.values.size();
		}
		for (size_t n = 0; n < Count; ++n) {
			Fault X;
			X.index = Out.size();
			X.family = f;
			X.number = n;
			X.values.resize(F.parameters.size());
			std::string Heading = "family " + F.name + ", fault " + std::to_string(n + 1) + " of " + std::to_string(Count);
			size_t Rest = n;
			for (size_t i = F.parameters.size(); i-- > 0;) {
				const Parameter &P = F.parameters[i];
				X.values[i] = &P.values[Rest % P.values.size()];
				Rest /= P.values.size();
			}
			for (size_t i = 0; i < F.parameters.size(); ++i) {
				Heading += "\n# " + F.parameters[i].name + " = " + string_literal(X.values[i]->label);
			}
			const std::string Body =
				expand(F.templ, [&](const Placeholder &P) { return value_text(P, F, X.values); });
			if (n == 0) {
				check_body(C, F, Body);
			}
			X.scenario = scenario_text(C, F, Heading, operator_of(F, X.values), Body);
			try {
				static_cast<void>(Scenario::parse(X.scenario, F.name));
			} catch (const ScenarioError &E) {
				std::string Params;
				for (size_t i = 0; i < F.parameters.size(); ++i) {
					Params += (i ? ", " : "") + F.parameters[i].name + " = " + X.values[i]->label;
				}
				throw CampaignError{C.file, 0, F.field + ".template",
						    "fault " + std::to_string(n + 1) + " (" + Params + ") is no scenario: " +
							    (E.field.empty() ? "" : E.field + ": ") + E.what};
			}
			Out.push_back(std::move(X));
		}
		// A control that covers no fault is a mistake of the file (a value misspelt).
		for (size_t k = 0; k < F.controls.size(); ++k) {
			const bool Any = std::any_of(Out.end() - static_cast<long>(Count), Out.end(),
						     [&](const Fault &X) { return covers(F, F.controls[k], X.values); });
			if (!Any) {
				throw CampaignError{C.file, 0, F.field + ".control[" + std::to_string(k + 1) + "]",
						    "covers no fault of the family: each control names settings of its grid"};
			}
		}
	}
	return Out;
}

std::string healthy_scenario(const Campaign &C, const Family &F, const std::string &Operator)
{
	return scenario_text(C, F, "family " + F.name + ", a healthy board", Operator, "");
}

} // namespace vb::coverage
