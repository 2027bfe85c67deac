#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Random curve-file text that reaches the corners of the reading rules: shared anchor x values,
// short and long lines, empty and blank lines, bad tokens, signs, exponents, numbers of many
// digits, values beyond and below the float range, CRLF line ends and stray bytes.
//
// The same seed gives the same text on every platform: only the raw engine is defined to the
// bit by the C++ standard, so its output is mapped onto choices here rather than through the
// library's distributions, which libstdc++ and libc++ implement differently.
class CurveTextGenerator {
  public:
    explicit CurveTextGenerator(unsigned seed) : rng(seed) {}

    // One number as it might be written, valid or nearly so.
    std::string number() {
        static const std::vector<std::string> interesting = {"0",
                                                             "-0",
                                                             "1",
                                                             "0.5",
                                                             "0.25",
                                                             "1e39",
                                                             "-1e39",
                                                             "3e38",
                                                             "-3e38",
                                                             "3.4028235e38",
                                                             "3.4028236e38",
                                                             "-3.40282357e38",
                                                             "1e-45",
                                                             "7e-46",
                                                             "1e-46",
                                                             "1.17549435e-38",
                                                             "16777216",
                                                             "16777217",
                                                             "16777218",
                                                             "33554433",
                                                             "0.1",
                                                             "1e10",
                                                             "1e11",
                                                             "1e-10",
                                                             "1e-11",
                                                             "123456789",
                                                             "0.000001",
                                                             "00012.50",
                                                             "9999999",
                                                             "1.0000001",
                                                             "4.9999999e-1",
                                                             "0.30000001",
                                                             "8388608.5",
                                                             "1E5",
                                                             "2.5e+3"};
        // One draw a statement: the order in which the operands of one expression are
        // evaluated is up to the compiler (GCC and clang differ), and the text must not be.
        std::string sign = pick({"", "", "", "-", "+"});
        switch (below(6)) {
        case 0:
            return sign + std::to_string(below(1001));
        case 1: {
            std::string whole = digits(below(5));
            std::string fraction = digits(below(7));
            return sign + whole + "." + fraction;
        }
        case 2:
            return interesting[below(interesting.size())];
        case 3: {
            std::string text = digits(15 + below(26));
            text.insert(below(text.size() + 1), ".");
            return sign + text;
        }
        case 4: {
            std::string exponent_sign = pick({"", "-", "+"});
            std::string exponent = below(10) == 0 ? "" : std::to_string(below(51));
            std::string text = sign + digits(1 + below(4));
            if (below(2))
                text += "." + digits(below(5));
            return text + pick({"e", "E"}) + exponent_sign + exponent;
        }
        default: {
            std::string whole = std::to_string(below(10));
            std::string fraction = std::to_string(below(100));
            return sign + whole + "." + fraction;
        }
        }
    }

    // A token that a reading should fail on, or only partly take.
    std::string bad_token() {
        static const std::vector<std::string> bad = {
            "nan",  "inf", "-inf", "0x1p3",    "1.5.3", "--1",  "+-1", "1e5e3",  ".",   "+",
            "-",    "e5",  "1,5",  "0e",       "1e",    "1e+",  "x",   "\x01",   "1x",  "..5",
            "-.e1", "+.5", "5.",   "\xff\xfe", "1e-",   "0.e5", "-.",  "1E+2.5", "NaN", "INF"};
        if (below(4) == 0) {
            std::string text;
            for (std::size_t i = 0, n = 1 + below(4); i < n; ++i)
                text += "0123456789.eE+-x,"[below(17)];
            return text;
        }
        return bad[below(bad.size())];
    }

    std::string separator() {
        return pick({" ", " ", " ", " ", "\t", "  ", " \t ", "\v", "\f", "\r"});
    }

    // One line: four fields on line 0 and six on the others, the anchor's x often taken from a
    // small pool so that points share x values.
    std::string line(bool first, const std::vector<std::string>& x_pool) {
        std::size_t r = below(100);
        if (r < 5)
            return "";
        if (r < 8)
            return separator();
        if (r < 10) {
            std::string garbage;
            for (std::size_t i = 0, n = below(12); i < n; ++i) {
                char c = static_cast<char>(below(256));
                garbage += c == '\n' ? ' ' : c;
            }
            return garbage;
        }
        std::size_t fields = first ? 4 : 6;
        std::size_t x_field = first ? 0 : 2;
        std::vector<std::string> tokens;
        for (std::size_t i = 0; i < fields; ++i) {
            if (i == x_field && below(10) < 7)
                tokens.push_back(x_pool[below(x_pool.size())]);
            else
                tokens.push_back(number());
        }
        if (below(10) == 0)
            tokens.resize(below(fields));
        if (below(10) == 0) {
            for (std::size_t i = 0, n = 1 + below(3); i < n; ++i)
                tokens.push_back(number());
        }
        if (below(12) == 0 && !tokens.empty()) {
            std::size_t spoilt = below(tokens.size());
            tokens[spoilt] = bad_token();
        }
        std::string text = below(5) == 0 ? separator() : "";
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i > 0)
                text += separator();
            text += tokens[i];
        }
        if (below(8) == 0)
            text += separator();
        return text;
    }

    std::string file() {
        std::vector<std::string> x_pool;
        std::size_t pool_size = below(10) == 0 ? 1 : 2 + below(5);
        for (std::size_t i = 0; i < pool_size; ++i)
            x_pool.push_back(number());
        std::size_t r = below(100);
        std::size_t count = r < 70 ? below(13) : r < 95 ? 13 + below(48) : 61 + below(240);
        std::string line_end = below(5) == 0 ? "\r\n" : "\n";
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                text += line_end;
            text += line(i == 0, x_pool);
        }
        if (count > 0 && below(2) == 0)
            text += line_end;
        if (below(20) == 0)
            text += "\n\n";
        return text;
    }

    // A file() with carriage returns and Ctrl-Z bytes (0x1A, which ends a file read as text on
    // Windows) where a reading that does not take the file's bytes as they are would go wrong:
    // inside numbers and lines, before and after line feeds, in place of a line feed (a lone
    // carriage return), CRLF line ends, and at the end of the file.
    std::string file_with_control_bytes() {
        std::string text = file();
        for (std::size_t i = 0, n = 1 + below(6); i < n; ++i) {
            std::string bytes = pick({"\x1a", "\x1a", "\r", "\r", "\x1a\r", "\r\x1a", "\x1a\x1a"});
            std::vector<std::size_t> digits_at;
            std::vector<std::size_t> line_feeds_at;
            for (std::size_t at = 0; at < text.size(); ++at) {
                if (text[at] >= '0' && text[at] <= '9')
                    digits_at.push_back(at);
                else if (text[at] == '\n')
                    line_feeds_at.push_back(at);
            }
            std::size_t where = below(6);
            if (where == 1 && !digits_at.empty()) {
                // Inside or just before a number.
                std::size_t at = digits_at[below(digits_at.size())];
                text.insert(at, bytes);
            } else if (where == 2 && !line_feeds_at.empty()) {
                // Just before or just after a line feed.
                std::size_t at = line_feeds_at[below(line_feeds_at.size())];
                std::size_t after = below(2);
                text.insert(at + after, bytes);
            } else if (where == 3 && !line_feeds_at.empty()) {
                // A line feed becomes CRLF or a lone carriage return, which joins two lines.
                std::size_t at = line_feeds_at[below(line_feeds_at.size())];
                std::string line_end = pick({"\r\n", "\r"});
                text.replace(at, 1, line_end);
            } else if (where == 4) {
                text += bytes;
            } else {
                std::size_t at = below(text.size() + 1);
                text.insert(at, bytes);
            }
        }
        return text;
    }

  private:
    std::mt19937 rng;

    // A choice in 0..n-1 (n at most 2^32) from one 32-bit draw, by multiplying and keeping the
    // high half: the bias is at most n / 2^32, nothing for a test's choices.
    std::size_t below(std::size_t n) {
        std::uint64_t draw = static_cast<std::uint32_t>(rng());
        return static_cast<std::size_t>((draw * n) >> 32);
    }

    std::string pick(const std::vector<std::string>& choices) {
        return choices[below(choices.size())];
    }

    std::string digits(std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += static_cast<char>('0' + below(10));
        return text;
    }
};
