/*
 * Keys of Player's per-state maps; a state without entries makes draw's at() throw.
 */
#pragma once

#include <cstdint>

enum PlayerState : std::int32_t { Idle = 0, Run = 1, Punch = 2 };
