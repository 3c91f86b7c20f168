/*
 * Splits a DXF file into its sections and stores the HEADER variables with their values.
 * read_dxf_sections starts the shared tokenizer and loops over group 0 keywords, handing each
 * section it knows to a reader that continues from the same tokenizer position. The HEADER reader
 * looks each variable up in a fixed table, whose type string says which groups to read, and keeps
 * the components in dxf_parsed. Reading ahead is undone by pushing a group code back, so that the
 * next reader sees it again. dxfin_begin_conversion must run before a new conversion reads its
 * file.
 */
#include "dxfin/sections.h"

#include <cstring>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/convert.h"

// Each thread has its own record, so a result must be read on the thread that parsed it.
thread_local DxfParsed dxf_parsed;

// An entry's position is also its index in header_values. The type string must account for every
// group of the variable, since read_header_section expects group 9 or the section's end straight
// after the last component. Names stay lower case because lookups compare exactly.
const DxfHeaderVar dxf_header_vars[DXF_HEADER_VAR_COUNT + 1] = {
    {"$acadver", "s"}, {"$attmode", "i"}, {"$aunits", "i"}, {"$auprec", "i"},
    {"$axismode", "i"}, {"$axisunit", "ff"}, {"$blipmode", "i"}, {"$chamfera", "f"},
    {"$chamferb", "f"}, {"$clayer", "s"}, {"$dimasz", "f"}, {"$dimcen", "f"},
    {"$dimdli", "f"}, {"$dimexe", "f"}, {"$dimexo", "f"}, {"$dimlim", "i"},
    {"$dimscale", "f"}, {"$dimse1", "i"}, {"$dimse2", "i"}, {"$dimtad", "i"},
    {"$dimtih", "i"}, {"$dimtm", "f"}, {"$dimtoh", "i"}, {"$dimtol", "i"},
    {"$dimtp", "f"}, {"$dimtsz", "f"}, {"$dimtxt", "f"}, {"$dragmode", "i"},
    {"$elevation", "f"}, {"$extmax", "ff"}, {"$extmin", "ff"}, {"$filletrad", "f"},
    {"$fillmode", "i"}, {"$gridmode", "i"}, {"$gridunit", "ff"}, {"$insbase", "ff"},
    {"$limcheck", "i"}, {"$limmax", "ff"}, {"$limmin", "ff"}, {"$ltscale", "f"},
    {"$lunits", "i"}, {"$luprec", "i"}, {"$menu", "s"}, {"$orthomode", "i"},
    {"$osmode", "i"}, {"$qtextmode", "i"}, {"$regenmode", "i"}, {"$sketchinc", "f"},
    {"$snapang", "f"}, {"$snapbase", "ff"}, {"$snapisopair", "i"}, {"$snapmode", "i"},
    {"$snapstyle", "i"}, {"$snapunit", "ff"}, {"$textsize", "f"}, {"$textstyle", "s"},
    {"$thickness", "f"}, {"$tracewid", "f"}, {"$viewctr", "ff"}, {"$viewdir", "fff"},
    {"$viewsize", "f"}, {"$angbase", "f"}, {"$angdir", "i"}, {"$cecolor", "i"},
    {"$celtype", "s"}, {"$coords", "i"}, {"$dimalt", "i"}, {"$dimaltd", "i"},
    {"$dimaltf", "f"}, {"$dimblk", "s"}, {"$dimdle", "f"}, {"$dimlfac", "f"},
    {"$dimrnd", "f"}, {"$dimzin", "i"}, {"$dragp1", "i"}, {"$dragp2", "i"},
    {"$fastzoom", "i"}, {"$highlight", "i"}, {"$mirrtext", "i"}, {"$pdmode", "i"},
    {"$pdsize", "f"}, {"$plinewid", "f"}, {"$skpoly", "i"}, {"$tdcreate", "f"},
    {"$tdindwg", "f"}, {"$tdupdate", "f"}, {"$tdusrtimer", "f"}, {"$usrtimer", "i"},
    {"$dimaso", "i"}, {"$dimsho", "i"}, {"$dimpost", "s"}, {"$dimapost", "s"},
    {"$splframe", "i"}, {"$splinesegs", "i"}, {"$attdia", "i"}, {"$attreq", "i"},
    {"", ""},
};

namespace {

long message_line() { return static_cast<long>(dxf_tokenizer.line_number()); }

// Whether a group code may carry a component of the given type.
bool code_fits_type(int code, char type) {
    switch (type) {
    case 'f': return code >= 10 && code <= 59;
    case 'i': return code >= 60 && code <= 79;
    default: return code >= 0 && code <= 9;
    }
}

// A variable that occurs twice keeps its later value. The text copies go first, as their pointers
// live in the array that is freed after them.
void release_header_value(int index) {
    DxfHeaderValue* old = dxf_parsed.header_values[index];
    if (old == nullptr) return;
    std::size_t components = std::strlen(dxf_header_vars[index].types);
    for (std::size_t k = 0; k < components; ++k) {
        if (old[k].text != nullptr) pool_free(old[k].text);
    }
    pool_free(old);
    dxf_parsed.header_values[index] = nullptr;
}

// Reads the components of one known variable. A component in a group of the wrong range is
// left zero, and the groups up to the next variable are skipped.
int read_header_value(int index) {
    const char* types = dxf_header_vars[index].types;
    // The types are checked before anything is released or read, so a bad table entry leaves the
    // old value in place.
    for (const char* type = types; *type != '\0'; ++type) {
        if (*type != 'f' && *type != 'i' && *type != 's') return 0;
    }
    release_header_value(index);
    std::size_t components = std::strlen(types);
    auto* value = static_cast<DxfHeaderValue*>(pool_alloc(components * sizeof(DxfHeaderValue)));
    dxf_parsed.header_values[index] = value;
    if (value == nullptr) return 1;
    DxfHeaderValue* position = value;
    for (const char* type = types; *type != '\0'; ++type) {
        std::int16_t code = dxf_tokenizer.read_code();
        if (!code_fits_type(code, *type)) {
            // The code goes back so that skip_header_var can judge it. With "ff" and the groups
            // 10, 9, the second component meets the 9, nothing is skipped and the next variable
            // stays intact. After a skip the next code is 9 or 0, which "f" and "i" both refuse,
            // so further components of "ff" or "fff" read nothing either.
            dxf_tokenizer.push_back_code(code);
            skip_header_var();
            continue;
        }
        switch (*type) {
        case 'f': position->real = static_cast<float>(dxf_tokenizer.read_real()); break;
        case 'i': position->integer = dxf_tokenizer.read_int(); break;
        default: {
            char word[DXF_LINE_SIZE];
            dxf_tokenizer.read_word(word);
            // The word buffer is local, so the stored text has to be a copy.
            position->text = pool_strdup(word);
            break;
        }
        }
        ++position;
    }
    return 1;
}

}  // namespace

int find_header_var(char* name) {
    lowercase_in_place(name);
    for (int index = 0; dxf_header_vars[index].name[0] != '\0'; ++index) {
        if (std::strcmp(name, dxf_header_vars[index].name) == 0) return index;
    }
    // "$USERI1" gives -2 and is passed over silently, while other unknown names are reported.
    // "$usrtimer" is in the table and is found before this test.
    return std::strncmp(name, "$user", 5) == 0 ? -2 : -1;
}

void skip_header_var() {
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        if (code == 9 || code == 0) {
            dxf_tokenizer.push_back_code(code);
            return;
        }
        dxf_tokenizer.skip_value();
    }
}

int read_header_section() {
    char name[DXF_LINE_SIZE];
    for (;;) {
        // The code read here is already consumed, so expect_endsec carries on from the value after
        // it.
        if (dxf_tokenizer.read_code() != 9) return dxf_tokenizer.expect_endsec();
        dxf_tokenizer.read_word(name);
        int index = find_header_var(name);
        if (index == -2) {
            skip_header_var();
        } else if (index == -1) {
            console_printf("%04ld: unknown header variable \"%s\" - discarded\n", message_line(), name);
            skip_header_var();
        } else if (read_header_value(index) == 0) {
            return 0;
        }
    }
}

// The name must be given in lower case, as it is not converted here. An unknown name also gives
// null. The pointer holds only until the same variable is read again.
const DxfHeaderValue* header_value(const char* name) {
    for (int index = 0; dxf_header_vars[index].name[0] != '\0'; ++index) {
        if (std::strcmp(name, dxf_header_vars[index].name) == 0) return dxf_parsed.header_values[index];
    }
    return nullptr;
}

int read_dxf_sections(InputSource& source, const DxfInOptions&) {
    dxf_tokenizer.start(source);
    // The keyword or section name this driver read last, quoted by its messages.
    char word[DXF_LINE_SIZE] = "";
    // Sections may come in any order. Each reader has to consume its own ENDSEC, because the next
    // code must be a 0. The readers' results are not looked at here.
    for (;;) {
        if (dxf_tokenizer.read_code() != 0) {
            console_printf("%04ld: error - found \"%s\" while expecting SECTION or EOF\n", message_line(), word);
            return 0;
        }
        dxf_tokenizer.read_word(word);
        int keyword = keyword_of(word);
        if (keyword == DXF_EOF) return 1;
        if (keyword != DXF_SECTION) {
            console_printf("%04ld: error - found \"%s\" while expecting SECTION or EOF\n", message_line(), word);
            return 0;
        }
        if (dxf_tokenizer.read_code() != 2) {
            console_printf("%04ld: error - invalid section \"%s\"\n", message_line(), word);
            return 0;
        }
        dxf_tokenizer.read_word(word);
        switch (keyword_of(word)) {
        case DXF_HEADER: read_header_section(); break;
        case DXF_TABLES: read_tables_section(); break;
        case DXF_BLOCKS: read_blocks_section(); break;
        case DXF_ENTITIES: read_entities_section(); break;
        default:
            console_printf("%04ld: error - invalid section \"%s\"\n", message_line(), word);
            return 0;
        }
    }
}

void dxfin_begin_conversion() {
    dxf_tokenizer.reset();
    tables_reset_state();
    blocks_reset_state();
    convert_reset_state();
    // Old pointers are dropped, not freed. Left in place, a header value of an earlier run would
    // reach pool_free when its variable is read again.
    dxf_parsed = DxfParsed{};
}
