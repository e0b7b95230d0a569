// The engine's game block and settings made ready for a tool that plays or
// reads games without the engine loop: board tables, the game block, the
// search-control record and the default settings. Ends the program when the
// block cannot be had.
#pragma once

void set_up_game_board();
