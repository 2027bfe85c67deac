// Writes a long curve file for curve_preview's tests: write_long_curve OUT LINES. Anchors in a
// random x order with handles that reach far past their neighbours, so that every kind of
// finding about anchors comes up many times, from lines all over the file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generated_curves.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    int lines = std::atoi(argv[2]);
    std::string text = random_curve_text(lines, static_cast<unsigned>(lines));
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr)
        return 1;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
