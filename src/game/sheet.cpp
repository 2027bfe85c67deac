/*
 * Uploads a file's pixels as a texture; InitWindow must have run first.
 */
#include "sheet.h"

Texture2D load_sheet(Image& image, const char* file_name) {
    image = LoadImage(file_name);
    Texture2D texture = LoadTextureFromImage(image);
    UnloadImage(image);
    return texture;
}
