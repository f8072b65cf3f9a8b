// The board's machine: every device model, where it sits and under which name, in one table
// (machine.cpp), in the order the board builds them. Adding a device is adding its row there
// and its model's files; Board::model<D>() finds it.
#pragma once

#include <span>
#include <typeinfo>
#include <vector>

#include "core/device.h"

namespace vb {

struct MachineRow {
	Place place;
	const std::type_info *type; // the model's class
	// Builds the model on the board; a model that works with others takes them from the
	// rows above its own.
	Device &(*make)(Board &B, const Place &At);
};

std::span<const MachineRow> machine();

// The places of the models of class D, in the machine's order (for scenario files, which name
// and check them before a board is built).
template <class D> std::vector<Place> places_of()
{
	std::vector<Place> Places;
	for (const MachineRow &Row : machine()) {
		if (*Row.type == typeid(D)) {
			Places.push_back(Row.place);
		}
	}
	return Places;
}

} // namespace vb
