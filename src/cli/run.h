// The program entry, the command line and the run sequence of both directions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/output_file.h"

// Program-wide run state.
struct RunState {
    char direction = ' ';               // 'a' drawing file to DXF, 'd' DXF to drawing file
    std::FILE* dxf_stream = nullptr;    // the DXF file; null while not open
    int drawing_fd = 0;                 // the drawing file; 0 while not open
    OutputFile output;                  // the output file, replaced only by a run that succeeds
    std::string output_name;            // the output as the messages name it
    float dxf_version = 2.1f;           // the DXF flavour written
    std::int16_t report_entity_failures = 0;  // option -d
    bool extended_dxf = false;          // option -x: read DXF of later releases
    std::int64_t memory_baseline = 0;
    std::int64_t memory_after = 0;
};

extern RunState run_state;

// Runs one conversion and returns the process exit status (0, 1 or 255).
int run_conversion(int argc, char** argv);

// Sets up the pool and the drawing model's defaults (the first line of output comes from here).
void initialise_run();

// Puts every program-wide object back to its initial state: run state, pool, drawing model,
// transform stack and parsed DXF records (tests and fuzzing run many conversions in one process).
void reset_program_state();
