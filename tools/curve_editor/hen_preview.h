#pragma once

#include "game/player.h"

// The game's own hen growing along the edited curve: a coin's growth from scale 1 to 3, taken
// by the game's growth step on grow_curve, then a short rest at the size it reached, then the
// same growth again.
class HenPreview {
  public:
    // The hen's feet at (x, y); its sheets are read as the game reads them.
    HenPreview(double x, double y);

    // One frame: the idle animation, then the growth step, or the rest between two growths.
    void update();
    void draw() const;
    float scale() const { return player.scale; }

    Player player;

  private:
    // Seconds left of the rest at the end of a growth, and at its start.
    double rest = 0.0;
    bool waiting_to_start = true;
};
