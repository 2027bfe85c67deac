#include "world.h"

// The program-wide objects. They are built in this order before main runs and destroyed in the
// reverse order after it returns; coins still listed then are left to the end of the process.
Curve grow_curve;
std::map<const char*, Texture2D> texture_cache;
std::vector<Coin*> coins;
