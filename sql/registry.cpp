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

#define SCALAR(fn) &guarded<&fn_##fn>, nullptr, Dialect::Classic
#define AGGREGATE(step, final) &guarded<&fn_##step>, &guarded_final<&fn_##final>, Dialect::Classic
// An ST_ name over an implementation shared with a classic name, or its own.
#define ST(fn) &guarded<&fn_##fn>, nullptr, Dialect::Strict
#define ST_AGGREGATE(step, final) &guarded<&fn_##step>, &guarded_final<&fn_##final>, Dialect::Strict

const FunctionRow kFunctionRegistry[] = {
    {"nerita_version", 0, PURE, SCALAR(nerita_version)},
    {"proj4_version", 0, UNSTORED, SCALAR(proj4_version)},
    {"geos_version", 0, UNSTORED, SCALAR(geos_version)},
    {"GeometryConstraints", 3, PURE, SCALAR(GeometryConstraints)},
    {"CheckSpatialMetaData", 0, STATEFUL, SCALAR(CheckSpatialMetaData)},
    {"InitSpatialMetaData", 0, STATEFUL, SCALAR(InitSpatialMetaData)},
    {"AddGeometryColumn", 5, STATEFUL, SCALAR(AddGeometryColumn)},
    {"AddGeometryColumn", 6, STATEFUL, SCALAR(AddGeometryColumn)},
    {"RecoverGeometryColumn", 5, STATEFUL, SCALAR(RecoverGeometryColumn)},
    {"DiscardGeometryColumn", 2, STATEFUL, SCALAR(DiscardGeometryColumn)},
    {"CreateSpatialIndex", 2, STATEFUL, SCALAR(CreateSpatialIndex)},
    {"CreateMbrCache", 2, STATEFUL, SCALAR(CreateMbrCache)},
    {"DisableSpatialIndex", 2, STATEFUL, SCALAR(DisableSpatialIndex)},
    {"RebuildGeometryTriggers", 2, STATEFUL, SCALAR(RebuildGeometryTriggers)},
    {"AutoFDOStart", 0, STATEFUL, SCALAR(AutoFDOStart)},
    {"AutoFDOStop", 0, STATEFUL, SCALAR(AutoFDOStop)},
    {"InitFDOSpatialMetaData", 0, STATEFUL, SCALAR(InitFDOSpatialMetaData)},
    {"AddFDOGeometryColumn", 6, STATEFUL, SCALAR(AddFDOGeometryColumn)},
    {"RecoverFDOGeometryColumn", 6, STATEFUL, SCALAR(RecoverFDOGeometryColumn)},
    {"DiscardFDOGeometryColumn", 2, STATEFUL, SCALAR(DiscardFDOGeometryColumn)},
    {"AsText", 1, PURE, SCALAR(AsText)},
    {"AsBinary", 1, PURE, SCALAR(AsBinary)},
    {"AsSvg", 1, PURE, SCALAR(AsSvg)},
    {"AsSvg", 2, PURE, SCALAR(AsSvg)},
    {"AsSvg", 3, PURE, SCALAR(AsSvg)},
    {"AsFGF", 2, PURE, SCALAR(AsFGF)},
    {"GeomFromText", 1, PURE, SCALAR(GeomFromText)},
    {"GeometryFromText", 1, PURE, SCALAR(GeomFromText)},
    {"GeomFromText", 2, PURE, SCALAR(GeomFromText)},
    {"GeometryFromText", 2, PURE, SCALAR(GeomFromText)},
    {"PointFromText", 1, PURE, SCALAR(PointFromText)},
    {"PointFromText", 2, PURE, SCALAR(PointFromText)},
    {"LineFromText", 1, PURE, SCALAR(LineFromText)},
    {"LineStringFromText", 1, PURE, SCALAR(LineFromText)},
    {"LineFromText", 2, PURE, SCALAR(LineFromText)},
    {"LineStringFromText", 2, PURE, SCALAR(LineFromText)},
    {"PolyFromText", 1, PURE, SCALAR(PolyFromText)},
    {"PolygonFromText", 1, PURE, SCALAR(PolyFromText)},
    {"PolyFromText", 2, PURE, SCALAR(PolyFromText)},
    {"PolygonFromText", 2, PURE, SCALAR(PolyFromText)},
    {"MPointFromText", 1, PURE, SCALAR(MPointFromText)},
    {"MultiPointFromText", 1, PURE, SCALAR(MPointFromText)},
    {"MPointFromText", 2, PURE, SCALAR(MPointFromText)},
    {"MultiPointFromText", 2, PURE, SCALAR(MPointFromText)},
    {"MLineFromText", 1, PURE, SCALAR(MLineFromText)},
    {"MultiLineStringFromText", 1, PURE, SCALAR(MLineFromText)},
    {"MLineFromText", 2, PURE, SCALAR(MLineFromText)},
    {"MultiLineStringFromText", 2, PURE, SCALAR(MLineFromText)},
    {"MPolyFromText", 1, PURE, SCALAR(MPolyFromText)},
    {"MultiPolygonFromText", 1, PURE, SCALAR(MPolyFromText)},
    {"MPolyFromText", 2, PURE, SCALAR(MPolyFromText)},
    {"MultiPolygonFromText", 2, PURE, SCALAR(MPolyFromText)},
    {"GeomCollFromText", 1, PURE, SCALAR(GeomCollFromText)},
    {"GeometryCollectionFromText", 1, PURE, SCALAR(GeomCollFromText)},
    {"GeomCollFromText", 2, PURE, SCALAR(GeomCollFromText)},
    {"GeometryCollectionFromText", 2, PURE, SCALAR(GeomCollFromText)},
    {"GeomFromWKB", 1, PURE, SCALAR(GeomFromWKB)},
    {"GeometryFromWKB", 1, PURE, SCALAR(GeomFromWKB)},
    {"GeomFromWKB", 2, PURE, SCALAR(GeomFromWKB)},
    {"GeometryFromWKB", 2, PURE, SCALAR(GeomFromWKB)},
    {"PointFromWKB", 1, PURE, SCALAR(PointFromWKB)},
    {"PointFromWKB", 2, PURE, SCALAR(PointFromWKB)},
    {"LineFromWKB", 1, PURE, SCALAR(LineFromWKB)},
    {"LineStringFromWKB", 1, PURE, SCALAR(LineFromWKB)},
    {"LineFromWKB", 2, PURE, SCALAR(LineFromWKB)},
    {"LineStringFromWKB", 2, PURE, SCALAR(LineFromWKB)},
    {"PolyFromWKB", 1, PURE, SCALAR(PolyFromWKB)},
    {"PolygonFromWKB", 1, PURE, SCALAR(PolyFromWKB)},
    {"PolyFromWKB", 2, PURE, SCALAR(PolyFromWKB)},
    {"PolygonFromWKB", 2, PURE, SCALAR(PolyFromWKB)},
    {"MPointFromWKB", 1, PURE, SCALAR(MPointFromWKB)},
    {"MultiPointFromWKB", 1, PURE, SCALAR(MPointFromWKB)},
    {"MPointFromWKB", 2, PURE, SCALAR(MPointFromWKB)},
    {"MultiPointFromWKB", 2, PURE, SCALAR(MPointFromWKB)},
    {"MLineFromWKB", 1, PURE, SCALAR(MLineFromWKB)},
    {"MultiLineStringFromWKB", 1, PURE, SCALAR(MLineFromWKB)},
    {"MLineFromWKB", 2, PURE, SCALAR(MLineFromWKB)},
    {"MultiLineStringFromWKB", 2, PURE, SCALAR(MLineFromWKB)},
    {"MPolyFromWKB", 1, PURE, SCALAR(MPolyFromWKB)},
    {"MultiPolygonFromWKB", 1, PURE, SCALAR(MPolyFromWKB)},
    {"MPolyFromWKB", 2, PURE, SCALAR(MPolyFromWKB)},
    {"MultiPolygonFromWKB", 2, PURE, SCALAR(MPolyFromWKB)},
    {"GeomCollFromWKB", 1, PURE, SCALAR(GeomCollFromWKB)},
    {"GeometryCollectionFromWKB", 1, PURE, SCALAR(GeomCollFromWKB)},
    {"GeomCollFromWKB", 2, PURE, SCALAR(GeomCollFromWKB)},
    {"GeometryCollectionFromWKB", 2, PURE, SCALAR(GeomCollFromWKB)},
    {"GeomFromFGF", 1, PURE, SCALAR(GeomFromFGF)},
    {"GeomFromFGF", 2, PURE, SCALAR(GeomFromFGF)},
    {"Dimension", 1, PURE, SCALAR(Dimension)},
    {"GeometryType", 1, PURE, SCALAR(GeometryType)},
    {"GeometryAliasType", 1, PURE, SCALAR(GeometryAliasType)},
    {"SRID", 1, PURE, SCALAR(SRID)},
    {"IsEmpty", 1, PURE, SCALAR(IsEmpty)},
    {"IsClosed", 1, PURE, SCALAR(IsClosed)},
    {"Envelope", 1, PURE, SCALAR(Envelope)},
    {"X", 1, PURE, SCALAR(X)},
    {"Y", 1, PURE, SCALAR(Y)},
    {"NumPoints", 1, PURE, SCALAR(NumPoints)},
    {"StartPoint", 1, PURE, SCALAR(StartPoint)},
    {"EndPoint", 1, PURE, SCALAR(EndPoint)},
    {"ExteriorRing", 1, PURE, SCALAR(ExteriorRing)},
    {"NumInteriorRing", 1, PURE, SCALAR(NumInteriorRing)},
    {"NumInteriorRings", 1, PURE, SCALAR(NumInteriorRing)},
    {"NumGeometries", 1, PURE, SCALAR(NumGeometries)},
    {"SetSRID", 2, PURE, SCALAR(SetSRID)},
    {"PointN", 2, PURE, SCALAR(PointN)},
    {"InteriorRingN", 2, PURE, SCALAR(InteriorRingN)},
    {"GeometryN", 2, PURE, SCALAR(GeometryN)},
    {"MBRContains", 2, PURE, SCALAR(MBRContains)},
    {"MBRDisjoint", 2, PURE, SCALAR(MBRDisjoint)},
    {"MBREqual", 2, PURE, SCALAR(MBREqual)},
    {"MBRIntersects", 2, PURE, SCALAR(MBRIntersects)},
    {"MBROverlaps", 2, PURE, SCALAR(MBROverlaps)},
    {"MBRTouches", 2, PURE, SCALAR(MBRTouches)},
    {"MBRWithin", 2, PURE, SCALAR(MBRWithin)},
    {"BuildMbr", 4, PURE, SCALAR(BuildMbr)},
    {"BuildMbr", 5, PURE, SCALAR(BuildMbr)},
    {"BuildCircleMbr", 3, PURE, SCALAR(BuildCircleMbr)},
    {"BuildCircleMbr", 4, PURE, SCALAR(BuildCircleMbr)},
    {"MbrMinX", 1, PURE, SCALAR(MbrMinX)},
    {"MbrMaxX", 1, PURE, SCALAR(MbrMaxX)},
    {"MbrMinY", 1, PURE, SCALAR(MbrMinY)},
    {"MbrMaxY", 1, PURE, SCALAR(MbrMaxY)},
    {"MakePoint", 2, PURE, SCALAR(MakePoint)},
    {"MakePoint", 3, PURE, SCALAR(MakePoint)},
    {"BuildMbrFilter", 4, FILTER, SCALAR(BuildMbrFilter)},
    {"FilterMbrWithin", 4, FILTER, SCALAR(FilterMbrWithin)},
    {"FilterMbrContains", 4, FILTER, SCALAR(FilterMbrContains)},
    {"FilterMbrIntersects", 4, FILTER, SCALAR(FilterMbrIntersects)},
    {"ShiftCoords", 3, PURE, SCALAR(ShiftCoords)},
    {"ShiftCoordinates", 3, PURE, SCALAR(ShiftCoords)},
    {"ReflectCoords", 3, PURE, SCALAR(ReflectCoords)},
    {"ReflectCoordinates", 3, PURE, SCALAR(ReflectCoords)},
    {"ScaleCoords", 2, PURE, SCALAR(ScaleCoords)},
    {"ScaleCoordinates", 2, PURE, SCALAR(ScaleCoords)},
    {"ScaleCoords", 3, PURE, SCALAR(ScaleCoords)},
    {"ScaleCoordinates", 3, PURE, SCALAR(ScaleCoords)},
    {"RotateCoords", 2, PURE, SCALAR(RotateCoords)},
    {"RotateCoordinates", 2, PURE, SCALAR(RotateCoords)},
    {"Transform", 2, STATEFUL, SCALAR(Transform)},
    {"SwapCoords", 1, PURE, SCALAR(SwapCoords)},
    {"SwapCoordinates", 1, PURE, SCALAR(SwapCoords)},
    // The geometry engine is initialised here: after "Transform", before the
    // functions that need it.
    {nullptr, 0, 0, nullptr, nullptr, Dialect::Classic},
    {"BuildRings", 1, PURE, SCALAR(BuildRings)},
    {"IsGeometryBlob", 1, PURE, SCALAR(IsGeometryBlob)},
    {"IsZipBlob", 1, PURE, SCALAR(IsZipBlob)},
    {"IsPdfBlob", 1, PURE, SCALAR(IsPdfBlob)},
    {"IsWaveletBlob", 1, PURE, SCALAR(IsWaveletBlob)},
    {"IsTiffBlob", 1, PURE, SCALAR(IsTiffBlob)},
    {"IsGifBlob", 1, PURE, SCALAR(IsGifBlob)},
    {"IsPngBlob", 1, PURE, SCALAR(IsPngBlob)},
    {"IsJpegBlob", 1, PURE, SCALAR(IsJpegBlob)},
    {"IsExifBlob", 1, STATEFUL, SCALAR(IsExifBlob)},
    {"IsExifGpsBlob", 1, STATEFUL, SCALAR(IsExifGpsBlob)},
    {"GeomFromExifGpsBlob", 1, STATEFUL, SCALAR(GeomFromExifGpsBlob)},
    {"abs", 1, PURE, SCALAR(abs)},
    {"acos", 1, PURE, SCALAR(acos)},
    {"asin", 1, PURE, SCALAR(asin)},
    {"atan", 1, PURE, SCALAR(atan)},
    {"ceil", 1, PURE, SCALAR(ceil)},
    {"ceiling", 1, PURE, SCALAR(ceil)},
    {"cos", 1, PURE, SCALAR(cos)},
    {"cot", 1, PURE, SCALAR(cot)},
    {"degrees", 1, PURE, SCALAR(degrees)},
    {"exp", 1, PURE, SCALAR(exp)},
    {"floor", 1, PURE, SCALAR(floor)},
    {"ln", 1, PURE, SCALAR(ln)},
    {"log", 1, PURE, SCALAR(ln)},
    {"log2", 1, PURE, SCALAR(log2)},
    {"log10", 1, PURE, SCALAR(log10)},
    {"radians", 1, PURE, SCALAR(radians)},
    {"round", 1, PURE, SCALAR(round)},
    {"sign", 1, PURE, SCALAR(sign)},
    {"sin", 1, PURE, SCALAR(sin)},
    {"sqrt", 1, PURE, SCALAR(sqrt)},
    {"tan", 1, PURE, SCALAR(tan)},
    {"log", 2, PURE, SCALAR(log)},
    {"pow", 2, PURE, SCALAR(pow)},
    {"power", 2, PURE, SCALAR(pow)},
    {"pi", 0, PURE, SCALAR(pi)},
    {"stddev_pop", 1, PURE, AGGREGATE(variance_step, stddev_pop_final)},
    {"stddev_samp", 1, PURE, AGGREGATE(variance_step, stddev_samp_final)},
    {"var_pop", 1, PURE, AGGREGATE(variance_step, var_pop_final)},
    {"var_samp", 1, PURE, AGGREGATE(variance_step, var_samp_final)},
    {"Equals", 2, PURE, SCALAR(Equals)},
    {"Intersects", 2, PURE, SCALAR(Intersects)},
    {"Disjoint", 2, PURE, SCALAR(Disjoint)},
    {"Overlaps", 2, PURE, SCALAR(Overlaps)},
    {"Crosses", 2, PURE, SCALAR(Crosses)},
    {"Touches", 2, PURE, SCALAR(Touches)},
    {"Within", 2, PURE, SCALAR(Within)},
    {"Contains", 2, PURE, SCALAR(Contains)},
    {"Distance", 2, PURE, SCALAR(Distance)},
    {"Intersection", 2, PURE, SCALAR(Intersection)},
    {"Difference", 2, PURE, SCALAR(Difference)},
    {"SymDifference", 2, PURE, SCALAR(SymDifference)},
    {"Simplify", 2, PURE, SCALAR(Simplify)},
    {"SimplifyPreserveTopology", 2, PURE, SCALAR(SimplifyPreserveTopology)},
    {"Buffer", 2, PURE, SCALAR(Buffer)},
    {"Relate", 3, PURE, SCALAR(Relate)},
    {"GUnion", 1, PURE, AGGREGATE(GUnion_step, GUnion_final)},
    {"GUnion", 2, PURE, SCALAR(GUnion)},
    {"Boundary", 1, PURE, SCALAR(Boundary)},
    {"GLength", 1, PURE, SCALAR(GLength)},
    {"Area", 1, PURE, SCALAR(Area)},
    {"Centroid", 1, PURE, SCALAR(Centroid)},
    {"PointOnSurface", 1, PURE, SCALAR(PointOnSurface)},
    {"ConvexHull", 1, PURE, SCALAR(ConvexHull)},
    {"IsSimple", 1, PURE, SCALAR(IsSimple)},
    {"IsRing", 1, PURE, SCALAR(IsRing)},
    {"IsValid", 1, PURE, SCALAR(IsValid)},
    {"BdPolyFromText", 1, PURE, SCALAR(BdPolyFromText)},
    {"BdPolyFromText", 2, PURE, SCALAR(BdPolyFromText)},
    {"BdMPolyFromText", 1, PURE, SCALAR(BdMPolyFromText)},
    {"BdMPolyFromText", 2, PURE, SCALAR(BdMPolyFromText)},
    {"BdPolyFromWKB", 1, PURE, SCALAR(BdPolyFromWKB)},
    {"BdPolyFromWKB", 2, PURE, SCALAR(BdPolyFromWKB)},
    {"BdMPolyFromWKB", 1, PURE, SCALAR(BdMPolyFromWKB)},
    {"BdMPolyFromWKB", 2, PURE, SCALAR(BdMPolyFromWKB)},
    {"Polygonize", 1, PURE, SCALAR(Polygonize)},
    {"Polygonize", 2, PURE, SCALAR(Polygonize)},
    // ---- the ST_ names (strict rules, see sql/call.h) ----
    {"ST_SRID", 1, PURE, ST(SRID)},
    {"ST_SetSRID", 2, PURE, ST(SetSRID)},
    {"ST_Envelope", 1, PURE, ST(Envelope)},
    {"ST_NumPoints", 1, PURE, ST(NumPoints)},
    {"ST_PointN", 2, PURE, ST(PointN)},
    {"ST_StartPoint", 1, PURE, ST(StartPoint)},
    {"ST_EndPoint", 1, PURE, ST(EndPoint)},
    {"ST_ExteriorRing", 1, PURE, ST(ExteriorRing)},
    {"ST_NumInteriorRings", 1, PURE, ST(NumInteriorRing)},
    {"ST_InteriorRingN", 2, PURE, ST(InteriorRingN)},
    {"ST_NumGeometries", 1, PURE, ST(NumGeometries)},
    {"ST_GeometryN", 2, PURE, ST(GeometryN)},
    {"ST_Equals", 2, PURE, ST(Equals)},
    {"ST_Intersects", 2, PURE, ST(Intersects)},
    {"ST_Disjoint", 2, PURE, ST(Disjoint)},
    {"ST_Overlaps", 2, PURE, ST(Overlaps)},
    {"ST_Crosses", 2, PURE, ST(Crosses)},
    {"ST_Touches", 2, PURE, ST(Touches)},
    {"ST_Within", 2, PURE, ST(Within)},
    {"ST_Contains", 2, PURE, ST(Contains)},
    {"ST_Covers", 2, PURE, ST(Covers)},
    {"ST_CoveredBy", 2, PURE, ST(CoveredBy)},
    {"ST_Relate", 3, PURE, ST(Relate)},
    {"ST_Distance", 2, PURE, ST(Distance)},
    {"ST_Intersection", 2, PURE, ST(Intersection)},
    {"ST_Difference", 2, PURE, ST(Difference)},
    {"ST_SymDifference", 2, PURE, ST(SymDifference)},
    {"ST_Union", 2, PURE, ST(GUnion)},
    {"ST_Union", 1, PURE, ST_AGGREGATE(GUnion_step, GUnion_final)},
    {"ST_Simplify", 2, PURE, ST(Simplify)},
    {"ST_SimplifyPreserveTopology", 2, PURE, ST(SimplifyPreserveTopology)},
    {"ST_ConvexHull", 1, PURE, ST(ConvexHull)},
    {"ST_Boundary", 1, PURE, ST(Boundary)},
    {"ST_Centroid", 1, PURE, ST(Centroid)},
    {"ST_PointOnSurface", 1, PURE, ST(PointOnSurface)},
    {"ST_Length", 1, PURE, ST(GLength)},
    {"ST_Area", 1, PURE, ST(Area)},
    {"ST_IsValid", 1, PURE, ST(IsValid)},
    {"ST_IsSimple", 1, PURE, ST(IsSimple)},
};

const size_t kFunctionRegistrySize = sizeof(kFunctionRegistry) / sizeof(kFunctionRegistry[0]);

#undef SCALAR
#undef AGGREGATE
#undef ST
#undef ST_AGGREGATE
#undef PURE
#undef UNSTORED
#undef FILTER
#undef STATEFUL

int register_functions(sqlite3 *db) {
    for (const FunctionRow &row : kFunctionRegistry) {
        if (!row.name) {
            init_geometry_engine();
            continue;
        }
        // The strict rows hand their SQL name to the argument layer, which
        // uses it in error messages; classic rows carry no user data.
        void *user = row.dialect == Dialect::Strict ? const_cast<char *>(row.name) : nullptr;
        const int encoding = SQLITE_ANY | row.flags;
        const int rc = row.final
                           ? sqlite3_create_function(db, row.name, row.nargs, encoding, user, nullptr, row.scalar,
                                                     row.final)
                           : sqlite3_create_function(db, row.name, row.nargs, encoding, user, row.scalar, nullptr,
                                                     nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace nerita::sql
