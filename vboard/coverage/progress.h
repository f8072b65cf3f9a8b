// The campaign's progress on a terminal: a bar, the runs done, the escapes so far (the known
// ones and those not known apart), the false alarms, and the time left at the pace so far.
// Redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "coverage/coverage_data.h"

namespace vb::coverage {

class CampaignProgress {
public:
	CampaignProgress(std::FILE *Err, bool On, size_t Total);
	~CampaignProgress() { clear(); }
	CampaignProgress(const CampaignProgress &) = delete;
	CampaignProgress &operator=(const CampaignProgress &) = delete;

	void done(const FaultRecord &R);
	void clear();
	// The line as it is drawn now, without the time left: "12/100 runs, 3 escapes (2 known, 1
	// not known)", and the false alarms when there are any.
	std::string counts() const;

private:
	void draw();

	std::FILE *err_;
	bool on_;
	size_t total_, done_ = 0, known_ = 0, unknown_ = 0, false_alarms_ = 0;
	std::chrono::steady_clock::time_point start_, drawn_;
	bool shown_ = false;
};

} // namespace vb::coverage
