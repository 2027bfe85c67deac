// The raylib functions the game and the curve editor call, answered from fake::raylib. Built
// against raylib's own header, so a signature that drifts from raylib's fails to compile.

#include "fake_raylib.h"

#include <cstdio>
#include <cstdlib>

namespace fake {

// Each raylib function below takes its answers from this object and leaves its records in it, so a
// test scripts the fields, runs the code under test and then reads the fields back.
Raylib raylib;

// Replaces the whole state, so call it before scripting: queued values, held keys and logs set
// earlier are lost.
void reset() {
    // The id and handle counters restart at 1 too, so a texture or sound made after a reset can
    // carry the same number as one made before it.
    raylib = Raylib();
    // The shipped sheets: strips of eight frames each.
    raylib.image_sizes = {
        {"chicken_idle.png", {256, 32}},
        {"chicken_run.png", {256, 32}},
        {"chicken_punch.png", {512, 64}},
        {"coin.png", {128, 16}},
    };
    raylib.sound_files = {"chime.wav", "swish.wav"};
}

// Walks the log rather than the set, so a name called three times comes back three times; an empty
// set picks nothing.
std::vector<std::string> calls_among(const std::set<std::string>& names) {
    std::vector<std::string> picked;
    for (const std::string& call : raylib.calls) {
        if (names.count(call) > 0) {
            picked.push_back(call);
        }
    }
    return picked;
}

// The log grows with each recorded call, so benchmarks switch it off. Mouse, key-press, shape and
// text functions do not pass through here and never show up in `calls`.
static void record(const char* name) {
    if (raylib.recording) {
        raylib.calls.push_back(name);
    }
}

// Runs before any test, so a test that forgets reset() still sees the game's sheets.
static struct ResetAtStart {
    // Objects in one source file are constructed in the order they are defined, so `raylib`
    // already exists here. Defined above it, this would fill an object whose own constructor then
    // runs over it.
    ResetAtStart() { reset(); }
} reset_at_start;

} // namespace fake

using fake::raylib;

void InitWindow(int width, int height, const char* title) {
    fake::record("InitWindow");
    raylib.window_open = true;
    raylib.window_width = width;
    raylib.window_height = height;
    raylib.window_title = title;
    // The screen follows the window, overwriting a size scripted earlier; a test that wants
    // another size sets it after this call.
    raylib.screen_width = width;
    raylib.screen_height = height;
}

void SetTargetFPS(int fps) {
    fake::record("SetTargetFPS");
    raylib.target_fps = fps;
}

bool WindowShouldClose(void) {
    fake::record("WindowShouldClose");
    // With 2 here, a loop on !WindowShouldClose() runs its body twice: the answers are false,
    // false, true. The count stops at 0, so later calls keep answering true.
    if (raylib.frames_until_close > 0) {
        raylib.frames_until_close--;
        return false;
    }
    return true;
}

void CloseWindow(void) {
    fake::record("CloseWindow");
    raylib.window_open = false;
}

void BeginDrawing(void) {
    fake::record("BeginDrawing");
    // Once the queue runs dry the last value stays. With 0.1 and 0.2 queued, the first frame sees
    // 0.1, the second and those after it 0.2.
    if (!raylib.frame_times.empty()) {
        raylib.frame_time = raylib.frame_times.front();
        raylib.frame_times.pop_front();
    }
}

void ClearBackground(Color color) {
    fake::record("ClearBackground");
    if (raylib.recording) {
        raylib.clears.push_back(color);
    }
}

void EndDrawing(void) {
    fake::record("EndDrawing");
}

float GetFrameTime(void) {
    fake::record("GetFrameTime");
    return raylib.frame_time;
}

int GetScreenWidth(void) {
    fake::record("GetScreenWidth");
    return raylib.screen_width;
}

int GetScreenHeight(void) {
    fake::record("GetScreenHeight");
    return raylib.screen_height;
}

int GetRandomValue(int min, int max) {
    fake::record("GetRandomValue");
    if (raylib.recording) {
        raylib.random_calls.push_back({min, max});
    }
    // A miss is counted even with recording off, but the message is printed only with it on, so a
    // long benchmark does not flood stderr.
    if (raylib.random_values.empty()) {
        raylib.random_misses++;
        if (raylib.recording) {
            std::fprintf(stderr, "fake raylib: GetRandomValue(%d, %d) with no value queued\n", min,
                         max);
        }
        return raylib.random_default;
    }
    // The queued value goes out as it is, without being held to min..max, so the test must queue
    // values that fit the call.
    int value = raylib.random_values.front();
    raylib.random_values.pop_front();
    return value;
}

bool IsKeyDown(int key) {
    fake::record("IsKeyDown");
    return raylib.keys_down.count(key) > 0;
}

// The gamepad in slot `gamepad` if it is connected, else none.
static const fake::Gamepad* connected_pad(int gamepad) {
    // The range is checked before the slot is read, since there are only four; a slot number
    // outside 0..3 answers like an unplugged pad.
    if (gamepad < 0 || gamepad >= 4 || !raylib.gamepads[gamepad].connected) {
        return nullptr;
    }
    return &raylib.gamepads[gamepad];
}

bool IsGamepadAvailable(int gamepad) {
    fake::record("IsGamepadAvailable");
    return connected_pad(gamepad) != nullptr;
}

bool IsGamepadButtonDown(int gamepad, int button) {
    fake::record("IsGamepadButtonDown");
    const fake::Gamepad* pad = connected_pad(gamepad);
    return pad && pad->buttons_down.count(button) > 0;
}

float GetGamepadAxisMovement(int gamepad, int axis) {
    fake::record("GetGamepadAxisMovement");
    const fake::Gamepad* pad = connected_pad(gamepad);
    if (!pad) {
        return 0.0f;
    }
    auto value = pad->axes.find(axis);
    return value == pad->axes.end() ? 0.0f : value->second;
}

Image LoadImage(const char* fileName) {
    fake::record("LoadImage");
    raylib.images_loaded.push_back(fileName);
    Image image = {};
    // The name must match exactly, folder included. A miss leaves the zeroed image, and even a hit
    // has no pixel data, only its size and format.
    auto size = raylib.image_sizes.find(fileName);
    if (size != raylib.image_sizes.end()) {
        image.width = size->second.width;
        image.height = size->second.height;
        image.mipmaps = 1;
        image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    }
    return image;
}

Texture2D LoadTextureFromImage(Image image) {
    fake::record("LoadTextureFromImage");
    // Like raylib, an empty image makes the empty texture (id 0), which draws nothing.
    Texture2D texture = {};
    if (image.width > 0 && image.height > 0) {
        texture.id = raylib.next_texture_id++;
        texture.width = image.width;
        texture.height = image.height;
        texture.mipmaps = image.mipmaps;
        texture.format = image.format;
    }
    // Empty textures are listed too, so there is one entry for each call, but they use up no id.
    raylib.textures_made.push_back(texture);
    return texture;
}

void UnloadImage(Image image) {
    (void)image;
    fake::record("UnloadImage");
    raylib.images_unloaded++;
}

void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint) {
    fake::record("DrawTexturePro");
    // Counted outside the recording check, so benchmarks still get a total.
    raylib.draw_count++;
    if (raylib.recording) {
        raylib.draws.push_back({texture, source, dest, origin, rotation, tint});
    }
}

// The curve editor's input, its shapes and its text; the shapes are only counted.

bool IsKeyPressed(int key) {
    // The key is noted whatever the answer. The press is not used up by asking: it is reported
    // until the test takes it out of keys_pressed.
    if (raylib.recording) {
        raylib.keys_pressed_asked.push_back(key);
    }
    return raylib.keys_pressed.count(key) > 0;
}

Vector2 GetMousePosition(void) {
    return raylib.mouse;
}

Vector2 GetMouseDelta(void) {
    return raylib.mouse_delta;
}

bool IsMouseButtonPressed(int button) {
    return raylib.buttons_pressed.count(button) > 0;
}

bool IsMouseButtonDown(int button) {
    return raylib.buttons_down.count(button) > 0;
}

void DrawLineV(Vector2, Vector2, Color) {
    raylib.shapes_drawn++;
}

void DrawLineEx(Vector2, Vector2, float, Color) {
    raylib.shapes_drawn++;
}

void DrawRectangleRec(Rectangle, Color) {
    raylib.shapes_drawn++;
}

void DrawRectangleLinesEx(Rectangle, float, Color) {
    raylib.shapes_drawn++;
}

void DrawText(const char* text, int, int, int, Color) {
    raylib.shapes_drawn++;
    if (raylib.recording) {
        raylib.texts.push_back(text);
    }
}

// raylib's default font is about 0.6 of its size wide a character, with a gap of size / 10.
int MeasureText(const char* text, int fontSize) {
    int length = 0;
    while (text[length] != '\0') {
        length++;
    }
    // Both divisions drop the remainder: three characters at size 20 give 3 * (12 + 2) = 42, and
    // below size 10 the gap is 0. The length is in bytes, so a multi-byte UTF-8 character counts
    // more than once.
    return length * (fontSize * 6 / 10 + fontSize / 10);
}

void BeginScissorMode(int, int, int, int) {
    fake::record("BeginScissorMode");
}

void EndScissorMode(void) {
    fake::record("EndScissorMode");
}

// The audio device and the sounds. A sound's buffer handle is a made-up address the fake
// names by its file (an alias by its source's); an empty sound (a missing file, or no device)
// has none, as in raylib.

static Sound fake_sound(const std::string& name) {
    Sound sound = {};
    // The number only serves as an identity and is never dereferenced here. Counting starts at 1
    // because a null buffer marks an empty sound.
    rAudioBuffer* handle = reinterpret_cast<rAudioBuffer*>(raylib.next_sound_handle++);
    raylib.sound_names[handle] = name;
    sound.stream.buffer = handle;
    sound.stream.sampleRate = 44100;
    sound.stream.sampleSize = 32;
    sound.stream.channels = 2;
    // 8820 frames at 44100 a second make a sound of 0.2 s.
    sound.frameCount = 8820;
    return sound;
}

void InitAudioDevice(void) {
    fake::record("InitAudioDevice");
    raylib.audio_open = raylib.audio_device_works;
}

void CloseAudioDevice(void) {
    fake::record("CloseAudioDevice");
    raylib.audio_open = false;
}

bool IsAudioDeviceReady(void) {
    fake::record("IsAudioDeviceReady");
    return raylib.audio_open;
}

Sound LoadSound(const char* fileName) {
    fake::record("LoadSound");
    raylib.sounds_loaded.push_back(fileName);
    // The device must be open before loading, or even a listed file gives an empty sound. The name
    // is already noted above, so failed loads are recorded as well.
    if (!raylib.audio_open || raylib.sound_files.count(fileName) == 0) {
        return Sound{};
    }
    return fake_sound(fileName);
}

bool IsSoundValid(Sound sound) {
    return sound.stream.buffer != nullptr;
}

Sound LoadSoundAlias(Sound source) {
    fake::record("LoadSoundAlias");
    // raylib reads the source's samples: an empty source would crash it.
    if (source.stream.buffer == nullptr) {
        std::fprintf(stderr, "fake raylib: LoadSoundAlias of an empty sound\n");
        std::abort();
    }
    // The alias gets its own handle under the source's name, so an alias of an alias still carries
    // the file name. The name is passed by reference into the map that fake_sound adds to, which
    // works because std::map insertions leave references valid.
    return fake_sound(raylib.sound_names[source.stream.buffer]);
}

void PlaySound(Sound sound) {
    fake::record("PlaySound");
    // Playing an empty sound shows up in `calls` but not in sounds_played or voices_played.
    if (sound.stream.buffer != nullptr) {
        raylib.sounds_played.push_back(raylib.sound_names[sound.stream.buffer]);
        raylib.voices_played.push_back(sound.stream.buffer);
    }
}

void StopSound(Sound sound) {
    fake::record("StopSound");
    if (sound.stream.buffer != nullptr) {
        raylib.voices_stopped.push_back(sound.stream.buffer);
    }
}

void UnloadSound(Sound sound) {
    fake::record("UnloadSound");
    // Only loaded sounds count, and the handle keeps its name, so voices recorded earlier can
    // still be looked up in sound_names.
    if (sound.stream.buffer != nullptr) {
        raylib.sounds_unloaded++;
    }
}

void UnloadSoundAlias(Sound alias) {
    fake::record("UnloadSoundAlias");
    if (alias.stream.buffer != nullptr) {
        raylib.aliases_unloaded++;
    }
}
