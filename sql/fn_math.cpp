// fn_math.cpp -- mathematical SQL functions and the variance and standard
// deviation aggregates:
//
//     SELECT sqrt(2), log(8, 2), round(2.5), abs(-5), degrees(pi());
//     SELECT var_pop(v), var_samp(v), stddev_pop(v), stddev_samp(v) FROM t;
//
// Arguments are numeric (INTEGER or FLOAT); any other value, NULL included,
// gives NULL, and the aggregates skip such rows.  Where the mathematics has
// no answer (a domain or range error reported by the runtime) the result is
// NULL as well.  "abs" and the one-argument "round" take the place of the
// engine's own functions on connections where the library is loaded.
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// The one numeric argument of a scalar function; false when it is not numeric.
bool numeric_arg(const Call &call, int i, double &x) {
    if (!kind_matches('R', call.type(i))) return false;
    x = call.real(i);
    return true;
}

// Calls fn(x) for a numeric argument and returns its value.
template <class F>
void unary(sqlite3_context *ctx, sqlite3_value **argv, F &&fn) {
    Call call(ctx, 1, argv);
    double x;
    if (!numeric_arg(call, 0, x)) return call.null();
    call.double_result(fn(x));
}

// As unary(), but NULL when the runtime reports one of the errno values in
// the mask (domain and/or range errors).
enum MathError { kDomain = 1, kRange = 2 };
bool reported(int mask) { return ((mask & kDomain) && errno == EDOM) || ((mask & kRange) && errno == ERANGE); }

template <class F>
void unary_checked(sqlite3_context *ctx, sqlite3_value **argv, int mask, F &&fn) {
    Call call(ctx, 1, argv);
    double x;
    if (!numeric_arg(call, 0, x)) return call.null();
    errno = 0;
    const double r = fn(x);
    if (reported(mask) || std::isnan(r)) return call.null();
    call.double_result(r);
}

double ln_of(double x) { return std::log(x); }

}  // namespace

void fn_abs(sqlite3_context *ctx, int, sqlite3_value **argv) {
    Call call(ctx, 1, argv);
    if (call.type(0) == SQLITE_INTEGER) {
        const sqlite3_int64 v = call.integer64(0);
        // The magnitude of the most negative integer has no INTEGER form.
        if (v == INT64_MIN) return call.double_result(9223372036854775808.0);
        return call.int64_result(v < 0 ? -v : v);
    }
    if (call.type(0) == SQLITE_FLOAT) return call.double_result(std::fabs(call.real(0)));
    call.null();
}

void fn_acos(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary_checked(ctx, argv, kDomain, [](double x) { return std::acos(x); });
}
void fn_asin(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary_checked(ctx, argv, kDomain, [](double x) { return std::asin(x); });
}
void fn_atan(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::atan(x); });
}
void fn_cos(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::cos(x); });
}
void fn_sin(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::sin(x); });
}
void fn_tan(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::tan(x); });
}
void fn_exp(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::exp(x); });
}

void fn_cot(sqlite3_context *ctx, int, sqlite3_value **argv) {
    Call call(ctx, 1, argv);
    double x;
    if (!numeric_arg(call, 0, x)) return call.null();
    const double t = std::tan(x);
    if (t == 0.0) return call.null();
    call.double_result(1.0 / t);
}

void fn_ceil(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::ceil(x); });
}
void fn_floor(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return std::floor(x); });
}
void fn_degrees(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return x * kRadToDeg; });
}
void fn_radians(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return x * kDegToRad; });
}

void fn_ln(sqlite3_context *ctx, int, sqlite3_value **argv) { unary_checked(ctx, argv, kDomain | kRange, ln_of); }
// Base 2 and base 10 use the runtime's own functions, which are exact on
// powers of the base (log10(1000) is 3, not 2.9999999999999996 as the
// quotient of two natural logarithms gives).
void fn_log2(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary_checked(ctx, argv, kDomain | kRange, [](double x) { return std::log2(x); });
}
void fn_log10(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary_checked(ctx, argv, kDomain | kRange, [](double x) { return std::log10(x); });
}

// log(x, b): the logarithm of x in base b, for x > 0 and b > 1.
void fn_log(sqlite3_context *ctx, int, sqlite3_value **argv) {
    Call call(ctx, 2, argv);
    double x, b;
    if (!numeric_arg(call, 0, x) || !numeric_arg(call, 1, b)) return call.null();
    if (x <= 0.0 || b <= 1.0) return call.null();
    errno = 0;
    const double lx = std::log(x);
    if (reported(kDomain | kRange)) return call.null();
    const double lb = std::log(b);
    if (reported(kDomain | kRange)) return call.null();
    call.double_result(lx / lb);
}

void fn_pow(sqlite3_context *ctx, int, sqlite3_value **argv) {
    Call call(ctx, 2, argv);
    double x, y;
    if (!numeric_arg(call, 0, x) || !numeric_arg(call, 1, y)) return call.null();
    errno = 0;
    const double r = std::pow(x, y);
    if (reported(kDomain)) return call.null();
    call.double_result(r);
}

void fn_pi(sqlite3_context *ctx, int, sqlite3_value **) { sqlite3_result_double(ctx, kPi); }

void fn_round(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return math_round(x); });
}

void fn_sign(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary(ctx, argv, [](double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); });
}

void fn_sqrt(sqlite3_context *ctx, int, sqlite3_value **argv) {
    unary_checked(ctx, argv, kDomain, [](double x) { return std::sqrt(x); });
}

// ---- variance and standard deviation ---------------------------------------

namespace {

// Running state of Welford's update, in the engine's aggregate context
// (zero-filled on first use).
struct VarianceState {
    int32_t initialised;
    double mean;
    double sum_sq;  // sum of squared deviations from the mean
    double count;
};

// The state of a group that counted at least one value; null otherwise.
const VarianceState *counted_state(sqlite3_context *ctx) {
    auto *s = static_cast<VarianceState *>(sqlite3_aggregate_context(ctx, 0));
    return s && s->initialised ? s : nullptr;
}

// sum_sq divided by count (population) or count - 1 (sample); NULL for a
// group without values, and for a sample of one value.
void variance_result(sqlite3_context *ctx, bool sample, bool root) {
    const VarianceState *s = counted_state(ctx);
    const double divisor = s ? (sample ? s->count - 1.0 : s->count) : 0.0;
    if (!s || divisor <= 0.0) return sqlite3_result_null(ctx);
    const double v = s->sum_sq / divisor;
    sqlite3_result_double(ctx, root ? std::sqrt(v) : v);
}

}  // namespace

void fn_variance_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
    Call call(ctx, 1, argv);
    double x;
    if (!numeric_arg(call, 0, x)) return;
    auto *s = static_cast<VarianceState *>(sqlite3_aggregate_context(ctx, int(sizeof(VarianceState))));
    if (!s) return;
    if (!s->initialised) {
        s->initialised = 1;
        s->count = 1.0;
        s->mean = x;
        s->sum_sq = 0.0;
        return;
    }
    const double n = s->count + 1.0;
    const double delta = x - s->mean;
    s->mean += delta / n;
    s->sum_sq += delta * delta * (n - 1.0) / n;
    s->count = n;
}

void fn_var_pop_final(sqlite3_context *ctx) { variance_result(ctx, false, false); }
void fn_var_samp_final(sqlite3_context *ctx) { variance_result(ctx, true, false); }
void fn_stddev_pop_final(sqlite3_context *ctx) { variance_result(ctx, false, true); }
void fn_stddev_samp_final(sqlite3_context *ctx) { variance_result(ctx, true, true); }

}  // namespace nerita::sql
