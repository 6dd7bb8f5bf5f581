#pragma once
// The built-in function tables compiled in (MooBuiltinTables.cpp, generated
// from the servers' sources). Read through MooBuiltins::Default.
#include <cstddef>

struct MooBuiltinRow {
    const char* name;
    int minArgs;
    int maxArgs; // -1: no limit
    int typeCount;
    int types[5]; // MooType codes of the declared arguments
};

extern const MooBuiltinRow kLambdaMooBuiltins[];
extern const std::size_t kLambdaMooBuiltinCount;
extern const MooBuiltinRow kToastStuntBuiltins[];
extern const std::size_t kToastStuntBuiltinCount;
