// Numbers typed at the console arrive as any text; a huge or negative
// number must not overflow the arithmetic behind the command.
#include "driver/console.h"
#include "harden_support.h"

namespace {

class ConsoleNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { set_up_engine_state(); }
    void SetUp() override {
        search_control.uci_mode = 0;
        search_control.search_state.store(STATE_IDLE);
        console_command("new");
        for (const char* m : {"e4", "e5", "Nf3", "Nc6"}) console_command(m);
    }
    void TearDown() override { search_control.uci_mode = 1; }
};

// jump walks the game record to a move number (2 * n - 2 half-moves).
TEST_F(ConsoleNumbers, JumpToAnyMoveNumberStaysInsideTheRecord) {
    const struct {
        const char* line;
        int ply;
    } cases[] = {
        {"jump 2", 2},
        {"jump 1333333333", 4},
        {"jump 13333333333333313", -1},  // beyond int: where it lands is atoi's business
        {"jump -2000000000", 0},
        {"jump 99", 4},
        {"jump 0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console_command(c.line);
        if (c.ply >= 0) {
            EXPECT_EQ(game_thread->game_ply, c.ply);
        }
        EXPECT_GE(game_thread->game_ply, 0);
        EXPECT_LE(game_thread->game_ply, 4);
    }
}

}  // namespace
