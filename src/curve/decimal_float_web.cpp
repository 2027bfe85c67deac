#include "decimal_float.h"

#include <cstdint>
#include <cstring>

// The browser build converts with integers alone. Its C library's strtof rounds correctly, but it
// computes in 128-bit long double, which wasm does in software: that code was a good part of the
// page. The number d x 10^E is the fraction num / den of two exact integers, and the float is the
// quotient of one long division by a power of two, rounded half to even on its remainder.

namespace {

// Significant digits kept; past them only whether any was nonzero counts, as a digit 1 after
// them. Rounding to a float needs at most 113 significant digits to tell on which side of a
// halfway point between two floats a number lies, so the value rounds as the whole text would.
const int kept_digits = 200;

// A first digit's power of ten past these is beyond the float range without a conversion:
// 10^39 is above the largest float, 3.4e38, and 10^-46 is below half the smallest, 1.4e-45.
const int highest_exponent = 38;
const int lowest_exponent = -46;

// Exponent digits past this value are still read but no longer counted: far past the range.
const std::int64_t exponent_limit = 1000000000;

// The float's exponent: the value is m x 2^e with m below 2^24 and e at least this.
const int lowest_binary_exponent = -149;

// The largest integer the conversion holds is below 10^(kept digits + 1 + 46) x 2^25: the
// denominator of the smallest numbers shifted for 25 quotient bits (log2(10) < 3.33). A shift
// writes one limb above its result before it trims it.
const int largest_bits = (kept_digits + 1 - lowest_exponent) * 333 / 100 + 1 + 25;
const int limb_count = largest_bits / 32 + 2;

// An unsigned integer in 32-bit limbs, the lowest first; `size` limbs are in use, the highest of
// them nonzero, so that 0 has none.
struct BigInt {
    std::uint32_t limbs[limb_count];
    int size;
};

const std::uint32_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

void set_small(BigInt& n, std::uint32_t value) {
    n.limbs[0] = value;
    n.size = value != 0 ? 1 : 0;
}

// n = n x factor + add.
void multiply_add(BigInt& n, std::uint32_t factor, std::uint32_t add) {
    std::uint64_t carry = add;
    for (int i = 0; i < n.size; ++i) {
        carry += static_cast<std::uint64_t>(n.limbs[i]) * factor;
        n.limbs[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0)
        n.limbs[n.size++] = static_cast<std::uint32_t>(carry);
}

void multiply_power_of_ten(BigInt& n, int exponent) {
    for (; exponent >= 9; exponent -= 9)
        multiply_add(n, powers_of_ten[9], 0);
    multiply_add(n, powers_of_ten[exponent], 0);
}

void shift_left(BigInt& n, int bits) {
    if (n.size == 0)
        return;
    int whole = bits / 32;
    int part = bits % 32;
    // The limb above the highest, for the bits shifted out of it.
    n.limbs[n.size] = 0;
    for (int i = n.size; i >= 0; --i) {
        std::uint32_t low = part != 0 && i > 0 ? n.limbs[i - 1] >> (32 - part) : 0;
        n.limbs[i + whole] = (n.limbs[i] << part) | low;
    }
    for (int i = 0; i < whole; ++i)
        n.limbs[i] = 0;
    n.size += whole + 1;
    if (n.limbs[n.size - 1] == 0)
        --n.size;
}

void shift_right_one(BigInt& n) {
    for (int i = 0; i < n.size; ++i) {
        std::uint32_t high = i + 1 < n.size ? n.limbs[i + 1] << 31 : 0;
        n.limbs[i] = (n.limbs[i] >> 1) | high;
    }
    if (n.size > 0 && n.limbs[n.size - 1] == 0)
        --n.size;
}

int bit_length(const BigInt& n) {
    if (n.size == 0)
        return 0;
    int bits = (n.size - 1) * 32;
    for (std::uint32_t top = n.limbs[n.size - 1]; top != 0; top >>= 1)
        ++bits;
    return bits;
}

bool less(const BigInt& a, const BigInt& b) {
    if (a.size != b.size)
        return a.size < b.size;
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limbs[i] != b.limbs[i])
            return a.limbs[i] < b.limbs[i];
    }
    return false;
}

// a = a - b, where b is at most a.
void subtract(BigInt& a, const BigInt& b) {
    std::uint32_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t take = static_cast<std::uint64_t>(i < b.size ? b.limbs[i] : 0) + borrow;
        borrow = a.limbs[i] < take ? 1 : 0;
        a.limbs[i] = static_cast<std::uint32_t>(a.limbs[i] - take);
    }
    while (a.size > 0 && a.limbs[a.size - 1] == 0)
        --a.size;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

DecimalFloat decimal_to_float(const char* begin, const char* end, float& value) {
    // The significant digits into `num`, the first 200 of them; value = num x 10^scale.
    BigInt num;
    set_small(num, 0);
    int digits = 0;
    bool dropped_nonzero = false;
    bool any_digit = false;
    bool after_point = false;
    std::int64_t scale = 0;
    const char* p = begin;
    for (; p < end; ++p) {
        if (*p == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (!is_digit(*p))
            break;
        any_digit = true;
        int digit = *p - '0';
        if (digits < kept_digits && (digits > 0 || digit != 0)) {
            multiply_add(num, 10, static_cast<std::uint32_t>(digit));
            ++digits;
            scale -= after_point ? 1 : 0;
        } else if (digits == 0) {
            // A leading zero only moves the point.
            scale -= after_point ? 1 : 0;
        } else {
            dropped_nonzero = dropped_nonzero || digit != 0;
            scale += after_point ? 0 : 1;
        }
    }
    if (!any_digit)
        return DecimalFloat::malformed;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end)
            return DecimalFloat::malformed;
        std::int64_t exponent = 0;
        for (; p < end && is_digit(*p); ++p) {
            if (exponent < exponent_limit)
                exponent = exponent * 10 + (*p - '0');
        }
        scale += negative ? -exponent : exponent;
    }
    if (p != end)
        return DecimalFloat::malformed;

    if (digits == 0) {
        value = 0.0f;
        return DecimalFloat::ok;
    }
    if (dropped_nonzero) {
        multiply_add(num, 10, 1);
        ++digits;
        --scale;
    }
    std::int64_t first_exponent = scale + digits - 1;
    if (first_exponent > highest_exponent || first_exponent < lowest_exponent)
        return DecimalFloat::beyond_range;

    // value = num / den, both integers.
    int decimal_exponent = static_cast<int>(scale);
    BigInt den;
    set_small(den, 1);
    if (decimal_exponent > 0)
        multiply_power_of_ten(num, decimal_exponent);
    else
        multiply_power_of_ten(den, -decimal_exponent);

    // The value lies in [2^(t-1), 2^(t+1)). The float is m x 2^e with 24 bits of m when it is
    // normal; q = value x 2^(1-e), which has one bit more, is the quotient of the division.
    int t = bit_length(num) - bit_length(den);
    int e = t - 23 > lowest_binary_exponent ? t - 23 : lowest_binary_exponent;
    if (1 - e > 0)
        shift_left(num, 1 - e);
    else
        shift_left(den, e - 1);
    BigInt divisor = den;
    shift_left(divisor, 24);
    // A value below 2^t that is a normal float has a q of only 24 bits here: the bit below is
    // needed for rounding, so e goes one lower.
    if (e > lowest_binary_exponent && less(num, divisor)) {
        shift_left(num, 1);
        --e;
    }

    // q, below 2^25, one bit at a time, from divisor = den x 2^24 down to den; num is left
    // holding the remainder.
    std::uint32_t q = 0;
    for (int bit = 24; bit >= 0; --bit) {
        q <<= 1;
        if (!less(num, divisor)) {
            subtract(num, divisor);
            q |= 1;
        }
        if (bit > 0)
            shift_right_one(divisor);
    }
    std::uint32_t m = q >> 1;
    if ((q & 1) != 0 && (num.size != 0 || (m & 1) != 0))
        ++m;
    if (m == 0)
        return DecimalFloat::beyond_range;

    // The exponent field is e + 150 for an m of 24 bits and 0 for a subnormal one, which has no
    // bit 23; adding m with its bit 23 to (e + 149) << 23 gives both, and a rounding up to 2^24,
    // or to the smallest normal, carries into the exponent.
    std::uint32_t result = (static_cast<std::uint32_t>(e - lowest_binary_exponent) << 23) + m;
    if (result >= 0x7f800000u)
        return DecimalFloat::beyond_range;
    std::memcpy(&value, &result, sizeof value);
    return DecimalFloat::ok;
}
