/*
** nerita.h -- public interface of the Nerita spatial extension for SQLite.
**
** Link with `pkg-config --libs nerita`.  A host calls nerita_init(0) once and
** then opens connections as usual; every connection gets the spatial SQL
** functions and the virtual-table modules.  The orbe* functions work on
** geometries, encodings, shapefiles, EXIF blocks and character sets
** directly, without a connection.
*/
#ifndef NERITA_H
#define NERITA_H

#include "nerita/core.h"
#include "nerita/dbf.h"
#include "nerita/dynamic_line.h"
#include "nerita/encodings.h"
#include "nerita/exif.h"
#include "nerita/mbr.h"
#include "nerita/measures.h"
#include "nerita/network.h"
#include "nerita/operations.h"
#include "nerita/shapefile.h"
#include "nerita/text.h"
#include "nerita/transform.h"

#endif /* NERITA_H */
