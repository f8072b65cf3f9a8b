// The campaign's progress on a terminal: a bar, the faults done, the escapes so far and the
// time left at the pace so far. Redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdio>

namespace vb::coverage {

class CampaignProgress {
public:
	CampaignProgress(std::FILE *Err, bool On, size_t Total);
	~CampaignProgress() { clear(); }
	CampaignProgress(const CampaignProgress &) = delete;
	CampaignProgress &operator=(const CampaignProgress &) = delete;

	void done(bool Escaped);
	void clear();

private:
	void draw();

	std::FILE *err_;
	bool on_;
	size_t total_, done_ = 0, escapes_ = 0;
	std::chrono::steady_clock::time_point start_, drawn_;
	bool shown_ = false;
};

} // namespace vb::coverage
