// libFuzzer target: any bytes as a number's text for the browser build's decimal conversion,
// built here natively, which must answer bit for bit as libstdc++'s from_chars does on every
// text of the number grammar and reject every other. Every length the fuzzer makes counts, and
// every exponent: the curve's reader hands on at most about 210 characters with an exponent
// below 1000 either way, but the conversion itself holds for any text.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "curve/decimal_float.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* end = text.data() + text.size();
    const float untouched = 42.5f;
    float value = untouched;
    DecimalFloat got = decimal_to_float(text.data(), end, value);

    // from_chars also reads a '-', "inf" and "nan", which are not in the grammar.
    float expected = 0.0f;
    std::from_chars_result read =
        std::from_chars(text.data(), end, expected, std::chars_format::general);
    bool in_grammar = !text.empty() && (text[0] == '.' || (text[0] >= '0' && text[0] <= '9')) &&
                      read.ec != std::errc::invalid_argument && read.ptr == end;
    if (!in_grammar) {
        check(got == DecimalFloat::malformed, "a text outside the grammar is malformed");
        check(bits(value) == bits(untouched), "a malformed text leaves the value");
        return 0;
    }
    std::size_t mark = text.find_first_of("eE");
    bool nonzero = text.find_first_of("123456789") < mark;
    if (read.ec == std::errc::result_out_of_range || (expected == 0.0f && nonzero)) {
        check(got == DecimalFloat::beyond_range, "beyond the range where from_chars is");
        check(bits(value) == bits(untouched), "a number beyond the range leaves the value");
        return 0;
    }
    check(got == DecimalFloat::ok, "ok where from_chars converts");
    check(bits(value) == bits(expected), "the float from_chars gives, to the bit");
    return 0;
}
