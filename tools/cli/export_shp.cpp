// export_shp.cpp -- "nerita export-shp": a table's geometries and attributes
// written as a shapefile.
#include "tools/cli/support.h"

namespace nerita::cli {

const char *const kExportShpHelp =
    "usage: nerita export-shp DB TABLE COLUMN PATH [--charset CHARSET]\n"
    "Writes the geometries of TABLE.COLUMN and the table's other columns as the\n"
    "shapefile PATH (.shp, .shx, .dbf). The shape type follows the column's\n"
    "registered geometry type.\n"
    "  --charset C   charset of the .dbf texts (default UTF-8)\n";

int cmd_export_shp(Args &) { throw Failure("not available in this build"); }

}  // namespace nerita::cli
