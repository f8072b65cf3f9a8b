#include "coverage/describe.h"

#include <cstdio>

namespace vb::coverage {

namespace {

// FNV-1a, 64 bits: names a campaign's exact faults, so that shards of different campaigns
// are never merged.
struct Digest {
	u64 h = 0xCBF29CE484222325ULL;
	void add(const std::string &S)
	{
		for (const char C : S) {
			h = (h ^ static_cast<u8>(C)) * 0x100000001B3ULL;
		}
		h = (h ^ 0xFFU) * 0x100000001B3ULL; // a separator
	}
	std::string text() const
	{
		char T[20];
		std::snprintf(T, sizeof T, "%016llx", static_cast<unsigned long long>(h));
		return T;
	}
};

std::string match_text(const KnownEscape &K)
{
	std::string Text;
	for (const auto &[Name, Values] : K.match) {
		Text += (Text.empty() ? "" : "; ") + Name + " ";
		for (size_t i = 0; i < Values.size(); ++i) {
			Text += (i ? ", " : "") + Values[i].display;
		}
	}
	return Text;
}

} // namespace

Coverage describe(const Campaign &C, const std::vector<Fault> &Faults)
{
	Coverage Out;
	Out.title = C.title;
	Out.campaign = C.file;
	Out.engine = "host";
	Out.total = Faults.size();
	Digest D;
	D.add(C.title);
	for (const Family &F : C.families) {
		FamilyInfo I;
		I.name = F.name;
		I.title = F.title;
		I.request = F.request;
		I.healthy = F.healthy;
		I.max_time = seconds(F.max_ticks);
		I.rows = F.rows;
		I.columns = F.columns;
		I.faults = 1;
		for (const Parameter &P : F.parameters) {
			I.parameters.push_back(P.name);
			I.labels.emplace_back();
			for (const ParamValue &V : P.values) {
				I.labels.back().push_back(V.label);
			}
			I.faults *= P.values.size();
		}
		for (const KnownEscape &K : F.known) {
			I.known.push_back(KnownInfo{match_text(K), K.reason});
			D.add(I.known.back().match + I.known.back().reason);
		}
		for (const KnownEscape &K : F.lost) {
			I.lost.push_back(KnownInfo{match_text(K), K.reason});
			D.add("lost " + I.lost.back().match + I.lost.back().reason);
		}
		for (const KnownEscape &K : F.controls) {
			I.controls.push_back(KnownInfo{match_text(K), K.reason});
			D.add("control " + I.controls.back().match + I.controls.back().reason);
		}
		I.fault_class = F.fault_class;
		for (const KnownEscape &K : F.march_c_escapes) {
			I.march_c_escapes.push_back(KnownInfo{match_text(K), K.reason});
			D.add("march " + I.march_c_escapes.back().match + I.march_c_escapes.back().reason);
		}
		D.add(F.fault_class);
		D.add(F.name + F.title + I.rows + I.columns + std::to_string(F.healthy));
		Out.families.push_back(std::move(I));
	}
	for (const Fault &F : Faults) {
		D.add(F.scenario);
	}
	Out.digest = D.text();
	return Out;
}

std::string image_digest(const ElfImage &Image)
{
	Digest D;
	D.add(std::to_string(Image.entry()));
	for (const ElfImage::Segment &S : Image.segments()) {
		D.add(std::to_string(S.addr) + " " + std::to_string(S.mem_size));
		D.add(std::string(S.bytes.begin(), S.bytes.end()));
	}
	return D.text();
}

FaultRecord record_of(const Campaign &C, const Fault &F, const RunResult &R)
{
	const Family &Fam = C.families.at(F.family);
	FaultRecord Rec;
	Rec.index = F.index;
	Rec.family = F.family;
	Rec.number = F.number;
	for (const ParamValue *V : F.values) {
		Rec.labels.push_back(V->label);
	}
	Rec.scenario = F.scenario;
	Rec.run = R;
	const auto First = [&](const std::vector<KnownEscape> &List) {
		for (size_t k = 0; k < List.size(); ++k) {
			if (covers(Fam, List[k], F.values)) {
				return static_cast<int>(k);
			}
		}
		return -1;
	};
	Rec.control = First(Fam.controls);
	if (Rec.control >= 0) {
		// A healthy setting must pass, and keep the board's data; whatever else it gives is
		// the self-test's false alarm.
		if (R.outcome != Outcome::Error && R.outcome != Outcome::TimedOut) {
			Rec.run.outcome = R.outcome == Outcome::Escaped && R.check.empty() ? Outcome::ControlPassed : Outcome::FalseAlarm;
		}
		return Rec;
	}
	// An escape after which the board does not hold what it should is never a known one.
	if (R.outcome == Outcome::Escaped && R.check.empty()) {
		Rec.known = First(Fam.known);
	}
	if (data_lost(Rec)) {
		Rec.lost = First(Fam.lost);
	}
	Rec.march_c_escape = First(Fam.march_c_escapes);
	return Rec;
}

} // namespace vb::coverage
