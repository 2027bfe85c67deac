// The cheapest program that looks like a Vorrindel frame: the same window, a
// cleared background and three textured quads (a hen and two coins). The
// desktop and the browser programs run the same frame; bench/cost/cost.sh and the
// browser benchmark run them next to the game to tell what the game itself
// adds on top of raylib.
#pragma once

// Opens the window and makes the floor's textures; with sheets, also loads the
// game's four sprite sheets from the working directory and keeps them.
void floor_start(bool sheets);

// One frame: the background, two falling coins and the standing hen.
void floor_frame();
