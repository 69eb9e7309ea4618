// srs_lookup.h -- reference systems from PROJ's own database, and the
// ellipsoid of a reference system, for the SQL functions that read
// spatial_ref_sys (InsertEpsgSrid, InitSpatialMetaData('EPSG'), the
// ellipsoidal measures, the reprojection of an SRID that has no row).
//
//     EpsgCrs crs;
//     if (epsg_crs(2056, crs)) ... crs.name, crs.proj4 ...
//     std::string def = definition_or_epsg(row_text, srid);
//     Ellipsoid e;
//     if (geographic_ellipsoid(def, e) == EllipsoidLookup::found) ... e.a, e.f ...
//
// Every lookup runs on the calling thread's own hardened PROJ context;
// definition texts are outside input and are read as such.
#ifndef NERITA_OPERATIONS_SRS_LOOKUP_H
#define NERITA_OPERATIONS_SRS_LOOKUP_H

#include <string>
#include <string_view>
#include <vector>

namespace nerita {

struct EpsgCrs {
    int code = 0;
    std::string name;   // PROJ's name of the system
    std::string proj4;  // its PROJ.4 text
};

// EPSG:code from PROJ's database; false when PROJ knows no such reference
// system or it has no PROJ.4 form.
bool epsg_crs(int code, EpsgCrs &out);

// Every EPSG reference system of PROJ's database that has a PROJ.4 form,
// in code order (deprecated ones left out).
std::vector<EpsgCrs> all_epsg_crs();

// The definition to use for srid: the spatial_ref_sys text when there is
// one (non-empty), otherwise "EPSG:<srid>" when PROJ's database has that
// system (PROJ then builds its full definition, datum shifts included);
// "" when neither exists.
std::string definition_or_epsg(std::string_view row_text, int srid);

struct Ellipsoid {
    double a = 0;  // semi-major axis, metres
    double f = 0;  // flattening (0 for a sphere)
};

enum class EllipsoidLookup {
    found,           // a geographic system; its ellipsoid is set
    not_geographic,  // a valid system, but projected, geocentric ...
    rejected,        // PROJ does not read the text as a reference system
};

// The ellipsoid of a geographic reference system given by its definition
// text (PROJ.4, WKT or "EPSG:n").  Answers are remembered per thread.
EllipsoidLookup geographic_ellipsoid(std::string_view definition, Ellipsoid &out);

}  // namespace nerita

#endif
