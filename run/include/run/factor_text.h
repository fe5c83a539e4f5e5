#pragma once
// How an enhancer factor is read from text and written back, the same in the window's
// entries and the command's options. No Qt.

#include <optional>
#include <string>
#include <string_view>

namespace run {

// Reads a typed factor. Accepted, with blanks around: an optional sign, then digits with an
// optional point (digits on at least one side of it), then an optional exponent
// ("e"/"E", optional sign, digits); or the words "inf" / "infinity" in any letter case.
// A number too large for a double is an infinity, one too small is zero. Everything else
// (empty text, letters, "nan", a decimal comma, full-width digits or point) is no number.
// Callers decide what an infinity means: the window clamps it, the command refuses it.
std::optional<double> parse_factor(std::string_view text);

// Rounded to one decimal place from the exact binary value, an exact tie going to the even
// digit, always one digit after the point: 2 -> "2.0", 2.25 -> "2.2", 2.35 -> "2.4".
// Independent of the C locale.
std::string one_decimal(double value);

}  // namespace run
