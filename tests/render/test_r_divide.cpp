// The edge emitter's division by a frame's fixed divisors, done in doubles:
// every quotient must be the truncated one an integer division gives, for
// numerators across the whole 32-bit range, both signs and the values next
// to every multiple of the divisor.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "render/r_local.h"

namespace {

TEST(AxisDivide, QuotientsAreTheTruncatedOnes) {
    // The axis reciprocals run from +-256 up to the "far" 0x7FFFFFFF and
    // the saturated INT32_MIN; small ones give the largest quotients, whose
    // rounding lies nearest the next whole number.
    const int32_t divisors[] = {1, 2, 3, 5, 7, 255, 256, -256, 257, -257, 1000, -4096, 65535, 65536, 123456789,
                                -987654321, 0x40000000, 0x7FFFFFFE, 0x7FFFFFFF, -0x7FFFFFFF, INT32_MIN};
    uint32_t seed = 12345;
    for (const int32_t d : divisors) {
        SCOPED_TRACE(d);
        std::vector<int64_t> numerators = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};
        // Next to the multiples near 0 and near both ends of the range.
        const int64_t top = INT32_MAX / (int64_t)d;
        for (const int64_t k : std::initializer_list<int64_t>{-3, -2, -1, 0, 1, 2, 3, top, top - 1, -top, 1 - top}) {
            const int64_t m = (int64_t)d * k;
            for (int64_t n = m - 1; n <= m + 1; n++) numerators.push_back(n);
        }
        for (int i = 0; i < 2000; i++) {
            seed = seed * 1664525u + 1013904223u;
            numerators.push_back((int32_t)seed);
            numerators.push_back((int32_t)seed >> (i % 31));
        }
        for (const int64_t n : numerators) {
            if (n < INT32_MIN || n > INT32_MAX) continue;
            ASSERT_EQ((int32_t)(n / d), R_Divide((int32_t)n, (double)d)) << n;
        }
    }
}

}  // namespace
