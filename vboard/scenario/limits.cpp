#include "limits.h"

namespace vb::scenario {

namespace {

// A scan of TOML's structure: keys with their dotted parts, table headers, and values with
// their arrays, inline tables and strings. It stops quietly at the first byte it does not
// understand: the reader stops there too, having built no more than the scan has checked.
class Scan {
public:
	Scan(std::string_view Text, const std::string &Name, const char *Kind) : t_(Text), name_(Name), kind_(Kind) {}

	void document()
	{
		if (t_.substr(0, 3) == "\xEF\xBB\xBF") {
			p_ = 3;
		}
		unsigned Base = 0; // the depth of the table the last header opened
		while (ok_ && p_ < t_.size()) {
			blanks();
			if (at('\n')) {
				newline();
			} else if (at('#')) {
				comment();
			} else if (at('[')) {
				const bool ArrayOfTables = peek(1) == '[';
				p_ += ArrayOfTables ? 2 : 1;
				Base = key() + (ArrayOfTables ? 1 : 0);
				check_depth(Base);
				expect(']');
				if (ArrayOfTables) {
					expect(']');
				}
				line_end();
			} else if (p_ < t_.size()) {
				key_value(Base);
				line_end();
			}
		}
	}

private:
	char peek(size_t Ahead = 0) const { return p_ + Ahead < t_.size() ? t_[p_ + Ahead] : '\0'; }
	bool at(char C) const { return ok_ && p_ < t_.size() && t_[p_] == C; }
	void expect(char C)
	{
		if (at(C)) {
			++p_;
		} else {
			ok_ = false;
		}
	}
	void newline()
	{
		++p_;
		++line_;
	}
	void blanks()
	{
		while (at(' ') || at('\t') || at('\r')) {
			++p_;
		}
	}
	void comment()
	{
		while (ok_ && p_ < t_.size() && t_[p_] != '\n') {
			++p_;
		}
	}
	// Blanks, comments and newlines, as arrays allow between their values.
	void space()
	{
		for (;;) {
			blanks();
			if (at('\n')) {
				newline();
			} else if (at('#')) {
				comment();
			} else {
				return;
			}
		}
	}
	void line_end()
	{
		blanks();
		if (at('#')) {
			comment();
		}
		if (p_ < t_.size() && !at('\n')) {
			ok_ = false;
		}
	}

	void check_depth(unsigned Depth)
	{
		if (ok_ && Depth > kMaxDepth) {
			throw ScenarioError{name_, line_, "",
					    "nested " + std::to_string(Depth) + " levels deep; a " + kind_ + " nests tables, dotted keys, "
					    "arrays and inline tables at most " + std::to_string(kMaxDepth) + " deep"};
		}
	}

	// A key or a header's name: its parts, separated by dots.
	unsigned key()
	{
		const size_t Start = p_;
		unsigned Parts = 0;
		for (;;) {
			blanks();
			if (at('"') || at('\'')) {
				string_value(false);
			} else if (!bare()) {
				ok_ = false;
			}
			++Parts;
			if (p_ - Start > kMaxKeyBytes) {
				throw ScenarioError{name_, line_, "",
						    "a key longer than " + std::to_string(kMaxKeyBytes) + " bytes; " + kind_ + " keys are short words"};
			}
			blanks();
			if (!ok_ || !at('.')) {
				return Parts;
			}
			++p_;
		}
	}
	bool bare()
	{
		const size_t Start = p_;
		while (p_ < t_.size()) {
			const char C = t_[p_];
			if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '-')) {
				break;
			}
			++p_;
		}
		return p_ > Start;
	}

	void key_value(unsigned Depth)
	{
		const unsigned Here = Depth + key();
		check_depth(Here);
		blanks();
		expect('=');
		blanks();
		value(Here);
	}

	void value(unsigned Depth)
	{
		if (at('"') || at('\'')) {
			string_value(true);
		} else if (at('[')) {
			check_depth(Depth + 1);
			++p_;
			for (space(); ok_ && !at(']'); space()) {
				value(Depth + 1);
				space();
				if (!at(',')) {
					break;
				}
				++p_;
			}
			expect(']');
		} else if (at('{')) {
			++p_;
			blanks();
			while (ok_ && !at('}')) {
				key_value(Depth); // the table is the value at Depth; its keys go below it
				blanks();
				if (!at(',')) {
					break;
				}
				++p_;
				blanks();
			}
			expect('}');
		} else {
			// A number, a boolean or a date: up to what ends a value.
			const size_t Start = p_;
			while (p_ < t_.size() && std::string_view(",]}#\n").find(t_[p_]) == std::string_view::npos) {
				++p_;
			}
			ok_ = ok_ && p_ > Start;
		}
	}

	// A basic or literal string; in a value also the multi-line forms.
	void string_value(bool MultiLine)
	{
		const char Quote = t_[p_];
		const bool Triple = MultiLine && peek(1) == Quote && peek(2) == Quote;
		p_ += Triple ? 3 : 1;
		while (ok_ && p_ < t_.size()) {
			const char C = t_[p_];
			if (C == '\\' && Quote == '"') {
				p_ += 2;
				if (p_ - 1 < t_.size() && t_[p_ - 1] == '\n') {
					++line_;
				}
				continue;
			}
			if (C == '\n') {
				if (!Triple) {
					ok_ = false;
					return;
				}
				newline();
				continue;
			}
			if (C == Quote && (!Triple || (peek(1) == Quote && peek(2) == Quote))) {
				p_ += Triple ? 3 : 1;
				for (int Extra = 0; Triple && Extra < 2 && at(Quote); ++Extra) {
					++p_; // up to two quotes may close the content itself
				}
				return;
			}
			++p_;
		}
		ok_ = false;
	}

	std::string_view t_;
	const std::string &name_;
	std::string kind_;
	size_t p_ = 0;
	unsigned line_ = 1;
	bool ok_ = true;
};

} // namespace

void check_limits(std::string_view Text, const std::string &Name, const FileLimits &Limits)
{
	if (Text.size() > Limits.max_bytes) {
		throw ScenarioError{Name, 0, "",
				    "larger than a " + std::string(Limits.kind) + " file may be (" + std::to_string(Limits.max_bytes >> 20) + " MiB)"};
	}
	Scan(Text, Name, Limits.kind).document();
}

} // namespace vb::scenario
