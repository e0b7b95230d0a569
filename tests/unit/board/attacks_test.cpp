#include "board_test_support.h"

namespace {

class AttacksTest : public BoardTest {};

Bitboard bits(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= square_bit(sq(n));
    return b;
}

TEST_F(AttacksTest, RookOnEmptyBoardAndWithBlocker) {
    Bitboard file_and_rank = (0x0101010101010101ull | 0xFFull) & ~1ull;
    EXPECT_EQ(rook_attacks(sq("a1"), 0), file_and_rank);
    Bitboard blocked = rook_attacks(sq("a1"), bits({"a4"}));
    EXPECT_TRUE(blocked & bits({"a4"}));
    EXPECT_EQ(blocked & bits({"a5", "a6", "a7", "a8"}), 0u);
    EXPECT_EQ(blocked & 0xFEull, 0xFEull);
    // The corner opposite the sentinel squares.
    EXPECT_EQ(rook_attacks(sq("h8"), 0), (0x8080808080808080ull | (0xFFull << 56)) & ~square_bit(63));
    EXPECT_EQ(rook_attacks(sq("d4"), bits({"d5", "d3", "c4", "e4"})), bits({"d5", "d3", "c4", "e4"}));
}

TEST_F(AttacksTest, BishopStopsAtFirstBlockerInEachDirection) {
    EXPECT_EQ(bishop_attacks(sq("a1"), 0), RayNE[0]);
    Bitboard a = bishop_attacks(sq("d4"), bits({"f6", "b2", "a7", "g1"}));
    EXPECT_EQ(a, bits({"e5", "f6", "c3", "b2", "c5", "b6", "a7", "e3", "f2", "g1"}));
    EXPECT_EQ(bishop_attacks(sq("h8"), bits({"g7"})), bits({"g7"}));
}

// Square-by-square walk from sq in each direction, stopping on the first
// occupied square: the reference both slider paths must agree with.
Bitboard walked_attacks(int sq, Bitboard occupancy, const int (*steps)[2]) {
    Bitboard set = 0;
    for (int d = 0; d < 4; d++) {
        int f = square_file(sq) + steps[d][0], r = square_rank(sq) + steps[d][1];
        for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += steps[d][0], r += steps[d][1]) {
            set |= square_bit(8 * r + f);
            if (occupancy & square_bit(8 * r + f)) break;
        }
    }
    return set;
}

TEST_F(AttacksTest, SliderSetsMatchAWalkOnEverySquareAndOccupancy) {
    static constexpr int DIAGONAL[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    static constexpr int STRAIGHT[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int sq = 0; sq < 64; sq++) {
        for (int trial = 0; trial < 300; trial++) {
            // Sparse, middling and dense boards; edge squares included.
            Bitboard occupancy = trial % 3 == 0 ? next() & next() & next() : trial % 3 == 1 ? next() : next() | next();
            if (trial == 0) occupancy = 0;
            if (trial == 1) occupancy = ~Bitboard(0);
            const Bitboard diagonal = walked_attacks(sq, occupancy, DIAGONAL);
            const Bitboard straight = walked_attacks(sq, occupancy, STRAIGHT);
            ASSERT_EQ(bishop_attacks(sq, occupancy), diagonal) << "square " << sq << " occupancy " << occupancy;
            ASSERT_EQ(bishop_attacks_by_rays(sq, occupancy), diagonal) << "square " << sq;
            ASSERT_EQ(rook_attacks(sq, occupancy), straight) << "square " << sq << " occupancy " << occupancy;
            ASSERT_EQ(rook_attacks_by_rays(sq, occupancy), straight) << "square " << sq;
            ASSERT_EQ(queen_attacks(sq, occupancy), diagonal | straight) << "square " << sq;
        }
    }
}

TEST_F(AttacksTest, SquareAttackedByEveryKind) {
    Position* p = set("4k3/8/8/3p4/8/1n6/8/4K2R w - -");
    EXPECT_TRUE(square_attacked(p, sq("e4"), BLACK));   // pawn d5
    EXPECT_TRUE(square_attacked(p, sq("c4"), BLACK));   // pawn d5
    EXPECT_FALSE(square_attacked(p, sq("e5"), BLACK));
    EXPECT_TRUE(square_attacked(p, sq("d4"), BLACK));   // knight b3
    EXPECT_TRUE(square_attacked(p, sq("d2"), BLACK));   // knight b3
    EXPECT_TRUE(square_attacked(p, sq("d7"), BLACK));   // king e8
    EXPECT_TRUE(square_attacked(p, sq("h8"), WHITE));   // rook up the file
    EXPECT_TRUE(square_attacked(p, sq("f1"), WHITE));
    EXPECT_FALSE(square_attacked(p, sq("g3"), WHITE));
    EXPECT_FALSE(square_attacked(p, NO_SQUARE, WHITE));
}

TEST_F(AttacksTest, FindAttackerPrefersCheapestThenLowestSquare) {
    Position* p = set("4k3/8/8/3p4/8/5Q2/8/4K3 w - -");
    // e4 attacked by the d5 pawn and the f3 queen: the pawn.
    EXPECT_EQ(find_attacker(p, sq("e4"), BLACK, p->pieces[0] | p->pieces[8]), sq("d5"));
    p = set("4k3/8/8/8/8/8/8/1N1K1N2 w - -");
    EXPECT_EQ(find_attacker(p, sq("d2"), WHITE, p->pieces[0] | p->pieces[8]), sq("b1"));
    EXPECT_EQ(find_attacker(p, sq("h8"), WHITE, p->pieces[0] | p->pieces[8]), NO_SQUARE);
    EXPECT_EQ(find_attacker(p, NO_SQUARE, WHITE, 0), NO_SQUARE);
}

TEST_F(AttacksTest, FindAttackerInOpensLinesBehindRemovedPieces) {
    // Rooks doubled on the a-file aiming at a8.
    Position* p = set("r3k3/8/8/8/8/8/R7/R3K3 w - -");
    Bitboard all = p->pieces[0] | p->pieces[8];
    EXPECT_EQ(find_attacker_in(p, sq("a8"), WHITE, all), sq("a2"));
    Bitboard without_front = all & ~square_bit(sq("a2"));
    EXPECT_EQ(find_attacker_in(p, sq("a8"), WHITE, without_front), sq("a1"));
    // find_attacker still sees a piece outside the occupancy.
    EXPECT_EQ(find_attacker(p, sq("a8"), WHITE, without_front), sq("a1"));
    EXPECT_EQ(find_attacker_in(p, sq("a8"), WHITE, without_front & ~square_bit(sq("a1"))), NO_SQUARE);
}

TEST_F(AttacksTest, PinnedPiecesToKingAndQueen) {
    // Knight e2 pinned by the e8 rook to the king; the c3 bishop stands
    // between the b4 bishop and the queen on d2.
    Position* p = set("4r1k1/8/8/8/1b6/2B5/3QN3/4K3 w - -");
    EXPECT_EQ(pinned_pieces(p, WHITE), bits({"e2", "c3"}));
    // Two pieces between: no pin.
    p = set("4r1k1/8/8/8/8/4B3/4N3/4K3 w - -");
    EXPECT_EQ(pinned_pieces(p, WHITE), 0u);
    // Enemy pieces between are not the colour's pins.
    p = set("4r1k1/8/8/8/8/8/4n3/4K3 w - -");
    EXPECT_EQ(pinned_pieces(p, WHITE), 0u);
}

}  // namespace
