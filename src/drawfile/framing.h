// The drawing file as a whole: preamble, header record, section order.
#pragma once

// Reads the whole drawing file into the drawing database; 0 when the preamble is not recognised.
int read_drawing_file(int fd);
// Writes the drawing database as a version-300 drawing file.
void write_drawing_file(int fd);
// Clears the reader's state between runs.
void drawfile_reset_state();
