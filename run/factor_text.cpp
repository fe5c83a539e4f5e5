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

}  // namespace

std::optional<double> parse_factor(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (names_infinity(text)) {
        return sign * std::numeric_limits<double>::infinity();
    }

    std::size_t i = 0;
    const std::string_view whole = take_digits(text, i);
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = take_digits(text, i);
    }
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    // The exponent saturates far beyond any double, so that its own digits cannot overflow.
    constexpr long exponent_limit = 1'000'000;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        const std::string_view digits = take_digits(text, i);
        if (digits.empty()) {
            return std::nullopt;
        }
        for (const char c : digits) {
            exponent = std::min(exponent_limit, exponent * 10 + (c - '0'));
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }

    std::string canonical(whole.empty() ? "0" : whole);
    canonical += '.';
    canonical += fraction.empty() ? "0" : fraction;
    canonical += 'e';
    canonical += std::to_string(exponent);
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Overflow or underflow, told apart by the decimal magnitude of the first
        // significant digit.
        const std::string digits = std::string(whole) + std::string(fraction);
        const auto first = static_cast<long>(digits.find_first_not_of('0'));
        const long magnitude = exponent + static_cast<long>(whole.size()) - 1 - first;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != canonical.data() + canonical.size()) {
        return std::nullopt;
    }
    return sign * value;
}

std::string one_decimal(double value) {
    std::array<char, decimal_buffer_size> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace run
