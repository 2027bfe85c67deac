// libFuzzer target for the path that reads a curve file: any bytes written to a file and
// loaded from it must give, bit for bit, the points that reading the same bytes in memory gives,
// with the one "Loading Curve" line and no error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "curve/curve.h"
#include "fuzz_check.h"
#include "stdout_capture.h"

namespace {

// One file per fuzzing process, removed at exit; stdout is caught for the checks to read.
struct FuzzFile {
    std::string path;
    StdoutCapture output;
    FuzzFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
               "/vorrindel-file-fuzz-" + std::to_string(getpid()) + ".curve";
    }
    ~FuzzFile() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    file.output.clear();
    Curve from_file;
    from_file.load(file.path);
    check(file.output.text() == "Loading Curve: " + file.path + "\n",
          "only the loading line, for a file that opens");

    Curve from_text;
    from_text.load_text(std::string(reinterpret_cast<const char*>(data), size));
    check(from_file.points.size() == from_text.points.size(), "the same number of points");
    for (std::size_t i = 0; i < from_file.points.size(); ++i) {
        const CurvePoint& a = *from_file.points[i];
        const CurvePoint& b = *from_text.points[i];
        check(same(a.left, b.left) && same(a.middle, b.middle) && same(a.right, b.right) &&
                  bits(a.t) == bits(b.t),
              "the same points from the file as from its bytes");
    }
    return 0;
}
