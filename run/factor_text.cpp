#include "run/factor_text.h"

#include "engine/paths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

namespace run {

namespace {

// Large enough for the fixed form of any double.
constexpr std::size_t decimal_buffer_size = 512;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool names_infinity(std::string_view text) {
    const std::string word = engine::ascii_lower(std::string(text));
    return word == "inf" || word == "infinity";
}

std::string_view take_digits(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
    }
    return text.substr(start, i - start);
}

// The text without blanks at either end.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// -1.0 after a leading '-', else 1.0; the sign, if any, is taken off `text`.
double take_sign(std::string_view& text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return negative ? -1.0 : 1.0;
}

// The digits of a decimal number: whole part, fraction, and exponent.
struct DecimalParts {
    std::string_view whole;
    std::string_view fraction;
    long exponent = 0;
};

// "e" or "E", an optional sign and digits, from text[i] on; 0 when there is no "e"; nullopt
// for an "e" without digits. Saturates far beyond any double, so that its own digits
// cannot overflow.
std::optional<long> take_exponent(std::string_view text, std::size_t& i) {
    constexpr long exponent_limit = 1'000'000;
    if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) {
        return 0;
    }
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view digits = take_digits(text, i);
    if (digits.empty()) {
        return std::nullopt;
    }
    long exponent = 0;
    for (const char c : digits) {
        exponent = std::min(exponent_limit, exponent * 10 + (c - '0'));
    }
    return negative ? -exponent : exponent;
}

// "digits[.digits][e[sign]digits]", the whole of `text`; nullopt for anything else.
std::optional<DecimalParts> split_decimal(std::string_view text) {
    DecimalParts parts;
    std::size_t i = 0;
    parts.whole = take_digits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        parts.fraction = take_digits(text, i);
    }
    if (parts.whole.empty() && parts.fraction.empty()) {
        return std::nullopt;
    }
    const std::optional<long> exponent = take_exponent(text, i);
    if (!exponent || i != text.size()) {
        return std::nullopt;
    }
    parts.exponent = *exponent;
    return parts;
}

// The value of the parts, correctly rounded; infinity or 0 beyond a double's range.
std::optional<double> decimal_value(const DecimalParts& parts) {
    std::string canonical(parts.whole.empty() ? "0" : parts.whole);
    canonical += '.';
    canonical += parts.fraction.empty() ? "0" : parts.fraction;
    canonical += 'e';
    canonical += std::to_string(parts.exponent);
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Overflow or underflow, told apart by the decimal magnitude of the first
        // significant digit.
        const std::string digits = std::string(parts.whole) + std::string(parts.fraction);
        const auto first = static_cast<long>(digits.find_first_not_of('0'));
        const long magnitude = parts.exponent + static_cast<long>(parts.whole.size()) - 1 - first;
        return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc{} || end != canonical.data() + canonical.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> parse_factor(std::string_view text) {
    text = trimmed(text);
    const double sign = take_sign(text);
    if (names_infinity(text)) {
        return sign * std::numeric_limits<double>::infinity();
    }
    const std::optional<DecimalParts> parts = split_decimal(text);
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<double> value = decimal_value(*parts);
    if (!value) {
        return std::nullopt;
    }
    return sign * *value;
}

std::string one_decimal(double value) {
    std::array<char, decimal_buffer_size> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace run
