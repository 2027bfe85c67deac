#include "frame.h"

#include "game/coin.h"
#include "game/sound.h"
#include "raylib.h"
#include "world/world.h"

// The one name pointer of the coin sheet: coins share their texture by this pointer.
static const char* const coin_sheet = "coin.png";

void update_draw_frame(Player& player) {
    BeginDrawing();

    ClearBackground(Color{227, 220, 194, 255});

    // M mutes or unmutes before anything this frame can ring.
    read_mute_key();

    // About one frame in 101 drops a new coin somewhere near the top.
    if (GetRandomValue(0, 100) == 44) {
        double x = GetRandomValue(20, GetScreenWidth() - 20);
        coins.push_back(new Coin(x, 40.0, coin_sheet, 16.0, 5.0, 2.0f));
    }

    // Oldest coin first: fall, animate, draw, then drop it below the window or collect it.
    std::vector<Coin*>::iterator iter = coins.begin();
    while (iter != coins.end()) {
        Coin* coin = *iter;
        coin->y += GetFrameTime() * 200.0f;
        coin->update();
        coin->draw();

        if (coin->y > GetScreenHeight() + 40) {
            // Fell out of the window: gone without growth, even if it touches the hen.
            delete coin;
            iter = coins.erase(iter);
        } else if (player.collides_with(coin)) {
            // Collected: the hen grows towards a scale 2 larger.
            player.target_scale += 2.0f;
            play_chime();
            delete coin;
            iter = coins.erase(iter);
        } else {
            ++iter;
        }
    }

    // The hen moves only after every coin was tested, and is drawn over them.
    player.update();
    player.draw();

    EndDrawing();
}
