// Formatted console output. Every character goes, unbuffered, to outbyte.
#pragma once

#include <stdarg.h>

#include "hal_types.h"

// Writes one character to the console; provided by the application.
void outbyte(char8 c);

// Conversions: %d %i %u %x %X %p %s %c %%, with '-', a width (a leading 0 pads with zeros),
// a precision for strings, 'l' for 64-bit integers and the %.*s form. Hexadecimal is always
// upper case. Any other conversion character is dropped and consumes no argument.
void hal_printf(const char8 *ctrl1, ...);
void hal_vprintf(const char8 *ctrl1, va_list argp);
