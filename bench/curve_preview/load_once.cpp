// Loads a curve file once, as the game does at start-up, and exits: the loader's time in a
// process of its own, to hold curve_preview, a process too, against.
#include "curve/curve.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Curve curve;
    curve.load(argv[1]);
    return curve.points.empty() ? 1 : 0;
}
