#include "io_tests/sine_table.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int MANTISSA_BITS = 40;

// A number of the 40-bit format, held in a long double with at most 40
// significant bits. Sums, products and quotients are computed in long double
// and chopped toward zero.
class Mantissa40 {
public:
    // A constant of the program: rounded to the nearest 40-bit number.
    explicit Mantissa40(long double constant) : m_value(to_40_bits(constant, Rounding::nearest)) {}

    long double value() const { return m_value; }

    friend Mantissa40 operator+(Mantissa40 a, Mantissa40 b) { return chopped(a.m_value + b.m_value); }
    friend Mantissa40 operator*(Mantissa40 a, Mantissa40 b) { return chopped(a.m_value * b.m_value); }
    friend Mantissa40 operator/(Mantissa40 a, Mantissa40 b) { return chopped(a.m_value / b.m_value); }

    // The format's sine chops like the rest. A long-double sine that came out
    // exactly on a 40-bit step may have been rounded up onto it (at the crest,
    // where the true value lies a hair below 1 for every argument the format
    // holds), so it is taken one long-double unit toward zero before chopping.
    friend Mantissa40 sin(Mantissa40 x) { return chopped(std::nextafter(std::sin(x.m_value), 0.0L)); }

private:
    enum class Rounding { nearest, toward_zero };

    static Mantissa40 chopped(long double exact) {
        Mantissa40 result(0.0L);
        result.m_value = to_40_bits(exact, Rounding::toward_zero);
        return result;
    }

    static long double to_40_bits(long double x, Rounding rounding) {
        if (x == 0.0L || !std::isfinite(x)) return x;
        int exponent = 0;
        const long double mantissa = std::ldexp(std::frexp(x, &exponent), MANTISSA_BITS);
        const long double kept = rounding == Rounding::nearest ? std::nearbyint(mantissa) : std::trunc(mantissa);
        return std::ldexp(kept, exponent - MANTISSA_BITS);
    }

    long double m_value = 0.0L;
};

template <typename Number>
Number constant(long double value) {
    if constexpr (std::is_same_v<Number, Mantissa40>) {
        return Mantissa40(value);
    } else {
        return static_cast<Number>(value);
    }
}

long double to_long_double(float x) { return x; }
long double to_long_double(double x) { return x; }
long double to_long_double(Mantissa40 x) { return x.value(); }

using std::sin;

template <typename Number>
Number angle_of(SineAngle angle, int i) {
    const Number hundred = constant<Number>(100);
    switch (angle) {
    case SineAngle::i_times_6_283:
        return constant<Number>(i) * constant<Number>(6.283L) / hundred;
    case SineAngle::two_i_times_3_1415927:
        return constant<Number>(2 * i) * constant<Number>(3.1415927L) / hundred;
    case SineAngle::i_times_two_pi:
        return constant<Number>(i) * constant<Number>(2) * constant<Number>(std::numbers::pi_v<long double>) / hundred;
    }
    return constant<Number>(0);
}

template <typename Number>
SineTable computed_table(SineAngle angle, RealToCode rule) {
    SineTable table{};
    const Number middle = constant<Number>(2048);
    const Number swing = constant<Number>(2000);
    for (int i = 0; i < SINE_POINTS; ++i) {
        const Number value = middle + swing * sin(angle_of<Number>(angle, i));
        table[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(real_to_code(rule, static_cast<double>(to_long_double(value))));
    }
    return table;
}

// The constants reach float and double as their own literals would, not off by a double rounding.
static_assert(static_cast<float>(6.283L) == 6.283f && static_cast<double>(6.283L) == 6.283);
static_assert(static_cast<float>(3.1415927L) == 3.1415927f && static_cast<double>(3.1415927L) == 3.1415927);
static_assert(static_cast<double>(std::numbers::pi_v<long double>) == std::numbers::pi);

}  // namespace

SineTable build_sine_table(SineAngle angle, SineArithmetic arithmetic, RealToCode rule) {
    switch (arithmetic) {
    case SineArithmetic::single_precision: return computed_table<float>(angle, rule);
    case SineArithmetic::double_precision: return computed_table<double>(angle, rule);
    case SineArithmetic::mantissa_40_bits: return computed_table<Mantissa40>(angle, rule);
    }
    return {};
}
