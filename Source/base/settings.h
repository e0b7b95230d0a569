// Every user-tunable value in one record, held twice: the active copy the
// engine uses and the default copy the uci command reports.
#pragma once
#include <cstdint>

constexpr int PERSONALITY_GROUPS = 13;

struct EngineSettings {
    int16_t eval_params_dirty;
    int32_t Hash;
    int16_t Threads;
    int16_t MoveOverhead;
    int16_t Ponder;
    int16_t MultiPV;
    int16_t UCI_LimitStrength;
    int16_t UCI_Elo;
    int16_t UCI_ShowWDL;
    int16_t Log;
    int16_t OwnBook;
    int16_t OwnBook_Variety;
    int16_t OwnBook_Depth;
    int16_t OwnBook2_Depth;
    int16_t eval_variety;
    char NN_File[150];
    char ConfigFilePath[144];
    char OwnBook_File[144];
    char OwnBook2_File[144];
    char SyzygyPath[144];
    int16_t syzygy_probe_depth;
    int16_t SyzygyProbeDepth6;
    int16_t Contempt;
    int16_t contempt2;
    int16_t Selectivity;
    int16_t SEP_depth;
    int16_t SEP_step;
    int16_t NMP_depth;
    int16_t FP_depth;
    int16_t FP_step;
    int16_t LMP_depth;
    int16_t LMP_step;
    int16_t LMR_depth;
    int16_t personality[PERSONALITY_GROUPS][2];  // middle game, end game percentages
};

extern EngineSettings active_settings;
extern EngineSettings default_settings;

// Text field capacities (characters, without the terminator).
constexpr int NN_FILE_LENGTH = 149;
constexpr int PATH_LENGTH = 143;
constexpr int OPTION_NAME_LENGTH = 100;
constexpr int OPTION_VALUE_LENGTH = 200;

constexpr int MAX_HASH_MB = 32768;
