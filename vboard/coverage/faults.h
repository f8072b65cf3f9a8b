// The faults of a campaign: every combination of each family's parameter values, in file
// order (the first parameter varies slowest), each with the scenario text that reproduces it.
#pragma once

#include <string>
#include <vector>

#include "coverage/campaign.h"

namespace vb::coverage {

struct Fault {
	size_t index = 0;  // in the whole campaign, from 0
	size_t family = 0; // in Campaign::families
	size_t number = 0; // in its family, from 0
	std::vector<const ParamValue *> values; // one per parameter of the family
	std::string scenario;                   // complete: operator, faults, time limit, request
};

// Every fault of the campaign, each scenario read and checked as qmb512-vboard would; a
// template whose scenario cannot be used is refused (CampaignError naming the template).
std::vector<Fault> generate(const Campaign &C);

// A healthy board under the family's request, operator, and time limit.
std::string healthy_scenario(const Campaign &C, const Family &F, const std::string &Operator);

// The operator of a fault: its "operator" parameter, or the family's only one.
const std::string &operator_of(const Family &F, const std::vector<const ParamValue *> &Values);

} // namespace vb::coverage
