// registry.cpp -- every SQL function registration of the library, in the
// order the entry points make them.  A row names the SQL function, its
// argument count, its registration flags and its implementation (aliases are
// rows that share one).
#include "sql/registry.h"

#include "operations/geos_context.h"
#include "sql/functions.h"
#include "sql/guard.h"

namespace nerita::sql {

// Registration flags.  PURE: the answer depends on the arguments alone and
// the call reads and writes nothing else, so expression indexes, generated
// columns and the triggers of a schema that is not trusted may use it.
// UNSTORED: reads nothing outside its arguments and has no side effects,
// but its answer may differ between library builds (the linked libraries'
// versions), so it must not end up in an index.  FILTER: the MBR filter
// builders, innocuous but not deterministic: the MbrCache table reads
// `mbr = <filter>` as a filter, not an equality, and the engine's constant
// propagation would turn `mbr = F1 AND mbr = F2` over deterministic filters
// into `F1 = F2`.  STATEFUL: reads or writes tables, files or the process's
// state.
#define PURE (SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS)
#define UNSTORED SQLITE_INNOCUOUS
#define FILTER SQLITE_INNOCUOUS
#define STATEFUL 0

// Expands to three initialisers at once, the function pointer, the finaliser and the dialect, so a
// row using it must not list those fields again. SCALAR(AsText) becomes &guarded<&fn_AsText>,
// nullptr, Dialect::Classic. The null finaliser is what register_functions() tests to register a
// scalar. The implementation is a template argument, so each one gets its own callback and the
// user-data pointer stays free for other use. Since fn is an operand of ##, it is pasted without
// macro expansion, which matters for names such as abs or log2 that a C header may define.
#define SCALAR(fn) &guarded<&fn_##fn>, nullptr, Dialect::Classic
// The step callback takes the place that a scalar row uses for its function, and the non-null
// finaliser marks the row as an aggregate. AGGREGATE(variance_step, var_pop_final) gives
// &guarded<&fn_variance_step>, &guarded_final<&fn_var_pop_final>, Dialect::Classic. The four
// variance and deviation rows share that one step and differ only in their finaliser. SQLite hands
// a step and its finaliser the same per-group context, so a finaliser may be paired only with a
// step that fills the context in the form it reads.
#define AGGREGATE(step, final) &guarded<&fn_##step>, &guarded_final<&fn_##final>, Dialect::Classic
// An ST_ name over an implementation shared with a classic name, or its own.
#define ST(fn) &guarded<&fn_##fn>, nullptr, Dialect::Strict
// Differs from AGGREGATE in the dialect alone, and that makes register_functions() pass the row's
// SQL name as user data, which both the step and the finaliser can read through
// sqlite3_user_data(). The one-argument ST_Collect, ST_Union and ST_Extent use it. The aggregate
// ST_Union has a step and finaliser of its own, whereas the two-argument ST_Union shares its
// implementation with the classic GUnion, so a change to one form does not reach the other.
#define ST_AGGREGATE(step, final) &guarded<&fn_##step>, &guarded_final<&fn_##final>, Dialect::Strict

// SQLite tells functions apart by name, ignoring ASCII case, and argument count, so each pair
// should appear once; a repeated pair would replace the earlier row. The count can change
// everything: log with one argument runs ln, with two it takes a base; GUnion is an aggregate with
// one and a scalar with two; ST_Area is PURE with one and STATEFUL with two. The abs and
// one-argument round rows override SQLite's built-ins, while round(x, 3), as the ellipsoid
// examples use it, still reaches the built-in. Documentation sits on one row of a family, and its
// aliases and further argument counts omit it.
const FunctionRow kFunctionRegistry[] = {
    {"nerita_version", 0, PURE, SCALAR(nerita_version), {"nerita_version()", "The library's version text.", "SELECT nerita_version()", "2.3.1"}},
    {"proj4_version", 0, UNSTORED, SCALAR(proj4_version), {"proj4_version()", "The release text of the linked PROJ library.", "SELECT proj4_version() IS NOT NULL", "1"}},
    {"geos_version", 0, UNSTORED, SCALAR(geos_version), {"geos_version()", "The version text of the linked GEOS library.", "SELECT geos_version() IS NOT NULL", "1"}},
    {"GeometryConstraints", 3, PURE, SCALAR(GeometryConstraints), {"GeometryConstraints(geom, geometry_type, srid)", "1 when geom (or NULL) fits a column of that type name and SRID, 0 when it does not, -1 for invalid arguments; the column triggers call it.", "SELECT GeometryConstraints(MakePoint(1, 2, 4326), 'POINT', 4326)", "1"}},
    {"CheckSpatialMetaData", 0, STATEFUL, SCALAR(CheckSpatialMetaData), {"CheckSpatialMetaData()", "The layout of the database's spatial metadata: 0 none, 1 native, 2 FDO.", "SELECT CheckSpatialMetaData()", "0"}},
    {"InitSpatialMetaData", 0, STATEFUL, SCALAR(InitSpatialMetaData), {"InitSpatialMetaData()", "Creates the native metadata (spatial_ref_sys, geometry_columns and their triggers), with no reference systems in it; 1 on success, else 0 and a message on standard error.", "SELECT InitSpatialMetaData()", "1"}},
    {"AddGeometryColumn", 5, STATEFUL, SCALAR(AddGeometryColumn), {"AddGeometryColumn(table, column, srid, geometry_type, dimension [, not_null])", "Adds a geometry column to a table, registers it in geometry_columns and writes its type and SRID triggers; 1 on success, else 0 and a message on standard error (the example: no metadata, no table).", "SELECT AddGeometryColumn('roads', 'geom', 4326, 'LINESTRING', 2)", "0"}},
    {"AddGeometryColumn", 6, STATEFUL, SCALAR(AddGeometryColumn)},
    {"RecoverGeometryColumn", 5, STATEFUL, SCALAR(RecoverGeometryColumn), {"RecoverGeometryColumn(table, column, srid, geometry_type, dimension)", "Registers an existing geometry column whose every value fits the type and SRID, and writes its triggers; 1 on success, else 0 and a message on standard error.", "SELECT RecoverGeometryColumn('roads', 'geom', 4326, 'LINESTRING', 2)", "0"}},
    {"DiscardGeometryColumn", 2, STATEFUL, SCALAR(DiscardGeometryColumn), {"DiscardGeometryColumn(table, column)", "Removes the column's registration and its triggers (the data stays); 1 on success, else 0 and a message on standard error.", "SELECT DiscardGeometryColumn('roads', 'geom')", "0"}},
    {"CreateSpatialIndex", 2, STATEFUL, SCALAR(CreateSpatialIndex), {"CreateSpatialIndex(table, column)", "Gives a registered column an R*Tree index idx_table_column kept by triggers; 1 on success, else 0 and a message on standard error.", "SELECT CreateSpatialIndex('roads', 'geom')", "0"}},
    {"CreateMbrCache", 2, STATEFUL, SCALAR(CreateMbrCache), {"CreateMbrCache(table, column)", "Gives a registered column an in-memory MBR cache cache_table_column kept by triggers; 1 on success, else 0 and a message on standard error.", "SELECT CreateMbrCache('roads', 'geom')", "0"}},
    {"DisableSpatialIndex", 2, STATEFUL, SCALAR(DisableSpatialIndex), {"DisableSpatialIndex(table, column)", "Turns off the column's R*Tree index or MBR cache (the index table stays); 1 on success, else 0 and a message on standard error.", "SELECT DisableSpatialIndex('roads', 'geom')", "0"}},
    {"RebuildGeometryTriggers", 2, STATEFUL, SCALAR(RebuildGeometryTriggers), {"RebuildGeometryTriggers(table, column)", "Writes the triggers of a registered column again; 1 on success, else 0 and a message on standard error.", "SELECT RebuildGeometryTriggers('roads', 'geom')", "0"}},
    {"AutoFDOStart", 0, STATEFUL, SCALAR(AutoFDOStart), {"AutoFDOStart()", "Creates a VirtualFDO wrapper fdo_table for every table registered in FDO metadata; the number created.", "SELECT AutoFDOStart()", "0"}},
    {"AutoFDOStop", 0, STATEFUL, SCALAR(AutoFDOStop), {"AutoFDOStop()", "Drops the fdo_table wrapper of every table registered in FDO metadata; the number of drops run.", "SELECT AutoFDOStop()", "0"}},
    {"InitFDOSpatialMetaData", 0, STATEFUL, SCALAR(InitFDOSpatialMetaData), {"InitFDOSpatialMetaData()", "Creates the FDO layout of the metadata tables; 1 on success, else 0 and a message on standard error.", "SELECT InitFDOSpatialMetaData()", "1"}},
    {"AddFDOGeometryColumn", 6, STATEFUL, SCALAR(AddFDOGeometryColumn), {"AddFDOGeometryColumn(table, column, srid, geometry_type, dimension, format)", "Adds a WKT, WKB or FGF geometry column registered in FDO metadata (geometry_type is a code 1 to 7); 1 on success, else 0 and a message on standard error.", "SELECT AddFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB')", "0"}},
    {"RecoverFDOGeometryColumn", 6, STATEFUL, SCALAR(RecoverFDOGeometryColumn), {"RecoverFDOGeometryColumn(table, column, srid, geometry_type, dimension, format)", "Registers an existing column in FDO metadata; 1 on success, else 0 and a message on standard error.", "SELECT RecoverFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB')", "0"}},
    {"DiscardFDOGeometryColumn", 2, STATEFUL, SCALAR(DiscardFDOGeometryColumn), {"DiscardFDOGeometryColumn(table, column)", "Removes a column's FDO registration; 1 on success, else 0 and a message on standard error.", "SELECT DiscardFDOGeometryColumn('roads', 'geom')", "0"}},
    {"AsText", 1, PURE, SCALAR(AsText), {"AsText(geom)", "The geometry as WKT, coordinates rounded to 6 decimals (trailing zeros dropped).", "SELECT AsText(MakePoint(0.1234567, 2))", "POINT(0.123457 2)"}},
    {"AsBinary", 1, PURE, SCALAR(AsBinary), {"AsBinary(geom)", "The geometry as little-endian WKB.", "SELECT hex(AsBinary(MakePoint(1, 2)))", "0101000000000000000000F03F0000000000000040"}},
    {"AsSvg", 1, PURE, SCALAR(AsSvg), {"AsSvg(geom [, relative [, precision]])", "The geometry as SVG path data: absolute coordinates (relative > 0: relative moves), 6 decimals unless precision (0 to 15) says otherwise; Y is negated.", "SELECT AsSvg(MakePoint(1.25, 2), 0, 1)", "cx=\"1.2\" cy=\"-2\""}},
    {"AsSvg", 2, PURE, SCALAR(AsSvg)},
    {"AsSvg", 3, PURE, SCALAR(AsSvg)},
    {"AsFGF", 2, PURE, SCALAR(AsFGF), {"AsFGF(geom, coord_dims)", "The geometry as FGF with the dimension code 0 to 3; a bad code gives NULL and a message on standard error.", "SELECT hex(AsFGF(MakePoint(1, 2), 0))", "0100000000000000000000000000F03F0000000000000040"}},
    {"GeomFromText", 1, PURE, SCALAR(GeomFromText), {"GeomFromText(wkt [, srid])", "The geometry of a WKT text, SRID -1 unless given; NULL for text that does not parse.", "SELECT AsText(GeomFromText('LINESTRING(0 0, 1 1)', 4326))", "LINESTRING(0 0, 1 1)"}},
    {"GeometryFromText", 1, PURE, SCALAR(GeomFromText)},
    {"GeomFromText", 2, PURE, SCALAR(GeomFromText)},
    {"GeometryFromText", 2, PURE, SCALAR(GeomFromText)},
    {"PointFromText", 1, PURE, SCALAR(PointFromText), {"PointFromText(wkt [, srid])", "As GeomFromText, for a POINT only (other types give NULL).", "SELECT AsText(PointFromText('POINT(1 2)'))", "POINT(1 2)"}},
    {"PointFromText", 2, PURE, SCALAR(PointFromText)},
    {"LineFromText", 1, PURE, SCALAR(LineFromText), {"LineFromText(wkt [, srid])", "As GeomFromText, for a LINESTRING only.", "SELECT LineFromText('POINT(1 2)')", "NULL"}},
    {"LineStringFromText", 1, PURE, SCALAR(LineFromText)},
    {"LineFromText", 2, PURE, SCALAR(LineFromText)},
    {"LineStringFromText", 2, PURE, SCALAR(LineFromText)},
    {"PolyFromText", 1, PURE, SCALAR(PolyFromText), {"PolyFromText(wkt [, srid])", "As GeomFromText, for a POLYGON only.", "SELECT SRID(PolyFromText('POLYGON((0 0, 1 0, 1 1, 0 0))', 32632))", "32632"}},
    {"PolygonFromText", 1, PURE, SCALAR(PolyFromText)},
    {"PolyFromText", 2, PURE, SCALAR(PolyFromText)},
    {"PolygonFromText", 2, PURE, SCALAR(PolyFromText)},
    {"MPointFromText", 1, PURE, SCALAR(MPointFromText), {"MPointFromText(wkt [, srid])", "As GeomFromText, for a MULTIPOINT only.", "SELECT NumGeometries(MPointFromText('MULTIPOINT(1 2, 3 4)'))", "2"}},
    {"MultiPointFromText", 1, PURE, SCALAR(MPointFromText)},
    {"MPointFromText", 2, PURE, SCALAR(MPointFromText)},
    {"MultiPointFromText", 2, PURE, SCALAR(MPointFromText)},
    {"MLineFromText", 1, PURE, SCALAR(MLineFromText), {"MLineFromText(wkt [, srid])", "As GeomFromText, for a MULTILINESTRING only.", "SELECT GeometryType(MLineFromText('MULTILINESTRING((0 0, 1 1), (2 2, 3 3))'))", "MULTILINESTRING"}},
    {"MultiLineStringFromText", 1, PURE, SCALAR(MLineFromText)},
    {"MLineFromText", 2, PURE, SCALAR(MLineFromText)},
    {"MultiLineStringFromText", 2, PURE, SCALAR(MLineFromText)},
    {"MPolyFromText", 1, PURE, SCALAR(MPolyFromText), {"MPolyFromText(wkt [, srid])", "As GeomFromText, for a MULTIPOLYGON only.", "SELECT GeometryType(MPolyFromText('MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))'))", "MULTIPOLYGON"}},
    {"MultiPolygonFromText", 1, PURE, SCALAR(MPolyFromText)},
    {"MPolyFromText", 2, PURE, SCALAR(MPolyFromText)},
    {"MultiPolygonFromText", 2, PURE, SCALAR(MPolyFromText)},
    {"GeomCollFromText", 1, PURE, SCALAR(GeomCollFromText), {"GeomCollFromText(wkt [, srid])", "As GeomFromText, for a GEOMETRYCOLLECTION only.", "SELECT NumGeometries(GeomCollFromText('GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))'))", "2"}},
    {"GeometryCollectionFromText", 1, PURE, SCALAR(GeomCollFromText)},
    {"GeomCollFromText", 2, PURE, SCALAR(GeomCollFromText)},
    {"GeometryCollectionFromText", 2, PURE, SCALAR(GeomCollFromText)},
    {"GeomFromWKB", 1, PURE, SCALAR(GeomFromWKB), {"GeomFromWKB(wkb [, srid])", "The geometry of a WKB BLOB, SRID -1 unless given; NULL for a BLOB that does not decode.", "SELECT AsText(GeomFromWKB(AsBinary(MakePoint(1, 2))))", "POINT(1 2)"}},
    {"GeometryFromWKB", 1, PURE, SCALAR(GeomFromWKB)},
    {"GeomFromWKB", 2, PURE, SCALAR(GeomFromWKB)},
    {"GeometryFromWKB", 2, PURE, SCALAR(GeomFromWKB)},
    {"PointFromWKB", 1, PURE, SCALAR(PointFromWKB), {"PointFromWKB(wkb [, srid])", "As GeomFromWKB, for a POINT only (other classes give NULL).", "SELECT SRID(PointFromWKB(AsBinary(MakePoint(1, 2)), 4326))", "4326"}},
    {"PointFromWKB", 2, PURE, SCALAR(PointFromWKB)},
    {"LineFromWKB", 1, PURE, SCALAR(LineFromWKB), {"LineFromWKB(wkb [, srid])", "As GeomFromWKB, for a LINESTRING only.", "SELECT LineFromWKB(AsBinary(MakePoint(1, 2)))", "NULL"}},
    {"LineStringFromWKB", 1, PURE, SCALAR(LineFromWKB)},
    {"LineFromWKB", 2, PURE, SCALAR(LineFromWKB)},
    {"LineStringFromWKB", 2, PURE, SCALAR(LineFromWKB)},
    {"PolyFromWKB", 1, PURE, SCALAR(PolyFromWKB), {"PolyFromWKB(wkb [, srid])", "As GeomFromWKB, for a POLYGON only.", "SELECT Area(PolyFromWKB(AsBinary(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))))", "16.0"}},
    {"PolygonFromWKB", 1, PURE, SCALAR(PolyFromWKB)},
    {"PolyFromWKB", 2, PURE, SCALAR(PolyFromWKB)},
    {"PolygonFromWKB", 2, PURE, SCALAR(PolyFromWKB)},
    {"MPointFromWKB", 1, PURE, SCALAR(MPointFromWKB), {"MPointFromWKB(wkb [, srid])", "As GeomFromWKB, for a MULTIPOINT only.", "SELECT NumGeometries(MPointFromWKB(AsBinary(GeomFromText('MULTIPOINT(1 2, 3 4)'))))", "2"}},
    {"MultiPointFromWKB", 1, PURE, SCALAR(MPointFromWKB)},
    {"MPointFromWKB", 2, PURE, SCALAR(MPointFromWKB)},
    {"MultiPointFromWKB", 2, PURE, SCALAR(MPointFromWKB)},
    {"MLineFromWKB", 1, PURE, SCALAR(MLineFromWKB), {"MLineFromWKB(wkb [, srid])", "As GeomFromWKB, for a MULTILINESTRING only.", "SELECT GeometryType(MLineFromWKB(AsBinary(GeomFromText('MULTILINESTRING((0 0, 1 1))'))))", "MULTILINESTRING"}},
    {"MultiLineStringFromWKB", 1, PURE, SCALAR(MLineFromWKB)},
    {"MLineFromWKB", 2, PURE, SCALAR(MLineFromWKB)},
    {"MultiLineStringFromWKB", 2, PURE, SCALAR(MLineFromWKB)},
    {"MPolyFromWKB", 1, PURE, SCALAR(MPolyFromWKB), {"MPolyFromWKB(wkb [, srid])", "As GeomFromWKB, for a MULTIPOLYGON only.", "SELECT MPolyFromWKB(AsBinary(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')))", "NULL"}},
    {"MultiPolygonFromWKB", 1, PURE, SCALAR(MPolyFromWKB)},
    {"MPolyFromWKB", 2, PURE, SCALAR(MPolyFromWKB)},
    {"MultiPolygonFromWKB", 2, PURE, SCALAR(MPolyFromWKB)},
    {"GeomCollFromWKB", 1, PURE, SCALAR(GeomCollFromWKB), {"GeomCollFromWKB(wkb [, srid])", "As GeomFromWKB, for a GEOMETRYCOLLECTION only.", "SELECT NumGeometries(GeomCollFromWKB(AsBinary(GeomFromText('GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))'))))", "2"}},
    {"GeometryCollectionFromWKB", 1, PURE, SCALAR(GeomCollFromWKB)},
    {"GeomCollFromWKB", 2, PURE, SCALAR(GeomCollFromWKB)},
    {"GeometryCollectionFromWKB", 2, PURE, SCALAR(GeomCollFromWKB)},
    {"GeomFromFGF", 1, PURE, SCALAR(GeomFromFGF), {"GeomFromFGF(fgf [, srid])", "The geometry of an FGF BLOB, SRID -1 unless given.", "SELECT AsText(GeomFromFGF(AsFGF(MakePoint(1, 2), 0)))", "POINT(1 2)"}},
    {"GeomFromFGF", 2, PURE, SCALAR(GeomFromFGF)},
    {"Dimension", 1, PURE, SCALAR(Dimension), {"Dimension(geom)", "0 for points only, 1 with linestrings, 2 with polygons, -1 for a geometry without items.", "SELECT Dimension(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "1"}},
    {"GeometryType", 1, PURE, SCALAR(GeometryType), {"GeometryType(geom)", "The class name: POINT, LINESTRING, POLYGON, MULTIPOINT, MULTILINESTRING, MULTIPOLYGON or GEOMETRYCOLLECTION.", "SELECT GeometryType(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "POLYGON"}},
    {"GeometryAliasType", 1, PURE, SCALAR(GeometryAliasType), {"GeometryAliasType(geom)", "The class name of the multi-form the geometry fits (MULTIPOINT ... GEOMETRYCOLLECTION).", "SELECT GeometryAliasType(MakePoint(1, 2))", "MULTIPOINT"}},
    {"SRID", 1, PURE, SCALAR(SRID), {"SRID(geom)", "The SRID stored in the geometry (-1 when none was given).", "SELECT SRID(MakePoint(1, 2, 4326))", "4326"}},
    {"IsEmpty", 1, PURE, SCALAR(IsEmpty), {"IsEmpty(geom)", "1 when the geometry has no items, else 0; -1 when the argument is not a BLOB, 1 when the BLOB does not decode.", "SELECT IsEmpty(x'00')", "1"}},
    {"IsClosed", 1, PURE, SCALAR(IsClosed), {"IsClosed(geom)", "1 when the single linestring's first and last vertices are equal, else 0; -1 for an argument that is not a geometry.", "SELECT IsClosed(GeomFromText('LINESTRING(0 0, 1 0, 1 1, 0 0)'))", "1"}},
    {"Envelope", 1, PURE, SCALAR(Envelope), {"Envelope(geom)", "The bounding rectangle as a POLYGON (SRID -1).", "SELECT AsText(Envelope(GeomFromText('LINESTRING(0 0, 2 1)')))", "POLYGON((0 0, 2 0, 2 1, 0 1, 0 0))"}},
    {"X", 1, PURE, SCALAR(X), {"X(geom)", "The X of a geometry that is exactly one point.", "SELECT X(MakePoint(1.5, 2))", "1.5"}},
    {"Y", 1, PURE, SCALAR(Y), {"Y(geom)", "The Y of a geometry that is exactly one point.", "SELECT Y(MakePoint(1.5, 2))", "2.0"}},
    {"NumPoints", 1, PURE, SCALAR(NumPoints), {"NumPoints(geom)", "The vertex count of the single linestring.", "SELECT NumPoints(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "3"}},
    {"StartPoint", 1, PURE, SCALAR(StartPoint), {"StartPoint(geom)", "The first vertex of the single linestring, as a POINT.", "SELECT AsText(StartPoint(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "POINT(0 0)"}},
    {"EndPoint", 1, PURE, SCALAR(EndPoint), {"EndPoint(geom)", "The last vertex of the single linestring, as a POINT.", "SELECT AsText(EndPoint(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "POINT(6 0)"}},
    {"ExteriorRing", 1, PURE, SCALAR(ExteriorRing), {"ExteriorRing(geom)", "The exterior ring of the single polygon, as a LINESTRING.", "SELECT AsText(ExteriorRing(GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))')))", "LINESTRING(0 0, 1 0, 1 1, 0 0)"}},
    {"NumInteriorRing", 1, PURE, SCALAR(NumInteriorRing), {"NumInteriorRing(geom)", "The interior ring count of the single polygon.", "SELECT NumInteriorRing(GeomFromText('POLYGON((0 0, 9 0, 9 9, 0 9, 0 0), (1 1, 2 1, 2 2, 1 1))'))", "1"}},
    {"NumInteriorRings", 1, PURE, SCALAR(NumInteriorRing)},
    {"NumGeometries", 1, PURE, SCALAR(NumGeometries), {"NumGeometries(geom)", "The number of items: points + linestrings + polygons.", "SELECT NumGeometries(GeomFromText('MULTIPOINT(1 2, 3 4, 5 6)'))", "3"}},
    {"SetSRID", 2, PURE, SCALAR(SetSRID), {"SetSRID(geom, srid)", "The geometry with its SRID replaced (no coordinate changes).", "SELECT SRID(SetSRID(MakePoint(1, 2), 4326))", "4326"}},
    {"PointN", 2, PURE, SCALAR(PointN), {"PointN(geom, n)", "The n-th vertex (from 1) of the single linestring, as a POINT.", "SELECT AsText(PointN(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'), 2))", "POINT(3 4)"}},
    {"InteriorRingN", 2, PURE, SCALAR(InteriorRingN), {"InteriorRingN(geom, n)", "The n-th interior ring (from 1) of the single polygon, as a LINESTRING.", "SELECT AsText(InteriorRingN(GeomFromText('POLYGON((0 0, 9 0, 9 9, 0 9, 0 0), (1 1, 2 1, 2 2, 1 1))'), 1))", "LINESTRING(1 1, 2 1, 2 2, 1 1)"}},
    {"GeometryN", 2, PURE, SCALAR(GeometryN), {"GeometryN(geom, n)", "The n-th item (from 1), counting the points, then the linestrings, then the polygons.", "SELECT AsText(GeometryN(GeomFromText('MULTIPOINT(1 2, 3 4)'), 2))", "POINT(3 4)"}},
    {"MBRContains", 2, PURE, SCALAR(MBRContains), {"MBRContains(a, b)", "1 when a's bounding rectangle contains b's, else 0.", "SELECT MBRContains(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(1, 1))", "1"}},
    {"MBRDisjoint", 2, PURE, SCALAR(MBRDisjoint), {"MBRDisjoint(a, b)", "1 when the bounding rectangles do not meet, else 0.", "SELECT MBRDisjoint(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(9, 9))", "1"}},
    {"MBREqual", 2, PURE, SCALAR(MBREqual), {"MBREqual(a, b)", "1 when the bounding rectangles are equal, else 0.", "SELECT MBREqual(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), BuildMbr(0, 0, 4, 4))", "1"}},
    {"MBRIntersects", 2, PURE, SCALAR(MBRIntersects), {"MBRIntersects(a, b)", "1 when the bounding rectangles meet, else 0.", "SELECT MBRIntersects(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"MBROverlaps", 2, PURE, SCALAR(MBROverlaps), {"MBROverlaps(a, b)", "1 when the bounding rectangles overlap, neither holding the other, else 0.", "SELECT MBROverlaps(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"MBRTouches", 2, PURE, SCALAR(MBRTouches), {"MBRTouches(a, b)", "1 when the bounding rectangles touch at their edges only, else 0.", "SELECT MBRTouches(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), BuildMbr(4, 0, 8, 4))", "1"}},
    {"MBRWithin", 2, PURE, SCALAR(MBRWithin), {"MBRWithin(a, b)", "1 when a's bounding rectangle lies within b's, else 0.", "SELECT MBRWithin(MakePoint(1, 1), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"BuildMbr", 4, PURE, SCALAR(BuildMbr), {"BuildMbr(x1, y1, x2, y2 [, srid])", "The rectangle with those corners, as a POLYGON.", "SELECT AsText(BuildMbr(0, 0, 2, 1))", "POLYGON((0 0, 2 0, 2 1, 0 1, 0 0))"}},
    {"BuildMbr", 5, PURE, SCALAR(BuildMbr)},
    {"BuildCircleMbr", 3, PURE, SCALAR(BuildCircleMbr), {"BuildCircleMbr(x, y, radius [, srid])", "The square around the circle, as a POLYGON.", "SELECT AsText(BuildCircleMbr(0, 0, 1))", "POLYGON((-1 -1, 1 -1, 1 1, -1 1, -1 -1))"}},
    {"BuildCircleMbr", 4, PURE, SCALAR(BuildCircleMbr)},
    {"MbrMinX", 1, PURE, SCALAR(MbrMinX), {"MbrMinX(geom)", "The least X of the bounding rectangle, read from the BLOB header.", "SELECT MbrMinX(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "0.0"}},
    {"MbrMaxX", 1, PURE, SCALAR(MbrMaxX), {"MbrMaxX(geom)", "The greatest X of the bounding rectangle.", "SELECT MbrMaxX(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "6.0"}},
    {"MbrMinY", 1, PURE, SCALAR(MbrMinY), {"MbrMinY(geom)", "The least Y of the bounding rectangle.", "SELECT MbrMinY(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "0.0"}},
    {"MbrMaxY", 1, PURE, SCALAR(MbrMaxY), {"MbrMaxY(geom)", "The greatest Y of the bounding rectangle.", "SELECT MbrMaxY(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "4.0"}},
    {"MakePoint", 2, PURE, SCALAR(MakePoint), {"MakePoint(x, y [, srid])", "The POINT (x, y), SRID -1 unless given.", "SELECT AsText(MakePoint(1, 2, 4326))", "POINT(1 2)"}},
    {"MakePoint", 3, PURE, SCALAR(MakePoint)},
    {"BuildMbrFilter", 4, FILTER, SCALAR(BuildMbrFilter), {"BuildMbrFilter(x1, y1, x2, y2)", "A filter rectangle for the MBR cache's triggers (the rectangle to store).", "SELECT length(BuildMbrFilter(0, 0, 1, 1))", "37"}},
    {"FilterMbrWithin", 4, FILTER, SCALAR(FilterMbrWithin), {"FilterMbrWithin(x1, y1, x2, y2)", "A filter rectangle for an MBR cache query: the rows whose rectangles lie within it.", "SELECT length(FilterMbrWithin(0, 0, 1, 1))", "37"}},
    {"FilterMbrContains", 4, FILTER, SCALAR(FilterMbrContains), {"FilterMbrContains(x1, y1, x2, y2)", "A filter rectangle for an MBR cache query: the rows whose rectangles contain it.", "SELECT length(FilterMbrContains(0, 0, 1, 1))", "37"}},
    {"FilterMbrIntersects", 4, FILTER, SCALAR(FilterMbrIntersects), {"FilterMbrIntersects(x1, y1, x2, y2)", "A filter rectangle for an MBR cache query: the rows whose rectangles meet it.", "SELECT length(FilterMbrIntersects(0, 0, 1, 1))", "37"}},
    {"ShiftCoords", 3, PURE, SCALAR(ShiftCoords), {"ShiftCoords(geom, dx, dy)", "The geometry moved by (dx, dy).", "SELECT AsText(ShiftCoords(MakePoint(1, 2), 10, 20))", "POINT(11 22)"}},
    {"ShiftCoordinates", 3, PURE, SCALAR(ShiftCoords)},
    {"ReflectCoords", 3, PURE, SCALAR(ReflectCoords), {"ReflectCoords(geom, x_axis, y_axis)", "The geometry mirrored: a non-zero x_axis negates X, a non-zero y_axis negates Y.", "SELECT AsText(ReflectCoords(MakePoint(1, 2), 1, 0))", "POINT(-1 2)"}},
    {"ReflectCoordinates", 3, PURE, SCALAR(ReflectCoords)},
    {"ScaleCoords", 2, PURE, SCALAR(ScaleCoords), {"ScaleCoords(geom, factor [, y_factor])", "The geometry scaled about the origin (Y by y_factor when given).", "SELECT AsText(ScaleCoords(MakePoint(1, 2), 2, 3))", "POINT(2 6)"}},
    {"ScaleCoordinates", 2, PURE, SCALAR(ScaleCoords)},
    {"ScaleCoords", 3, PURE, SCALAR(ScaleCoords)},
    {"ScaleCoordinates", 3, PURE, SCALAR(ScaleCoords)},
    {"RotateCoords", 2, PURE, SCALAR(RotateCoords), {"RotateCoords(geom, degrees)", "The geometry rotated about the origin by that many degrees, clockwise.", "SELECT AsText(RotateCoords(MakePoint(1, 0), 90))", "POINT(0 -1)"}},
    {"RotateCoordinates", 2, PURE, SCALAR(RotateCoords)},
    {"Transform", 2, STATEFUL, SCALAR(Transform), {"Transform(geom, srid)", "The geometry reprojected to srid with the PROJ definitions of spatial_ref_sys; NULL (and a message) for an SRID it does not hold (the example: a fresh database).", "SELECT Transform(MakePoint(1, 2, 4326), 3857)", "NULL"}},
    {"SwapCoords", 1, PURE, SCALAR(SwapCoords), {"SwapCoords(geom)", "The geometry with X and Y exchanged.", "SELECT AsText(SwapCoords(MakePoint(1, 2)))", "POINT(2 1)"}},
    {"SwapCoordinates", 1, PURE, SCALAR(SwapCoords)},
    // The geometry engine is initialised here: after "Transform", before the
    // functions that need it.
    {nullptr, 0, 0, nullptr, nullptr, Dialect::Classic},
    {"BuildRings", 1, PURE, SCALAR(BuildRings), {"BuildRings(geom)", "The closed rings assembled from linestrings that meet end to end; NULL when they do not close.", "SELECT AsText(BuildRings(GeomFromText('MULTILINESTRING((0 0, 1 0), (1 0, 1 1), (1 1, 0 0))')))", "LINESTRING(0 0, 1 0, 1 1, 0 0)"}},
    {"IsGeometryBlob", 1, PURE, SCALAR(IsGeometryBlob), {"IsGeometryBlob(blob)", "1 when the BLOB is a Nerita geometry, else 0.", "SELECT IsGeometryBlob(MakePoint(1, 2))", "1"}},
    {"IsZipBlob", 1, PURE, SCALAR(IsZipBlob), {"IsZipBlob(blob)", "1 when the BLOB starts like a ZIP archive, else 0.", "SELECT IsZipBlob(x'504B030400000000')", "1"}},
    {"IsPdfBlob", 1, PURE, SCALAR(IsPdfBlob), {"IsPdfBlob(blob)", "1 when the BLOB starts like a PDF document, else 0.", "SELECT IsPdfBlob(CAST('%PDF-1.4' AS BLOB))", "1"}},
    {"IsWaveletBlob", 1, PURE, SCALAR(IsWaveletBlob), {"IsWaveletBlob(blob)", "1 when the BLOB is a wavelet-compressed image, else 0.", "SELECT IsWaveletBlob(x'00')", "0"}},
    {"IsTiffBlob", 1, PURE, SCALAR(IsTiffBlob), {"IsTiffBlob(blob)", "1 when the BLOB starts like a TIFF image, else 0.", "SELECT IsTiffBlob(x'49492A0000')", "1"}},
    {"IsGifBlob", 1, PURE, SCALAR(IsGifBlob), {"IsGifBlob(blob)", "1 when the BLOB starts like a GIF image, else 0.", "SELECT IsGifBlob(CAST('GIF89a0000' AS BLOB))", "1"}},
    {"IsPngBlob", 1, PURE, SCALAR(IsPngBlob), {"IsPngBlob(blob)", "1 when the BLOB starts like a PNG image, else 0.", "SELECT IsPngBlob(x'89504E470D0A1A0A0000')", "1"}},
    {"IsJpegBlob", 1, PURE, SCALAR(IsJpegBlob), {"IsJpegBlob(blob)", "1 when the BLOB is a JPEG image (with or without EXIF), else 0.", "SELECT IsJpegBlob(x'FFD8FFE000FFD9')", "1"}},
    {"IsExifBlob", 1, STATEFUL, SCALAR(IsExifBlob), {"IsExifBlob(blob)", "1 when the BLOB is a JPEG with EXIF metadata, else 0.", "SELECT IsExifBlob(x'FFD8FFE000FFD9')", "0"}},
    {"IsExifGpsBlob", 1, STATEFUL, SCALAR(IsExifGpsBlob), {"IsExifGpsBlob(blob)", "1 when the BLOB is a JPEG whose EXIF metadata holds a GPS position, else 0.", "SELECT IsExifGpsBlob(x'FFD8FFE000FFD9')", "0"}},
    {"GeomFromExifGpsBlob", 1, STATEFUL, SCALAR(GeomFromExifGpsBlob), {"GeomFromExifGpsBlob(blob)", "The GPS position of a photograph's EXIF metadata, as a POINT (SRID 4326); NULL without one.", "SELECT GeomFromExifGpsBlob(x'FFD8FFE000FFD9')", "NULL"}},
    {"abs", 1, PURE, SCALAR(abs), {"abs(x)", "The absolute value (INTEGER for an INTEGER argument).", "SELECT abs(-5)", "5"}},
    {"acos", 1, PURE, SCALAR(acos), {"acos(x)", "The arc cosine in radians; NULL outside [-1, 1].", "SELECT acos(1)", "0.0"}},
    {"asin", 1, PURE, SCALAR(asin), {"asin(x)", "The arc sine in radians; NULL outside [-1, 1].", "SELECT asin(2)", "NULL"}},
    {"atan", 1, PURE, SCALAR(atan), {"atan(x)", "The arc tangent in radians.", "SELECT atan(0)", "0.0"}},
    {"ceil", 1, PURE, SCALAR(ceil), {"ceil(x)", "The least integer not below x, as a real.", "SELECT ceil(1.2)", "2.0"}},
    {"ceiling", 1, PURE, SCALAR(ceil)},
    {"cos", 1, PURE, SCALAR(cos), {"cos(x)", "The cosine of x radians.", "SELECT cos(0)", "1.0"}},
    {"cot", 1, PURE, SCALAR(cot), {"cot(x)", "The cotangent of x radians; NULL where the tangent is 0.", "SELECT cot(0)", "NULL"}},
    {"degrees", 1, PURE, SCALAR(degrees), {"degrees(x)", "x radians in degrees.", "SELECT degrees(pi())", "180.0"}},
    {"exp", 1, PURE, SCALAR(exp), {"exp(x)", "e raised to x.", "SELECT exp(0)", "1.0"}},
    {"floor", 1, PURE, SCALAR(floor), {"floor(x)", "The greatest integer not above x, as a real.", "SELECT floor(-1.5)", "-2.0"}},
    {"ln", 1, PURE, SCALAR(ln), {"ln(x)", "The natural logarithm; NULL for x <= 0.", "SELECT ln(1)", "0.0"}},
    {"log", 1, PURE, SCALAR(ln)},
    {"log2", 1, PURE, SCALAR(log2), {"log2(x)", "The base-2 logarithm; NULL for x <= 0.", "SELECT log2(8)", "3.0"}},
    {"log10", 1, PURE, SCALAR(log10), {"log10(x)", "The base-10 logarithm; NULL for x <= 0.", "SELECT log10(1000)", "3.0"}},
    {"radians", 1, PURE, SCALAR(radians), {"radians(x)", "x degrees in radians.", "SELECT radians(180)", "3.141592653589793"}},
    {"round", 1, PURE, SCALAR(round), {"round(x)", "x rounded to an integer, halves towards plus infinity (2.5 gives 3.0, -2.5 gives -2.0), as a real.", "SELECT round(-2.5)", "-2.0"}},
    {"sign", 1, PURE, SCALAR(sign), {"sign(x)", "1.0, -1.0 or 0.0 after the sign of x.", "SELECT sign(-3)", "-1.0"}},
    {"sin", 1, PURE, SCALAR(sin), {"sin(x)", "The sine of x radians.", "SELECT sin(0)", "0.0"}},
    {"sqrt", 1, PURE, SCALAR(sqrt), {"sqrt(x)", "The square root; NULL for x < 0.", "SELECT sqrt(4)", "2.0"}},
    {"tan", 1, PURE, SCALAR(tan), {"tan(x)", "The tangent of x radians.", "SELECT tan(0)", "0.0"}},
    {"log", 2, PURE, SCALAR(log), {"log(x, base)", "The logarithm of x in the given base; NULL for x <= 0 or base <= 1.", "SELECT log(8, 2)", "3.0"}},
    {"pow", 2, PURE, SCALAR(pow), {"pow(x, y)", "x raised to y.", "SELECT pow(2, 10)", "1024.0"}},
    {"power", 2, PURE, SCALAR(pow)},
    {"pi", 0, PURE, SCALAR(pi), {"pi()", "The number pi.", "SELECT pi()", "3.141592653589793"}},
    {"stddev_pop", 1, PURE, AGGREGATE(variance_step, stddev_pop_final), {"stddev_pop(x)", "Aggregate: the population standard deviation, the square root of var_pop.", "SELECT stddev_pop(value) FROM (SELECT 1 AS value UNION ALL SELECT 3)", "1.0"}},
    {"stddev_samp", 1, PURE, AGGREGATE(variance_step, stddev_samp_final), {"stddev_samp(x)", "Aggregate: the sample standard deviation, the square root of var_samp.", "SELECT stddev_samp(value) FROM (SELECT 2 AS value UNION ALL SELECT 4 UNION ALL SELECT 4 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 5 UNION ALL SELECT 7 UNION ALL SELECT 9)", "2.138089935299395"}},
    {"var_pop", 1, PURE, AGGREGATE(variance_step, var_pop_final), {"var_pop(x)", "Aggregate: the population variance (squared deviations divided by the count); NULL over no values.", "SELECT var_pop(value) FROM (SELECT 1 AS value UNION ALL SELECT 3)", "1.0"}},
    {"var_samp", 1, PURE, AGGREGATE(variance_step, var_samp_final), {"var_samp(x)", "Aggregate: the sample variance (squared deviations divided by the count minus one); NULL for fewer than two values.", "SELECT var_samp(value) FROM (SELECT 1 AS value UNION ALL SELECT 3)", "2.0"}},
    {"Equals", 2, PURE, SCALAR(Equals), {"Equals(a, b)", "1 when the geometries are spatially equal, else 0; -1 for bad arguments, 2 when the engine fails.", "SELECT Equals(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((4 4, 0 4, 0 0, 4 0, 4 4))'))", "1"}},
    {"Intersects", 2, PURE, SCALAR(Intersects), {"Intersects(a, b)", "1 when the geometries share a point, else 0; -1 for bad arguments, 2 when the engine fails.", "SELECT Intersects(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"Disjoint", 2, PURE, SCALAR(Disjoint), {"Disjoint(a, b)", "1 when the geometries share no point, else 0; -1 for bad arguments.", "SELECT Disjoint(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(9, 9))", "1"}},
    {"Overlaps", 2, PURE, SCALAR(Overlaps), {"Overlaps(a, b)", "1 when the geometries overlap (same dimension, neither holding the other), else 0; -1 for bad arguments.", "SELECT Overlaps(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"Crosses", 2, PURE, SCALAR(Crosses), {"Crosses(a, b)", "1 when the geometries cross, else 0; -1 for bad arguments.", "SELECT Crosses(GeomFromText('LINESTRING(-1 1, 5 1)'), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"Touches", 2, PURE, SCALAR(Touches), {"Touches(a, b)", "1 when the geometries meet at their boundaries only, else 0; -1 for bad arguments.", "SELECT Touches(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(4, 2))", "1"}},
    {"Within", 2, PURE, SCALAR(Within), {"Within(a, b)", "1 when a lies within b, else 0; -1 for bad arguments.", "SELECT Within(MakePoint(1, 1), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"Contains", 2, PURE, SCALAR(Contains), {"Contains(a, b)", "1 when a contains b, else 0; -1 for bad arguments (a TEXT or an undecodable BLOB).", "SELECT Contains(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), 'abc')", "-1"}},
    {"Distance", 2, PURE, SCALAR(Distance), {"Distance(a, b)", "The least planar distance between the geometries.", "SELECT Distance(MakePoint(0, 0), MakePoint(3, 4))", "5.0"}},
    {"Intersection", 2, PURE, SCALAR(Intersection), {"Intersection(a, b)", "The points the geometries share (a's SRID); NULL when they share none.", "SELECT AsText(Intersection(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "POLYGON((4 4, 4 2, 2 2, 2 4, 4 4))"}},
    {"Difference", 2, PURE, SCALAR(Difference), {"Difference(a, b)", "The points of a not in b (a's SRID); NULL when none are left.", "SELECT Area(Difference(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "12.0"}},
    {"SymDifference", 2, PURE, SCALAR(SymDifference), {"SymDifference(a, b)", "The points in exactly one of the geometries (a's SRID).", "SELECT Area(SymDifference(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "24.0"}},
    {"Simplify", 2, PURE, SCALAR(Simplify), {"Simplify(geom, tolerance)", "The geometry simplified (Douglas-Peucker) with that tolerance.", "SELECT AsText(Simplify(GeomFromText('LINESTRING(0 0, 1 0.1, 2 0)'), 0.5))", "LINESTRING(0 0, 2 0)"}},
    {"SimplifyPreserveTopology", 2, PURE, SCALAR(SimplifyPreserveTopology), {"SimplifyPreserveTopology(geom, tolerance)", "The geometry simplified without changing its topology.", "SELECT AsText(SimplifyPreserveTopology(GeomFromText('LINESTRING(0 0, 1 0.1, 2 0)'), 0.5))", "LINESTRING(0 0, 2 0)"}},
    {"Buffer", 2, PURE, SCALAR(Buffer), {"Buffer(geom, distance)", "The area within distance of the geometry, 30 segments per quarter circle.", "SELECT NumPoints(ExteriorRing(Buffer(MakePoint(0, 0), 1)))", "121"}},
    {"Relate", 3, PURE, SCALAR(Relate), {"Relate(a, b, pattern)", "1 when the DE-9IM matrix of the pair matches the pattern, else 0; -1 for bad arguments.", "SELECT Relate(MakePoint(1, 1), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), 'T*F**F***')", "1"}},
    {"GUnion", 1, PURE, AGGREGATE(GUnion_step, GUnion_final), {"GUnion(geom)", "Aggregate: the union of the rows' geometries (the first row's SRID); NULL over no rows.", "SELECT Area(GUnion(g)) FROM (SELECT GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))') AS g UNION ALL SELECT GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "28.0"}},
    {"GUnion", 2, PURE, SCALAR(GUnion), {"GUnion(a, b)", "The union of the two geometries (a's SRID).", "SELECT Area(GUnion(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "28.0"}},
    {"Boundary", 1, PURE, SCALAR(Boundary), {"Boundary(geom)", "The geometry's boundary: a polygon's rings, a line's end points.", "SELECT AsText(Boundary(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "MULTIPOINT(0 0, 6 0)"}},
    {"GLength", 1, PURE, SCALAR(GLength), {"GLength(geom)", "The planar length of the linestrings (a polygon's perimeter).", "SELECT GLength(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "10.0"}},
    {"Area", 1, PURE, SCALAR(Area), {"Area(geom)", "The planar area of the polygons.", "SELECT Area(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "16.0"}},
    {"Centroid", 1, PURE, SCALAR(Centroid), {"Centroid(geom)", "The centre of mass, as a POINT.", "SELECT AsText(Centroid(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')))", "POINT(2 2)"}},
    {"PointOnSurface", 1, PURE, SCALAR(PointOnSurface), {"PointOnSurface(geom)", "A point that lies on the geometry.", "SELECT Within(PointOnSurface(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"ConvexHull", 1, PURE, SCALAR(ConvexHull), {"ConvexHull(geom)", "The smallest convex polygon holding the geometry.", "SELECT Area(ConvexHull(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "12.0"}},
    {"IsSimple", 1, PURE, SCALAR(IsSimple), {"IsSimple(geom)", "1 when the geometry does not touch itself, else 0; -1 for bad arguments.", "SELECT IsSimple(GeomFromText('LINESTRING(0 0, 2 2, 2 0, 0 2)'))", "0"}},
    {"IsRing", 1, PURE, SCALAR(IsRing), {"IsRing(geom)", "1 when the single linestring is closed and simple, else 0; -1 when there is not exactly one linestring.", "SELECT IsRing(GeomFromText('LINESTRING(0 0, 1 0, 1 1, 0 0)'))", "1"}},
    {"IsValid", 1, PURE, SCALAR(IsValid), {"IsValid(geom)", "1 when the geometry is valid (OGC rules), else 0; -1 for bad arguments.", "SELECT IsValid(GeomFromText('POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))'))", "0"}},
    {"BdPolyFromText", 1, PURE, SCALAR(BdPolyFromText), {"BdPolyFromText(wkt [, srid])", "The polygon bounded by the closed linestrings of a WKT text (a MULTIPOLYGON when they bound several faces).", "SELECT AsText(BdPolyFromText('MULTILINESTRING((0 0, 1 0, 1 1, 0 0))'))", "POLYGON((0 0, 1 1, 1 0, 0 0))"}},
    {"BdPolyFromText", 2, PURE, SCALAR(BdPolyFromText)},
    {"BdMPolyFromText", 1, PURE, SCALAR(BdMPolyFromText), {"BdMPolyFromText(wkt [, srid])", "As BdPolyFromText, always a MULTIPOLYGON.", "SELECT GeometryType(BdMPolyFromText('MULTILINESTRING((0 0, 1 0, 1 1, 0 0))', 4326))", "MULTIPOLYGON"}},
    {"BdMPolyFromText", 2, PURE, SCALAR(BdMPolyFromText)},
    {"BdPolyFromWKB", 1, PURE, SCALAR(BdPolyFromWKB), {"BdPolyFromWKB(wkb [, srid])", "As BdPolyFromText, from WKB.", "SELECT GeometryType(BdPolyFromWKB(AsBinary(GeomFromText('MULTILINESTRING((0 0, 1 0, 1 1, 0 0))'))))", "POLYGON"}},
    {"BdPolyFromWKB", 2, PURE, SCALAR(BdPolyFromWKB)},
    {"BdMPolyFromWKB", 1, PURE, SCALAR(BdMPolyFromWKB), {"BdMPolyFromWKB(wkb [, srid])", "As BdMPolyFromText, from WKB.", "SELECT GeometryType(BdMPolyFromWKB(AsBinary(GeomFromText('MULTILINESTRING((0 0, 1 0, 1 1, 0 0))'))))", "MULTIPOLYGON"}},
    {"BdMPolyFromWKB", 2, PURE, SCALAR(BdMPolyFromWKB)},
    {"Polygonize", 1, PURE, SCALAR(Polygonize), {"Polygonize(geom [, force_multi])", "The polygons the linestrings bound (no closure check; a MULTIPOLYGON when force_multi is non-zero).", "SELECT GeometryType(Polygonize(GeomFromText('MULTILINESTRING((0 0, 1 0, 1 1), (1 1, 0 0))'), 1))", "MULTIPOLYGON"}},
    {"Polygonize", 2, PURE, SCALAR(Polygonize)},
    // ---- the ST_ names (strict rules, see sql/call.h) ----
    {"ST_SRID", 1, PURE, ST(SRID), {"ST_SRID(geom)", "The SRID stored in the geometry.", "SELECT ST_SRID(MakePoint(1, 2, 4326))", "4326"}},
    {"ST_SetSRID", 2, PURE, ST(SetSRID), {"ST_SetSRID(geom, srid)", "The geometry with its SRID replaced (no coordinate changes).", "SELECT ST_SRID(ST_SetSRID(MakePoint(1, 2), 4326))", "4326"}},
    {"ST_Envelope", 1, PURE, ST(Envelope), {"ST_Envelope(geom)", "The bounding rectangle as a POLYGON.", "SELECT AsText(ST_Envelope(GeomFromText('LINESTRING(0 0, 2 1)')))", "POLYGON((0 0, 2 0, 2 1, 0 1, 0 0))"}},
    {"ST_NumPoints", 1, PURE, ST(NumPoints), {"ST_NumPoints(geom)", "The vertex count of the single linestring.", "SELECT ST_NumPoints(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "3"}},
    {"ST_PointN", 2, PURE, ST(PointN), {"ST_PointN(geom, n)", "The n-th vertex (from 1) of the single linestring.", "SELECT AsText(ST_PointN(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'), 3))", "POINT(6 0)"}},
    {"ST_StartPoint", 1, PURE, ST(StartPoint), {"ST_StartPoint(geom)", "The first vertex of the single linestring.", "SELECT AsText(ST_StartPoint(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "POINT(0 0)"}},
    {"ST_EndPoint", 1, PURE, ST(EndPoint), {"ST_EndPoint(geom)", "The last vertex of the single linestring.", "SELECT AsText(ST_EndPoint(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "POINT(6 0)"}},
    {"ST_ExteriorRing", 1, PURE, ST(ExteriorRing), {"ST_ExteriorRing(geom)", "The exterior ring of the single polygon, as a LINESTRING.", "SELECT ST_NumPoints(ST_ExteriorRing(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')))", "5"}},
    {"ST_NumInteriorRings", 1, PURE, ST(NumInteriorRing), {"ST_NumInteriorRings(geom)", "The interior ring count of the single polygon.", "SELECT ST_NumInteriorRings(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "0"}},
    {"ST_InteriorRingN", 2, PURE, ST(InteriorRingN), {"ST_InteriorRingN(geom, n)", "The n-th interior ring (from 1) of the single polygon, as a LINESTRING.", "SELECT ST_NumPoints(ST_InteriorRingN(GeomFromText('POLYGON((0 0, 9 0, 9 9, 0 9, 0 0), (1 1, 2 1, 2 2, 1 1))'), 1))", "4"}},
    {"ST_NumGeometries", 1, PURE, ST(NumGeometries), {"ST_NumGeometries(geom)", "The number of items of the geometry.", "SELECT ST_NumGeometries(GeomFromText('MULTIPOINT(1 2, 3 4)'))", "2"}},
    {"ST_GeometryN", 2, PURE, ST(GeometryN), {"ST_GeometryN(geom, n)", "The n-th item (from 1) of the geometry.", "SELECT AsText(ST_GeometryN(GeomFromText('MULTIPOINT(1 2, 3 4)'), 1))", "POINT(1 2)"}},
    {"ST_Equals", 2, PURE, ST(Equals), {"ST_Equals(a, b)", "1 when the geometries are spatially equal, else 0.", "SELECT ST_Equals(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((4 4, 0 4, 0 0, 4 0, 4 4))'))", "1"}},
    {"ST_Intersects", 2, PURE, ST(Intersects), {"ST_Intersects(a, b)", "1 when the geometries share a point, else 0.", "SELECT ST_Intersects(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"ST_Disjoint", 2, PURE, ST(Disjoint), {"ST_Disjoint(a, b)", "1 when the geometries share no point, else 0.", "SELECT ST_Disjoint(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "0"}},
    {"ST_Overlaps", 2, PURE, ST(Overlaps), {"ST_Overlaps(a, b)", "1 when the geometries overlap, else 0.", "SELECT ST_Overlaps(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "1"}},
    {"ST_Crosses", 2, PURE, ST(Crosses), {"ST_Crosses(a, b)", "1 when the geometries cross, else 0.", "SELECT ST_Crosses(GeomFromText('LINESTRING(-1 1, 5 1)'), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"ST_Touches", 2, PURE, ST(Touches), {"ST_Touches(a, b)", "1 when the geometries meet at their boundaries only, else 0.", "SELECT ST_Touches(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(4, 2))", "1"}},
    {"ST_Within", 2, PURE, ST(Within), {"ST_Within(a, b)", "1 when a lies within b, else 0.", "SELECT ST_Within(MakePoint(1, 1), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"ST_Contains", 2, PURE, ST(Contains), {"ST_Contains(a, b)", "1 when a contains b, else 0.", "SELECT ST_Contains(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(4, 2))", "0"}},
    {"ST_Covers", 2, PURE, ST(Covers), {"ST_Covers(a, b)", "1 when no point of b lies outside a, else 0.", "SELECT ST_Covers(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), MakePoint(4, 2))", "1"}},
    {"ST_CoveredBy", 2, PURE, ST(CoveredBy), {"ST_CoveredBy(a, b)", "1 when no point of a lies outside b, else 0.", "SELECT ST_CoveredBy(MakePoint(4, 2), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"ST_Relate", 3, PURE, ST(Relate), {"ST_Relate(a, b, pattern)", "1 when the DE-9IM matrix of the pair matches the pattern, else 0; a pattern that is not DE-9IM is an error.", "SELECT ST_Relate(MakePoint(1, 1), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), 'T*F**F***')", "1"}},
    {"ST_Distance", 2, PURE, ST(Distance), {"ST_Distance(a, b)", "The least planar distance between the geometries.", "SELECT ST_Distance(MakePoint(0, 0), MakePoint(3, 4))", "5.0"}},
    {"ST_Intersection", 2, PURE, ST(Intersection), {"ST_Intersection(a, b)", "The points the geometries share; NULL when they share none.", "SELECT Area(ST_Intersection(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "4.0"}},
    {"ST_Difference", 2, PURE, ST(Difference), {"ST_Difference(a, b)", "The points of a not in b.", "SELECT Area(ST_Difference(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "12.0"}},
    {"ST_SymDifference", 2, PURE, ST(SymDifference), {"ST_SymDifference(a, b)", "The points in exactly one of the geometries.", "SELECT Area(ST_SymDifference(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "24.0"}},
    {"ST_Union", 2, PURE, ST(GUnion), {"ST_Union(a, b)", "The union of the two geometries.", "SELECT ST_Area(ST_Union(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'), GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))')))", "28.0"}},
    {"ST_Simplify", 2, PURE, ST(Simplify), {"ST_Simplify(geom, tolerance)", "The geometry simplified (Douglas-Peucker) with that tolerance.", "SELECT ST_NumPoints(ST_Simplify(GeomFromText('LINESTRING(0 0, 1 0.1, 2 0)'), 0.5))", "2"}},
    {"ST_SimplifyPreserveTopology", 2, PURE, ST(SimplifyPreserveTopology), {"ST_SimplifyPreserveTopology(geom, tolerance)", "The geometry simplified without changing its topology.", "SELECT ST_NumPoints(ST_SimplifyPreserveTopology(GeomFromText('LINESTRING(0 0, 1 0.1, 2 0)'), 0.5))", "2"}},
    {"ST_ConvexHull", 1, PURE, ST(ConvexHull), {"ST_ConvexHull(geom)", "The smallest convex polygon holding the geometry.", "SELECT ST_Area(ST_ConvexHull(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "12.0"}},
    {"ST_Boundary", 1, PURE, ST(Boundary), {"ST_Boundary(geom)", "The geometry's boundary.", "SELECT ST_NumGeometries(ST_Boundary(GeomFromText('LINESTRING(0 0, 3 4, 6 0)')))", "2"}},
    {"ST_Centroid", 1, PURE, ST(Centroid), {"ST_Centroid(geom)", "The centre of mass, as a POINT.", "SELECT AsText(ST_Centroid(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')))", "POINT(2 2)"}},
    {"ST_PointOnSurface", 1, PURE, ST(PointOnSurface), {"ST_PointOnSurface(geom)", "A point that lies on the geometry.", "SELECT ST_Within(ST_PointOnSurface(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))')), GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "1"}},
    {"ST_Length", 1, PURE, ST(GLength), {"ST_Length(geom)", "The planar length of the linestrings.", "SELECT ST_Length(GeomFromText('LINESTRING(0 0, 3 4, 6 0)'))", "10.0"}},
    {"ST_Area", 1, PURE, ST(Area), {"ST_Area(geom)", "The planar area of the polygons.", "SELECT ST_Area(GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))'))", "16.0"}},
    {"ST_IsValid", 1, PURE, ST(IsValid), {"ST_IsValid(geom)", "1 when the geometry is valid (OGC rules), else 0.", "SELECT ST_IsValid(GeomFromText('POLYGON((0 0, 2 2, 2 0, 0 2, 0 0))'))", "0"}},
    {"ST_IsSimple", 1, PURE, ST(IsSimple), {"ST_IsSimple(geom)", "1 when the geometry does not touch itself, else 0.", "SELECT ST_IsSimple(GeomFromText('LINESTRING(0 0, 2 2, 2 0, 0 2)'))", "0"}},
    // ---- collections, cascaded unions, extents, ellipsoidal measures, EPSG systems ----
    {"ST_Collect", 2, PURE, ST(ST_Collect), {"ST_Collect(a, b)", "The items of both geometries in one collection (MULTI* when of one kind, else GEOMETRYCOLLECTION); no union is made.", "SELECT AsText(ST_Collect(MakePoint(1, 2), MakePoint(3, 4)))", "MULTIPOINT(1 2, 3 4)"}},
    {"ST_Collect", 1, PURE, ST_AGGREGATE(ST_Collect_step, ST_Collect_final), {"ST_Collect(geom)", "Aggregate: the items of every row in one collection; NULL over no rows.", "SELECT ST_NumGeometries(ST_Collect(g)) FROM (SELECT MakePoint(1, 2) AS g UNION ALL SELECT GeomFromText('LINESTRING(0 0, 1 1)'))", "2"}},
    {"ST_UnaryUnion", 1, PURE, ST(ST_UnaryUnion), {"ST_UnaryUnion(geom)", "The union of the geometry's own items, their overlaps dissolved.", "SELECT ST_Area(ST_UnaryUnion(GeomFromText('MULTIPOLYGON(((0 0, 4 0, 4 4, 0 4, 0 0)), ((2 2, 6 2, 6 6, 2 6, 2 2)))')))", "28.0"}},
    {"ST_Union", 1, PURE, ST_AGGREGATE(ST_Union_step, ST_Union_final), {"ST_Union(geom)", "Aggregate: the union of the rows' geometries, in one cascaded union over all rows at the end; NULL over no rows.", "SELECT ST_Area(ST_Union(g)) FROM (SELECT GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 4, 0 0))') AS g UNION ALL SELECT GeomFromText('POLYGON((2 2, 6 2, 6 6, 2 6, 2 2))'))", "28.0"}},
    {"ST_Extent", 1, PURE, ST_AGGREGATE(ST_Extent_step, ST_Extent_final), {"ST_Extent(geom)", "Aggregate: the rectangle holding every row's geometry, as a POLYGON; NULL over no rows.", "SELECT AsText(ST_Extent(g)) FROM (SELECT MakePoint(1, 2) AS g UNION ALL SELECT MakePoint(4, 6))", "POLYGON((1 2, 4 2, 4 6, 1 6, 1 2))"}},
    {"ST_DistanceSpheroid", 2, STATEFUL, ST(ST_DistanceSpheroid), {"ST_DistanceSpheroid(a, b)", "The geodesic distance in metres between two POINTs of a geographic SRID, on its ellipsoid (spatial_ref_sys, else PROJ's EPSG definition).", "SELECT round(ST_DistanceSpheroid(MakePoint(0, 0, 4326), MakePoint(1, 0, 4326)), 3)", "111319.491"}},
    {"ST_DistanceSphere", 2, STATEFUL, ST(ST_DistanceSphere), {"ST_DistanceSphere(a, b)", "The great-circle distance in metres between two POINTs of a geographic SRID, on the sphere of its ellipsoid's mean radius.", "SELECT round(ST_DistanceSphere(MakePoint(0, 0, 4326), MakePoint(1, 0, 4326)), 3)", "111195.08"}},
    {"ST_Length", 2, STATEFUL, ST(ST_LengthSpheroid), {"ST_Length(geom, use_spheroid)", "The length in metres of the linestrings of a geographic SRID: on its ellipsoid, or on the mean-radius sphere when use_spheroid is 0.", "SELECT round(ST_Length(GeomFromText('LINESTRING(0 0, 1 0, 1 1)', 4326), 1), 3)", "221893.879"}},
    {"ST_Area", 2, STATEFUL, ST(ST_AreaSpheroid), {"ST_Area(geom, use_spheroid)", "The area in square metres of the polygons of a geographic SRID: on its ellipsoid, or on the mean-radius sphere when use_spheroid is 0.", "SELECT round(ST_Area(GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))', 4326), 1))", "12308778361.0"}},
    {"ST_Perimeter", 2, STATEFUL, ST(ST_PerimeterSpheroid), {"ST_Perimeter(geom, use_spheroid)", "The length in metres of the polygons' rings of a geographic SRID: on its ellipsoid, or on the mean-radius sphere when use_spheroid is 0.", "SELECT round(ST_Perimeter(GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))', 4326), 1), 3)", "443770.917"}},
    {"InsertEpsgSrid", 1, STATEFUL, SCALAR(InsertEpsgSrid), {"InsertEpsgSrid(code)", "Adds EPSG:code from PROJ's database to spatial_ref_sys (srid and auth_srid the code, 'epsg', PROJ's name and PROJ.4 text); 1 on success, else 0 and a message on standard error.", "SELECT InitSpatialMetaData() + InsertEpsgSrid(2056)", "2"}},
    {"InitSpatialMetaData", 1, STATEFUL, SCALAR(InitSpatialMetaDataEpsg), {"InitSpatialMetaData('EPSG')", "Creates the metadata as InitSpatialMetaData() does, then fills spatial_ref_sys with every EPSG system PROJ knows that has a PROJ.4 form; 1 on success, else 0 and a message on standard error.", "SELECT InitSpatialMetaData('EPSG')", "1"}},
};

// The division works only here, where the initialiser fixes the array's length; a declaration
// without a bound gives sizeof nothing to measure, so other source files need this constant to
// walk the table. It counts rows, not distinct SQL names: the three AsSvg rows count as three, and
// aliases count too. The row with the null name is included as well, so a loop up to this size
// must test the name before using it. The value is a compile-time constant and follows the table
// when rows are added.
const size_t kFunctionRegistrySize = sizeof(kFunctionRegistry) / sizeof(kFunctionRegistry[0]);

// Documentation only: register_functions() never reads this array, so a row added here makes
// nothing callable. SQLite offers table-valued functions through virtual-table modules rather than
// sqlite3_create_function(), which is why ST_Dump has no row in the function table. An entry
// carries the same four texts as a function's documentation: the signature, the description, an
// example statement and its expected result. In the example the MULTIPOINT has two items, so two
// rows come out, (1, POINT(1 2)) and (2, POINT(3 4)), and group_concat joins them with "; ".
const TableFunctionDoc kTableFunctionDocs[] = {
    {"ST_Dump", {"ST_Dump(geom) -> (path, geom)", "Table-valued: one row per item of the geometry, path its place from 1 and geom the item (POINT, LINESTRING or POLYGON) with the input's SRID; no rows for NULL.", "SELECT group_concat(path || ' ' || AsText(geom), '; ') FROM ST_Dump(GeomFromText('MULTIPOINT(1 2, 3 4)'))", "1 POINT(1 2); 2 POINT(3 4)"}},
};

// Comes to 1 with the single ST_Dump entry. Unlike the function table, this one holds no row with
// a null name, so the count is also the number of documented functions.
const size_t kTableFunctionDocsSize = sizeof(kTableFunctionDocs) / sizeof(kTableFunctionDocs[0]);

#undef SCALAR
#undef AGGREGATE
#undef ST
#undef ST_AGGREGATE
#undef PURE
#undef UNSTORED
#undef FILTER
#undef STATEFUL

// Registers the whole table on one connection and returns SQLITE_OK or the first error code.
// SQLite keeps application functions per connection, so each connection that is to use them needs
// its own call. A second call on the same connection replaces the definitions with equal ones and
// reaches init_geometry_engine() again. SQLite can answer SQLITE_BUSY when a function is redefined
// while statements are running on the connection, so the call belongs before any query is started.
int register_functions(sqlite3 *db) {
    // The array's length is known in this source file, so the loop covers every row without
    // kFunctionRegistrySize. Table order is the order of work, and it matters for the null-name
    // row, whose place decides when the geometry engine is started. The table has static storage
    // and its names are string literals, so the name pointers given to SQLite as user data below
    // stay valid for as long as any connection holds them.
    for (const FunctionRow &row : kFunctionRegistry) {
        // A null name marks a step to run instead of a function to register. The test has to come
        // before the other fields are used: that row also has null callbacks, and
        // sqlite3_create_function() does not accept a null name, so letting it through would end
        // the loop with an error and leave BuildRings and all later rows unregistered.
        if (!row.name) {
            // Runs after the SwapCoordinates row and before BuildRings. If an earlier row fails,
            // the function has already returned and the engine is not started by this call; if a
            // later row fails, it has been started and is not stopped here. A new function that
            // needs the engine belongs below the null-name row, to keep the order in which the
            // engine is ready before such a function becomes callable.
            init_geometry_engine();
            // Skips the registration below, since this row has nothing to register, and goes on
            // with BuildRings. The return code is left alone, so this step by itself cannot make
            // register_functions() report an error.
            continue;
        }
        // The strict rows hand their SQL name to the argument layer, which
        // uses it in error messages; classic rows carry no user data.
        void *user = row.dialect == Dialect::Strict ? const_cast<char *>(row.name) : nullptr;
        // SQLITE_ANY registers the function for UTF-8 and both UTF-16 byte orders, so it is found
        // whatever the database's text encoding. The encoding sits in the low bits and the
        // property flags in higher ones, so the OR mixes them without a clash. With SQLITE_ANY at
        // 5, SQLITE_DETERMINISTIC at 0x800 and SQLITE_INNOCUOUS at 0x200000, a PURE row passes
        // 0x200805, an UNSTORED or FILTER row 0x200005, and a STATEFUL row plain 5.
        const int encoding = SQLITE_ANY | row.flags;
        // SQLite accepts either a scalar callback alone or a step with a finaliser, and answers
        // SQLITE_MISUSE to other mixtures, hence two calls that differ in where they put
        // row.scalar. For var_pop the finaliser is set, so row.scalar goes in as the step and the
        // scalar slot is null; for AsText it is null, so row.scalar fills the scalar slot and the
        // last two are null. One field can serve both because scalar and step callbacks have the
        // same C signature. This form of the call takes no destructor, which suits user data that
        // is either null or a string literal.
        const int rc = row.final
                           ? sqlite3_create_function(db, row.name, row.nargs, encoding, user, nullptr, row.scalar,
                                                     row.final)
                           : sqlite3_create_function(db, row.name, row.nargs, encoding, user, row.scalar, nullptr,
                                                     nullptr);
        // Stops at the first failure without undoing anything: the rows already registered stay
        // callable on the connection and the later ones are missing. A failure at Transform, for
        // example, leaves AsText and MakePoint in place but neither starts the geometry engine nor
        // registers Buffer. The code is SQLite's own, so the caller can ask sqlite3_errmsg() for
        // its text before making another call on the connection.
        if (rc != SQLITE_OK) return rc;
    }
    // Reached only when each named row was accepted, so SQLITE_OK means the full set of scalar and
    // aggregate functions is present on this connection. It covers the function table alone:
    // table-valued functions such as ST_Dump are not registered by this loop.
    return SQLITE_OK;
}

}  // namespace nerita::sql
