// number_text.cpp -- shortest round-trip decimals and the strict number
// reader shared by the modern text formats (see number_text.h).
#include "encodings/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "encodings/wkt.h"

namespace nerita {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool append_shortest(std::string &out, double v) {
    if (!std::isfinite(v)) return false;
    // Fast path for the usual magnitudes: below 1e15 every double's integer
    // part is exact, so the shortest fixed-point text has the shortest
    // digits laid out as below (zero and its sign included).
    const double magnitude = std::fabs(v);
    if (magnitude < 1e15 && (magnitude >= 1e-6 || magnitude == 0)) {
        char fixed[40];
        const auto res = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed);
        out.append(fixed, size_t(res.ptr - fixed));
        return true;
    }
    // Shortest digits in exponent form: "-d.ddde+XX".
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const char *p = sci;
    const char *const end = res.ptr;
    if (*p == '-') {
        out += '-';
        p++;
    }
    char digits[24];
    int k = 0;
    for (; p < end && *p != 'e'; p++)
        if (*p != '.') digits[k++] = *p;
    int exponent = 0;
    if (p < end) {  // "e+XX" / "e-XX"
        const bool negative = p[1] == '-';
        for (const char *e = p + 2; e < end; e++) exponent = exponent * 10 + (*e - '0');
        if (negative) exponent = -exponent;
    }
    const int n = exponent + 1;  // digits before the decimal point
    if (k <= n && n <= 21) {
        out.append(digits, size_t(k));
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, size_t(n));
        out += '.';
        out.append(digits + n, size_t(k - n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out.append(digits, size_t(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, size_t(k - 1));
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return true;
}

bool append_number(std::string &out, double v, int precision) {
    if (precision < 0) return append_shortest(out, v);
    if (!std::isfinite(v)) return false;
    append_fixed(out, v, precision);
    return true;
}

const char *read_number(const char *p, const char *end, double &v, bool &out_of_range) {
    out_of_range = false;
    const char *q = p;
    if (q < end && (*q == '-' || *q == '+')) q++;
    const char *const mantissa = q;
    while (q < end && is_digit(*q)) q++;
    bool any_digit = q > mantissa;
    if (q < end && *q == '.') {
        q++;
        const char *fraction = q;
        while (q < end && is_digit(*q)) q++;
        any_digit = any_digit || q > fraction;
    }
    if (!any_digit) return nullptr;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char *e = q + 1;
        if (e < end && (*e == '-' || *e == '+')) e++;
        const char *exp_digits = e;
        while (e < end && is_digit(*e)) e++;
        if (e == exp_digits) return nullptr;
        q = e;
    }
    // from_chars takes no leading '+'.
    const char *first = *p == '+' ? p + 1 : p;
    const auto res = std::from_chars(first, q, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        out_of_range = true;
        return nullptr;
    }
    if (res.ec != std::errc() || res.ptr != q) return nullptr;
    return q;
}

}  // namespace nerita
