/*
 * Writes generated curve texts that hold Ctrl-Z and carriage return bytes to a temporary folder
 * and checks that loading them by path loses or changes nothing. Each text is loaded twice,
 * through the file and straight from memory, and the two curves are compared first. When they
 * agree, the curve from the file is also held against the recorded result with the same index. A
 * second test looks at the generated texts themselves, so that the comparison cannot pass merely
 * because the awkward byte placements are absent.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_bits.h"
#include "float_bits.h"
#include "recorded_expectations.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace {

using expectations::FileRecord;

// The first field in which two loaded curves differ, or "" when they are the same to the bit,
// points and answers alike.
std::string curve_difference(const Curve& loaded, const Curve& expected, int file) {
    // Points go first: a changed point usually changes the answers too, and its own message lies
    // nearer to the cause.
    std::string points = point_difference(loaded, expected);
    if (!points.empty()) {
        return points;
    }
    // Both curves are asked at the parameters chosen for the expected one, so a loaded curve that
    // differs cannot shift the questions.
    for (float p : expectations::parameters_for(expected, file)) {
        if (loaded.find_segment(p) != expected.find_segment(p) ||
            bits(loaded.evaluate(p)) != bits(expected.evaluate(p))) {
            char text[80];
            // Nine significant digits are enough to tell any two floats apart, so the printed p
            // can be used to repeat the case.
            std::snprintf(text, sizeof text, "find_segment or evaluate differ at p = %.9g", p);
            return text;
        }
    }
    return "";
}

// Control bytes where a reading that is not byte for byte would change them: written to a file
// byte for byte and loaded by its path, the curve is, to the bit, what load_text makes of the
// same bytes, and what the step-by-step reference gave for them when it was recorded.
TEST(CurveFileBytes, ControlBytesReachTheLoaderAsWritten) {
    std::vector<FileRecord> recorded;
    std::string error;
    ASSERT_TRUE(expectations::read_file_records(VORRINDEL_CURVE_DATA_DIR, recorded, error,
                                                expectations::control_byte_files_name))
        << error;
    // The loop below indexes the records by file number, so a short list has to stop the test
    // here.
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(expectations::control_byte_file_count));
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/control-bytes.curve";
    int differing = 0;
    for (int n = 0; n < expectations::control_byte_file_count; ++n) {
        std::string text = expectations::control_byte_file(n);
        dir.write("control-bytes.curve", text);
        Curve from_file;
        std::string output = stdout_of([&] { from_file.load(path); });
        // A load that fails prints its error text after this line, so exact equality also shows
        // that the file was opened.
        ASSERT_EQ(output, "Loading Curve: " + path + "\n") << "file " << n;
        Curve from_text;
        from_text.load_text(text);
        std::string difference = curve_difference(from_file, from_text, n);
        if (difference.empty()) {
            // By now both curves have the same bits, so recording the one from the file checks the
            // two ways of loading at once.
            difference = expectations::file_difference(recorded[static_cast<std::size_t>(n)],
                                                       expectations::record_file(n, from_file));
        } else {
            difference = "loaded from the file otherwise than from its bytes: " + difference;
        }
        // The count goes up for every differing file, but only the first three are printed in
        // full. The check after the loop reports the total.
        if (!difference.empty() && ++differing <= 3) {
            std::string shown;
            for (char c : text) {
                if (c == '\x1a')
                    shown += "<1A>";
                else if (c == '\r')
                    shown += "<CR>";
                else
                    shown += c;
            }
            ADD_FAILURE() << "file " << n << " (seed " << expectations::control_byte_file_seed(n)
                          << "): " << difference << "\n"
                          << shown;
        }
    }
    EXPECT_EQ(differing, 0) << "files with control bytes that load otherwise than expected";
}

// Whether `byte` stands between two digits somewhere in `text`.
bool between_digits(const std::string& text, char byte) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The bounds keep both neighbours inside the text. Writing i + 1 < size() rather than i <
    // size() - 1 matters for an empty text, where the unsigned subtraction would wrap to a huge
    // number.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == byte && digit(text[i - 1]) && digit(text[i + 1]))
            return true;
    }
    return false;
}

bool holds(const std::string& text, const char* bytes) {
    return text.find(bytes) != std::string::npos;
}

// The set must hold each placement that a reading as text would spoil, or the comparison above
// would prove nothing about it.
TEST(CurveFileBytes, ControlByteFilesHoldEveryPlacement) {
    struct Placement {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*found)(const std::string& text);
    };
    const Placement placements[] = {
        {"a Ctrl-Z byte inside a number",
         [](const std::string& t) { return between_digits(t, '\x1a'); }},
        {"a carriage return inside a number",
         [](const std::string& t) { return between_digits(t, '\r'); }},
        {"a Ctrl-Z byte just before a line feed",
         [](const std::string& t) { return holds(t, "\x1a\n"); }},
        {"a Ctrl-Z byte just after a line feed",
         [](const std::string& t) { return holds(t, "\n\x1a"); }},
        {"a Ctrl-Z byte with lines after it",
         [](const std::string& t) {
             // Looking at the first Ctrl-Z is enough: if a line feed follows any later one, it
             // follows the first as well.
             std::size_t at = t.find('\x1a');
             return at != std::string::npos && t.find('\n', at) != std::string::npos;
         }},
        {"a Ctrl-Z byte at the end of the file",
         [](const std::string& t) { return !t.empty() && t.back() == '\x1a'; }},
        {"a carriage return at the end of the file",
         [](const std::string& t) { return !t.empty() && t.back() == '\r'; }},
        {"CRLF line ends", [](const std::string& t) { return holds(t, "\r\n"); }},
        {"a carriage return before a CRLF",
         [](const std::string& t) { return holds(t, "\r\r\n"); }},
        {"a lone carriage return between two lines",
         [](const std::string& t) {
             // A neighbouring carriage return or a following line feed rules the byte out, so CRLF
             // ends and runs of carriage returns do not count. In "1\r5" the byte at index 1
             // counts.
             for (std::size_t i = 1; i + 1 < t.size(); ++i) {
                 if (t[i] == '\r' && t[i - 1] != '\r' && t[i + 1] != '\r' && t[i + 1] != '\n')
                     return true;
             }
             return false;
         }},
    };
    std::vector<std::string> texts;
    for (int n = 0; n < expectations::control_byte_file_count; ++n)
        texts.push_back(expectations::control_byte_file(n));
    for (const Placement& placement : placements) {
        int files = 0;
        for (const std::string& text : texts)
            files += placement.found(text) ? 1 : 0;
        // One file may count towards several placements, so the sum over all placements can exceed
        // the number of files.
        EXPECT_GE(files, 5) << placement.name;
    }
}

} // namespace
