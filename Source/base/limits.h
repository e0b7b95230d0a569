// Fixed capacities of the per-thread block, shared by every floor (the
// search-control record keeps per-ply results).
#pragma once

constexpr int MAX_GAME_PLY = 900;
constexpr int MAX_PLY = 70;
constexpr int MOVE_BUFFER_SIZE = 5000;
constexpr int MAX_THREADS = 160;
