// functions.h -- the implementations named by the registry, one per
// registered behaviour.  Each is defined in the file of its subsystem
// (sql/fn_*.cpp, sql/metadata.cpp ...).
#ifndef NERITA_SQL_FUNCTIONS_H
#define NERITA_SQL_FUNCTIONS_H

#include <string>

#include "sql/engine.h"

namespace nerita::geos_ops {
// A scoped enum declared without a base type has int beneath it, so this line alone makes
// PreparedTest complete enough to pass by value. The definition must keep int as its base, or the
// two declarations conflict.
enum class PreparedTest;
}

namespace nerita::sql {

// Named but not defined, because this header uses Call by reference only. Code that creates one,
// such as sql/gpkg_metadata.cpp, includes sql/call.h for the full class.
class Call;

// sql/fn_spatial.cpp: a binary test through the thread's kept geometries
// (operations/prepared_cache.h).  Reads arguments 0 and 1 as geometries (a
// point beside a kept geometry without decoding it) and, given `distance`,
// argument 2 through it; false when an argument cannot be read (the strict
// reading has then answered, the classic one has not).
bool kept_geometry_test(Call &call, geos_ops::PreparedTest test, bool (*distance)(const Call &, double &), int &answer);

// sql/fn_version.cpp
void fn_nerita_version(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The callbacks with three parameters have the shape SQLite expects of a scalar function or an
// aggregate step: the arguments are argv[0] to argv[argc - 1], and the answer is set on ctx, not
// returned. A scalar call that sets no result answers SQL NULL. A definition with a different
// parameter list would be a new overload: it compiles, but the function declared here stays
// undefined and the link fails.
void fn_proj4_version(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The text comes from GEOSversion(), so it reports the GEOS library loaded at run time, which may
// be newer than the header the program was compiled with.
void fn_geos_version(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/metadata.cpp
void fn_GeometryConstraints(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_CheckSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Four initialisers are kept apart in four source files: this one, fn_InitFDOSpatialMetaData,
// fn_InitSpatialMetaDataEpsg and fn_GpkgInit. A change to the tables one of them makes has to be
// weighed against the others, and a registry entry must name the right one.
void fn_InitSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/columns.cpp
void fn_AddGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_RecoverGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_DiscardGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/triggers.cpp
void fn_CreateSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_CreateMbrCache(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_DisableSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_RebuildGeometryTriggers(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fdo_metadata.cpp
void fn_AutoFDOStart(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_AutoFDOStop(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Has its own implementation in sql/fdo_metadata.cpp, apart from fn_InitSpatialMetaData. The same
// split holds for adding, recovering and discarding a geometry column, so editing the plain
// function is no substitute for editing its FDO namesake.
void fn_InitFDOSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_AddFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_RecoverFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_DiscardFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_constructors.cpp
void fn_AsText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// A binary answer may contain zero bytes, so it needs an explicit length when handed to SQLite.
// The -1 length that fn_version.cpp uses for text cannot be carried over to it.
void fn_AsBinary(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_AsSvg(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_AsFGF(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The readers come in eight shapes: one general, then point, line, polygon, their three multi
// forms and the collection. The same eight are declared for WKB, and again for both formats under
// the ST_ names, so a rule about accepted types may have to be applied in four lists.
void fn_PointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_LineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_PolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MPointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MLineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MPolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomCollFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// WKB may hold zero bytes anywhere, so the length must come with the value and cannot be found by
// looking for a terminator, as it can for the text readers.
void fn_PointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_LineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_PolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MPointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MLineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MPolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomCollFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomFromFGF(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_accessors.cpp
void fn_Dimension(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Four functions with similar names are declared in this header: this one, fn_GeometryAliasType,
// fn_ST_GeometryType and fn_StGeometryType. They are distinct C++ functions from three source
// files, so take care which one a registry entry points at.
void fn_GeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeometryAliasType(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_SRID(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Distinct from fn_StIsEmpty in sql/fn_gpkg.cpp. The C++ names differ by two letters, and the
// compiler accepts either in a registry entry because their signatures are identical.
void fn_IsEmpty(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsClosed(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Envelope(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_X(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Y(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_NumPoints(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_StartPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_EndPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ExteriorRing(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_NumInteriorRing(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_NumGeometries(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_SetSRID(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_PointN(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_InteriorRingN(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeometryN(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_mbr.cpp
void fn_MBRContains(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBRDisjoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBREqual(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBRIntersects(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBROverlaps(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBRTouches(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MBRWithin(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BuildMbr(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BuildCircleMbr(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The four functions from here to fn_MbrMaxY are separate from the fn_StMinX group in
// sql/fn_gpkg.cpp. Both groups list minimum x, maximum x, minimum y, maximum y, the order in which
// the GeoPackage index stores its bounds.
void fn_MbrMinX(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MbrMaxX(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MbrMinY(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MbrMaxY(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_MakePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BuildMbrFilter(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_FilterMbrWithin(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_FilterMbrContains(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_FilterMbrIntersects(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_transform.cpp
void fn_ShiftCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ReflectCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ScaleCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_RotateCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Transform(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_SwapCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_st_ops.cpp (and fn_transform.cpp: fn_ST_Rotate): the ST_ names
// whose answer no classic name gives
void fn_ST_GeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Perimeter(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Not an alias of fn_Buffer: by the heading of this group, the ST_ name gives an answer that no
// classic name gives. Pointing both SQL names at one function would change the result of one of
// them.
void fn_ST_Buffer(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_RelateMatrix(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_BuildArea(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Rotate(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_blob_types.cpp
void fn_IsGeometryBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsZipBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsPdfBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsWaveletBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsTiffBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsGifBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsPngBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsJpegBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsExifBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsExifGpsBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomFromExifGpsBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_math.cpp
void fn_abs(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The inverse cosine and sine are defined for -1 to 1 only; outside that range the C library gives
// NaN. SQLite stores no NaN: one passed to sqlite3_result_double reaches SQL as NULL.
void fn_acos(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_asin(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_atan(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ceil(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The fn_ prefix matters for the math names. A function called plain cos in this namespace would
// hide the C library's cos from unqualified calls made inside it.
void fn_cos(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_cot(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_degrees(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_exp(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_floor(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ln(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_log2(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_log10(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_radians(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_round(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_sign(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_sin(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_sqrt(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_tan(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_log(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_pow(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_pi(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// An aggregate step: SQLite calls it once per row of a group and then calls a final function once.
// Nothing is answered here; what later rows and the final call need has to be kept in the memory
// of sqlite3_aggregate_context, which SQLite zeroes when it is first allocated and frees after the
// final call.
void fn_variance_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// A final function receives no arguments, so its input is the state left by the steps. SQLite also
// calls it for an aggregate over no rows, when no step has run, so absent state is a normal case.
void fn_stddev_pop_final(sqlite3_context *ctx);
// By the usual definitions the samp forms divide by n - 1 and the pop forms by n. For 2, 4 and 6
// the squared deviations add up to 8, so the population variance is 8 / 3, about 2.67, and the
// sample variance is 8 / 2 = 4. With one value n - 1 is zero and the sample form has no defined
// answer.
void fn_stddev_samp_final(sqlite3_context *ctx);
void fn_var_pop_final(sqlite3_context *ctx);
void fn_var_samp_final(sqlite3_context *ctx);

// sql/fn_spatial.cpp
void fn_BuildRings(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Equals(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Intersects(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Disjoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Overlaps(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Crosses(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Touches(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Within(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// In the standard's terms this is the converse of within: A contains B exactly when B is within A.
// Argument order therefore decides the answer, unlike for equality, intersection or disjointness.
void fn_Contains(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// GEOS separates covers from contains at the boundary. A point lying on the edge of a polygon is
// covered by it but not contained in it, because contains needs the two interiors to meet.
void fn_Covers(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_CoveredBy(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Distance(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Intersection(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Difference(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_SymDifference(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Simplify(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_SimplifyPreserveTopology(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Buffer(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Relate(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The scalar form, which sees all its arguments in one call. The aggregate form is the separate
// pair fn_GUnion_step and fn_GUnion_final.
void fn_GUnion(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Boundary(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GLength(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Area(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Centroid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_PointOnSurface(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ConvexHull(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsSimple(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsRing(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsValid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BdPolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BdMPolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BdPolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_BdMPolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_Polygonize(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GUnion_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Must agree with fn_GUnion_step on the layout of the aggregate state, since that memory is all
// that passes between the two.
void fn_GUnion_final(sqlite3_context *ctx);

// sql/fn_st_geodesic.cpp
void fn_ST_Collect(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The aggregate counterpart of fn_ST_Collect, taking one row at a time. SQLite tells a scalar and
// an aggregate of one SQL name apart by their argument counts, so the two can share a name if
// those counts differ.
void fn_ST_Collect_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Collect_final(sqlite3_context *ctx);
void fn_ST_UnaryUnion(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Union_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Pairs with fn_ST_Union_step. fn_ST_UnaryUnion above is an ordinary scalar function and takes no
// part in the aggregate.
void fn_ST_Union_final(sqlite3_context *ctx);
void fn_ST_Extent_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// For an aggregate over no rows this runs without any earlier fn_ST_Extent_step, so there may be
// no extent to report.
void fn_ST_Extent_final(sqlite3_context *ctx);
void fn_ST_DistanceSpheroid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// A sphere has one radius, while a spheroid is flattened at the poles, by about 1 part in 298 for
// WGS 84. The two distance functions can therefore give different answers for the same pair of
// points and are not interchangeable.
void fn_ST_DistanceSphere(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LengthSpheroid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AreaSpheroid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_PerimeterSpheroid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_InsertEpsgSrid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_InitSpatialMetaDataEpsg(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The definition text of srid: its spatial_ref_sys row in main when there
// is one, else "EPSG:<srid>" when PROJ's database has it; "" when neither
// exists (ST_Transform reads its definitions the same way).
std::string srid_definition(sqlite3 *db, int srid);
// Called by the entry point for every connection it attaches.
void note_new_connection();
// sql/fn_gpkg.cpp
void fn_AsGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_GeomFromGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_IsGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The index triggers created by sql/gpkg_metadata.cpp call ST_MinX, ST_MaxX, ST_MinY and ST_MaxY
// by their SQL names, and those triggers are stored in the database. Renaming or unregistering
// those SQL functions breaks later inserts and updates on tables already indexed.
void fn_StMinX(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_StMaxX(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_StMinY(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_StMaxY(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The index code also depends on ST_IsEmpty in SQL: it decides which geometries get an index
// entry, both in the first fill and in the triggers.
void fn_StIsEmpty(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_StGeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/gpkg_metadata.cpp
void fn_GpkgInit(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Creates the GeoPackage core tables when they are missing, so fn_GpkgInit need not be called
// first. It adds the column to an existing table or creates the table with a fid key.
void fn_GpkgAddGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Needs the column to be listed in gpkg_geometry_columns already, so fn_GpkgAddGeometryColumn, or
// another writer of that table, has to come first.
void fn_GpkgAddSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Writes to gpkg_spatial_ref_sys, not to the spatial_ref_sys table that srid_definition reads. A
// code already present there counts as success and its row is left alone.
void fn_GpkgInsertEpsgSrs(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// sql/fn_st_formats.cpp (the ST_ names only)
void fn_ST_GeomFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The ST_ readers and writers are functions of their own, not aliases of those in
// sql/fn_constructors.cpp. A change to the classic fn_PointFromText does not by itself reach this
// one.
void fn_ST_PointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_PolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MPointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MLineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MPolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomCollFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_PointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_PolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MPointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MLineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MPolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomCollFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomFromEWKT(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomFromEWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_GeomFromGeoJSON(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsText(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsEWKT(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsBinary(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsEWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsGeoJSON(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsKML(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AsGML(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// sql/fn_st_more.cpp
void fn_ST_MakeValid(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_IsValidReason(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_IsValidDetail(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_DWithin(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_ClosestPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_ShortestLine(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_HausdorffDistance(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_FrechetDistance(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MaxDistance(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineInterpolatePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineLocatePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineSubstring(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_LineMerge(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_OffsetCurve(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Segmentize(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Reverse(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_AddPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_RemovePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_SetPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// The scalar form. The aggregate form is fn_ST_MakeLine_step just below with fn_ST_MakeLine_final
// at the end of this group.
void fn_ST_MakeLine(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MakeLine_step(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Azimuth(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_MakePolygon(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Node(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Snap(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_SharedPaths(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_ConcaveHull(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_VoronoiPolygons(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_DelaunayTriangles(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_ReducePrecision(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void fn_ST_Expand(sqlite3_context *ctx, int argc, sqlite3_value **argv);
// Completes fn_ST_MakeLine_step, declared further up; the two have to be registered together and
// share one state layout.
void fn_ST_MakeLine_final(sqlite3_context *ctx);

}  // namespace nerita::sql

#endif
