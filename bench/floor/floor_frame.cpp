#include "floor_frame.h"

#include "raylib.h"

static Texture2D hen;
static Texture2D coin;
static double coin_y = 40.0;

void floor_start(bool sheets) {
    InitWindow(1000, 600, "Vorrindel floor");

    // Generated textures of the frame sizes the game draws, so the floor holds
    // no sprite sheet: the game's sheets are the allowance it is measured by.
    Image hen_image = GenImageColor(32, 32, Color{200, 120, 40, 255});
    hen = LoadTextureFromImage(hen_image);
    UnloadImage(hen_image);
    Image coin_image = GenImageColor(16, 16, Color{230, 190, 30, 255});
    coin = LoadTextureFromImage(coin_image);
    UnloadImage(coin_image);

    if (sheets) {
        const char* names[] = {"chicken_idle.png", "chicken_run.png", "chicken_punch.png",
                               "coin.png"};
        for (const char* name : names) {
            Image image = LoadImage(name);
            LoadTextureFromImage(image);
            UnloadImage(image);
        }
    }
}

void floor_frame() {
    BeginDrawing();
    ClearBackground(Color{227, 220, 194, 255});

    // Two coins falling like the game's, 200 pixels per second.
    coin_y += GetFrameTime() * 200.0f;
    if (coin_y > GetScreenHeight() + 40) {
        coin_y = 40.0;
    }
    Rectangle coin_source = {0, 0, 16, 16};
    DrawTexturePro(coin, coin_source, Rectangle{300, (float)coin_y - 16, 32, 32}, Vector2{0, 0}, 0,
                   WHITE);
    DrawTexturePro(coin, coin_source, Rectangle{700, (float)coin_y - 216, 32, 32}, Vector2{0, 0},
                   0, WHITE);

    // The hen where the game starts it, standing at (333, 590).
    DrawTexturePro(hen, Rectangle{0, 0, 32, 32}, Rectangle{317, 558, 32, 32}, Vector2{0, 0}, 0,
                   WHITE);
    EndDrawing();
}
