// st_dump.h -- registration of the ST_Dump table-valued function
// (vtables/st_dump.cpp); the entry point calls it with the other modules.
#ifndef NERITA_VTABLES_ST_DUMP_H
#define NERITA_VTABLES_ST_DUMP_H

#include "sql/engine.h"

namespace nerita::vtables {

int register_st_dump(sqlite3 *db);

}  // namespace nerita::vtables

#endif
