#pragma once

#include <map>

#include "coin.h"
#include "player_state.h"
#include "raylib.h"

// The hen the player steers.
class Player {
  public:
    float target_scale = 1.0f;
    PlayerState state = Idle;
    double x;
    double y;
    double frame_timer = 0.0;
    double growth_timer = 0.0;
    double growth_duration = 0.75;
    bool facing_right = true;
    Image image;
    std::map<PlayerState, Texture2D> textures;
    std::map<PlayerState, int> frame_sizes;
    std::map<PlayerState, double> frame_rates;
    double speed = 160.0;
    float growth_start_scale = 1.0f;
    float scale = 1.0f;

    Player(double x, double y);

    // Animation advance, growth, then the state machine.
    void update();
    // The growth step of update (growth.cpp).
    void grow();
    void draw() const;
    bool collides_with(const Coin* coin) const;
};
