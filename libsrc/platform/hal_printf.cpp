#include "hal_printf.h"

namespace {

// State of one conversion.
struct params_s {
	s32 len;
	s32 num1;
	s32 num2;
	char8 pad_character;
	s32 do_padding;
	s32 left_flag;
	s32 unsigned_flag;
};
typedef params_s params_t;

constexpr params_t kConversionStart = {0, 0, 32767, ' ', 0, 0, 0};
constexpr char8 kDigits[] = "0123456789ABCDEF";

void padding(s32 count, const params_t *par)
{
	for (s32 i = count; i > 0; --i) {
		outbyte(par->pad_character);
	}
}

// Writes the len characters of buf, which holds the number least significant digit first.
void outdigits(const char8 *buf, params_t *par)
{
	if (par->do_padding != 0 && par->left_flag == 0) {
		padding(par->num1 - par->len, par);
	}
	for (s32 i = par->len; i > 0; --i) {
		outbyte(buf[i - 1]);
	}
	if (par->do_padding != 0 && par->left_flag != 0) {
		padding(par->num1 - par->len, par);
	}
}

template <class Unsigned, int BufSize> void convert(Unsigned magnitude, bool negative, u32 base, params_t *par)
{
	char8 buf[BufSize];
	s32 n = 0;
	do {
		buf[n++] = kDigits[magnitude % base];
		magnitude /= base;
	} while (magnitude != 0U);
	if (negative) {
		buf[n++] = '-';
	}
	par->len = n;
	outdigits(buf, par);
}

// A 32-bit number, in a 32-character work buffer.
void outnum(s32 n, u32 base, params_t *par)
{
	const bool negative = par->unsigned_flag == 0 && base == 10U && n < 0;
	const u32 bits = static_cast<u32>(n);
	convert<u32, 32>(negative ? 0U - bits : bits, negative, base, par);
}

// A 64-bit number, in a 64-character work buffer.
void outnum1(s64 n, u32 base, params_t *par)
{
	const bool negative = par->unsigned_flag == 0 && base == 10U && n < 0;
	const u64 bits = static_cast<u64>(n);
	convert<u64, 64>(negative ? 0U - bits : bits, negative, base, par);
}

void outs(const char8 *lp, params_t *par)
{
	s32 length = 0;
	if (lp != nullptr) {
		while (lp[length] != '\0') {
			++length;
		}
	}
	par->len = length;
	if (par->do_padding != 0 && par->left_flag == 0) {
		padding(par->num1 - par->len, par);
	}
	for (s32 i = 0; i < length && i < par->num2; ++i) {
		outbyte(lp[i]);
	}
	if (par->do_padding != 0 && par->left_flag != 0) {
		padding(par->num1 - par->len, par);
	}
}

// Reads a run of decimal digits, saturating at the largest s32.
s32 getnum(const char8 **linep)
{
	s32 n = 0;
	const char8 *cp = *linep;
	while (*cp >= '0' && *cp <= '9') {
		const s32 digit = *cp - '0';
		n = (n > (0x7FFFFFFF - digit) / 10) ? 0x7FFFFFFF : n * 10 + digit;
		++cp;
	}
	*linep = cp;
	return n;
}

char8 lower(char8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<char8>(c - 'A' + 'a') : c; }

} // namespace

void hal_printf(const char8 *ctrl1, ...)
{
	va_list argp;
	va_start(argp, ctrl1);
	hal_vprintf(ctrl1, argp);
	va_end(argp);
}

void hal_vprintf(const char8 *ctrl1, va_list argp)
{
	if (ctrl1 == nullptr) {
		return;
	}
	const char8 *ctrl = ctrl1;
	while (*ctrl != '\0') {
		if (*ctrl != '%') {
			outbyte(*ctrl);
			++ctrl;
			continue;
		}
		++ctrl;
		params_t par = kConversionStart;
		bool long_flag = false;
		bool dot_flag = false;

		// Modifiers, up to the conversion character.
		for (;;) {
			const char8 ch = *ctrl;
			if (ch == '\0') {
				return; // the format ends inside a conversion
			}
			if (ch >= '0' && ch <= '9') {
				if (dot_flag) {
					par.num2 = getnum(&ctrl);
				} else {
					if (ch == '0') {
						par.pad_character = '0';
					}
					par.num1 = getnum(&ctrl);
					par.do_padding = 1;
				}
				continue;
			}
			++ctrl;
			const char8 conv = lower(ch);
			if (conv == '-') {
				par.left_flag = 1;
				continue;
			}
			if (conv == 'l') {
				long_flag = true;
				continue;
			}
			if (conv == '.') {
				if (ctrl[0] == '*' && lower(ctrl[1]) == 's') {
					// %.*s: a count, then the string; no padding.
					ctrl += 2;
					const s32 count = va_arg(argp, s32);
					const char8 *str = va_arg(argp, const char8 *);
					for (s32 i = 0; str != nullptr && i < count && str[i] != '\0'; ++i) {
						outbyte(str[i]);
					}
					break;
				}
				dot_flag = true;
				continue;
			}
			switch (conv) {
			case 'd':
			case 'i':
			case 'u':
			case 'x': {
				const u32 base = (conv == 'x') ? 16U : 10U;
				par.unsigned_flag = (conv == 'u' || conv == 'x') ? 1 : 0;
				if (long_flag) {
					outnum1(va_arg(argp, s64), base, &par);
				} else {
					outnum(va_arg(argp, s32), base, &par);
				}
				break;
			}
			case 'p':
				par.unsigned_flag = 1;
				outnum1(static_cast<s64>(va_arg(argp, u64)), 16U, &par);
				break;
			case 's':
				outs(va_arg(argp, const char8 *), &par);
				break;
			case 'c':
				outbyte(static_cast<char8>(va_arg(argp, s32) & 0xFF));
				break;
			case '%':
				outbyte('%');
				break;
			default:
				break; // dropped: consumes no argument
			}
			break;
		}
	}
}
