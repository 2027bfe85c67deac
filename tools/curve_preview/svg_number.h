#pragma once

#include <string>

// Appends value with one decimal exactly as printf's "%.1f" writes it (rounded to the nearest
// tenth from the exact binary value, ties to even), but "0.0" for a negative value that rounds
// to zero: a picture holds tens of thousands of coordinates, and printf is slow at them.
void append_tenths(std::string& text, double value);
