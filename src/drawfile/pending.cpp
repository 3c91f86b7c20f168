// Placeholder until the drawing file reader and writer land: says so and fails.
#include "drawfile/framing.h"

#include "driver/console.h"

int read_drawing_file(int) {
    show_message("!!!! Reading drawing files is not available in this build.");
    abort_conversion();
}
void write_drawing_file(int) {
    show_message("!!!! Writing drawing files is not available in this build.");
    abort_conversion();
}
void drawfile_reset_state() {}
