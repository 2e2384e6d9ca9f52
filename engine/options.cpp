// The settings record and the run's finding count, shared by every layer.
#include "engine/engine.h"

const OptionsRecord InitialOptions = {
    1,        // Backup
    ".bak",   // BackupExt
    0,        // Ack
    4,        // IndentStep
    0,        // IndentBlockDelim
    0,        // IndentCase
    1,        // CommentIndent
    3,        // CommentContIndent
    8,        // TabStep
    1,        // UseTabs
    0,        // SearchDirMax
};

OptionsRecord Options = InitialOptions;
thread_local int32_t ErrorCount;
EngineReportFn EngineReport;
