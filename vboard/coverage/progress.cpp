#include "coverage/progress.h"

namespace vb::coverage {

CampaignProgress::CampaignProgress(std::FILE *Err, bool On, size_t Total)
	: err_(Err), on_(On), total_(Total), start_(std::chrono::steady_clock::now()), drawn_(start_)
{
}

void CampaignProgress::done(const FaultRecord &R)
{
	++done_;
	if (R.run.outcome == Outcome::Escaped) {
		++(R.known >= 0 ? known_ : unknown_);
	}
	false_alarms_ += R.run.outcome == Outcome::FalseAlarm ? 1 : 0;
	const auto Now = std::chrono::steady_clock::now();
	if (on_ && (Now - drawn_ >= std::chrono::milliseconds(100) || done_ == total_)) {
		drawn_ = Now;
		draw();
	}
}

std::string CampaignProgress::counts() const
{
	const size_t Escapes = known_ + unknown_;
	std::string Text = std::to_string(done_) + "/" + std::to_string(total_) + " runs, " + std::to_string(Escapes) +
			   (Escapes == 1 ? " escape (" : " escapes (") + std::to_string(known_) + " known, " + std::to_string(unknown_) + " not known)";
	if (false_alarms_ != 0) {
		Text += ", " + std::to_string(false_alarms_) + (false_alarms_ == 1 ? " false alarm" : " false alarms");
	}
	return Text;
}

void CampaignProgress::draw()
{
	constexpr size_t kWidth = 30;
	const size_t Filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
	const double Spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
	const double Left = done_ == 0 ? 0 : Spent / static_cast<double>(done_) * static_cast<double>(total_ - done_);
	const long Secs = static_cast<long>(Left + 0.5);
	std::fprintf(err_, "\r[%s%s] %s, %ld:%02ld left \x1b[K", std::string(Filled, '#').c_str(), std::string(kWidth - Filled, '.').c_str(),
		     counts().c_str(), Secs / 60, Secs % 60);
	std::fflush(err_);
	shown_ = true;
}

void CampaignProgress::clear()
{
	if (shown_) {
		std::fputs("\r\x1b[K", err_);
		std::fflush(err_);
		shown_ = false;
	}
}

} // namespace vb::coverage
