/*
 * Builds the board tables, allocates the global game block and copies the default settings into
 * the active ones, exiting with status 1 if allocation fails.
 */
#include "game_board.h"

#include <cstdlib>

#include "base/search_control.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "search/thread_block.h"

void set_up_game_board() {
    init_board_tables();
    game_thread = alloc_thread_data();
    if (game_thread == nullptr) std::exit(1);
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    set_default_settings(&default_settings);
    active_settings = default_settings;
}
