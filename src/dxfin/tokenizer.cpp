#include "dxfin/tokenizer.h"

const char* const dxf_keywords[DXF_KEYWORD_COUNT] = {
    "section", "endsec",   "header", "tables", "table",  "endtab", "ltype",  "layer",
    "style",   "view",     "blocks", "entities", "line", "point",  "circle", "arc",
    "trace",   "solid",    "repeat", "endrep", "text",   "shape",  "block",  "endblk",
    "insert",  "attdef",   "attrib", "polyline", "vertex", "seqend", "eof",
};

DxfTokenizer dxf_tokenizer;
