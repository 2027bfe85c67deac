#pragma once

// The page's side of the game's sound. A browser lets a page's audio start only after the
// player's first gesture (a key, a click, a touch): an audio context made earlier starts
// suspended, and what is played into it then would burst out at the first click. So the page
// opens the game's sound only once the browser counts a gesture, and until then nothing is
// loaded or played.
//
// The page's mute button calls vorrindel_toggle_mute (Module._vorrindel_toggle_mute), which
// does what M does; the page learns every change, whoever made it, through Module.muted and
// its Module.onMuteChange(muted), and that the sound started through Module.soundStarted.

// Before each game frame: opens the sound once the page has had its first gesture.
void start_sound_after_gesture();
// After each game frame: tells the page the mute state, after the first frame only when M
// changed it.
void tell_page_mute();
