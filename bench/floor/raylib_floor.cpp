// The cheapest program that looks like a Vorrindel frame: the same window,
// the same pacing, a cleared background and three textured quads (a hen and
// two coins). bench/cost.sh runs it next to the game to tell what the game
// itself adds on top of raylib.
//
//   raylib_floor            the floor itself
//   raylib_floor --sheets   also loads the game's four sprite sheets from the
//                           working directory, as the game does, and keeps
//                           them: it tells the sheets' own memory from the
//                           game's code
#include "raylib.h"

#include <cstring>

int main(int argc, char** argv) {
    InitWindow(1000, 600, "Vorrindel floor");
    SetTargetFPS(60);

    // Generated textures of the frame sizes the game draws, so the floor holds
    // no sprite sheet: the game's sheets are the allowance it is measured by.
    Image hen_image = GenImageColor(32, 32, Color{200, 120, 40, 255});
    Texture2D hen = LoadTextureFromImage(hen_image);
    UnloadImage(hen_image);
    Image coin_image = GenImageColor(16, 16, Color{230, 190, 30, 255});
    Texture2D coin = LoadTextureFromImage(coin_image);
    UnloadImage(coin_image);

    if (argc > 1 && std::strcmp(argv[1], "--sheets") == 0) {
        const char* sheets[] = {"chicken_idle.png", "chicken_run.png", "chicken_punch.png",
                                "coin.png"};
        for (const char* sheet : sheets) {
            Image image = LoadImage(sheet);
            LoadTextureFromImage(image);
            UnloadImage(image);
        }
    }

    double coin_y = 40.0;
    while (!WindowShouldClose()) {
        BeginDrawing();
        ClearBackground(Color{227, 220, 194, 255});

        // Two coins falling like the game's, 200 pixels per second.
        coin_y += GetFrameTime() * 200.0f;
        if (coin_y > GetScreenHeight() + 40) {
            coin_y = 40.0;
        }
        Rectangle coin_source = {0, 0, 16, 16};
        DrawTexturePro(coin, coin_source, Rectangle{300, (float)coin_y - 16, 32, 32}, Vector2{0, 0},
                       0, WHITE);
        DrawTexturePro(coin, coin_source, Rectangle{700, (float)coin_y - 216, 32, 32},
                       Vector2{0, 0}, 0, WHITE);

        // The hen where the game starts it, standing at (333, 590).
        DrawTexturePro(hen, Rectangle{0, 0, 32, 32}, Rectangle{317, 558, 32, 32}, Vector2{0, 0}, 0,
                       WHITE);
        EndDrawing();
    }

    CloseWindow();
    return 0;
}
