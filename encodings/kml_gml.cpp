// kml_gml.cpp -- KML and GML 2/3 writers (see kml_gml.h).
#include "encodings/kml_gml.h"

#include "encodings/empty_geometry.h"
#include "encodings/number_text.h"

namespace nerita {
namespace {

// Coordinate text shared by both formats: KML and GML 2 write "x,y x,y",
// GML 3 writes "x y x y".
class CoordText {
public:
    // All text goes to the caller's out, the same string the writers append their tags to, so tags
    // and coordinates land in the order they are written. inner separates x from y inside a pair.
    CoordText(std::string &out, int precision, char inner) : out_(out), precision_(precision), inner_(inner) {}
    bool ok() const { return ok_; }
    void pair(double x, double y) {
        // append_number stands left of && so that it runs even after an earlier failure; ok_ can
        // go from true to false but not back. A non-finite value appends nothing while the
        // separator is still written, so (NaN, 2) with ',' leaves ",2" in out and ok() false.
        ok_ = append_number(out_, x, precision_) && ok_;
        out_ += inner_;
        ok_ = append_number(out_, y, precision_) && ok_;
    }
    // c holds n interleaved pairs, that is 2 * n doubles. With {1, 2, 3, 4} and n = 2, inner ','
    // gives "1,2 3,4" and inner ' ' gives "1 2 3 4". Zero points write nothing.
    void list(const double *c, int n) {
        for (int i = 0; i < n; i++) {
            if (i) out_ += ' ';
            pair(c[2 * i], c[2 * i + 1]);
        }
    }

private:
    std::string &out_;
    int precision_;
    char inner_;
    bool ok_ = true;
};

// ---- KML ------------------------------------------------------------------------

class KmlWriter {
public:
    KmlWriter(std::string &out, int precision) : out_(out), c_(out, precision, ',') {}
    bool ok() const { return c_.ok(); }

    // An empty geometry is answered before the item lists are walked. Otherwise the items come out
    // grouped by kind, points, then lines, then polygons, whatever order they were added in.
    void geometry(const orbeGeomColl *geom) {
        const int cls = output_class(geom);
        if (is_empty_geometry(geom)) {
            out_ += "<MultiGeometry/>";
            return;
        }
        // Relies on the order of the class codes: the single types lie below ORBE_MULTIPOINT and
        // are written without a wrapper.
        const bool multi = cls >= ORBE_MULTIPOINT;
        if (multi) out_ += "<MultiGeometry>";
        for (auto *p = geom->first_point; p; p = p->next) point(p);
        for (auto *l = geom->first_linestring; l; l = l->next) linestring(l);
        for (auto *g = geom->first_polygon; g; g = g->next) polygon(g);
        if (multi) out_ += "</MultiGeometry>";
    }

private:
    void coordinates(const double *c, int n) {
        out_ += "<coordinates>";
        c_.list(c, n);
        out_ += "</coordinates>";
    }
    void point(const orbePoint *p) {
        // An empty item inside a collection is left out altogether, here and in linestring() and
        // polygon(), so its siblings are still written.
        if (is_empty_point(p)) return;
        out_ += "<Point><coordinates>";
        c_.pair(p->x, p->y);
        out_ += "</coordinates></Point>";
    }
    void linestring(const orbeLinestring *l) {
        if (is_empty_linestring(l)) return;
        out_ += "<LineString>";
        coordinates(l->coords, l->points);
        out_ += "</LineString>";
    }
    // boundary is the bare element name, written once to open and once to close the element around
    // the ring.
    void ring(const char *boundary, const orbeRing *r) {
        out_ += '<';
        out_ += boundary;
        out_ += "><LinearRing>";
        coordinates(r->coords, r->points);
        out_ += "</LinearRing></";
        out_ += boundary;
        out_ += '>';
    }
    void polygon(const orbePolygon *g) {
        // Must come before g->exterior is used below. Interior rings without points are skipped
        // one by one, so they leave no empty boundary element.
        if (is_empty_polygon(g)) return;
        out_ += "<Polygon>";
        ring("outerBoundaryIs", g->exterior);
        for (int i = 0; i < g->num_interiors; i++)
            if (g->interiors[i].points > 0) ring("innerBoundaryIs", &g->interiors[i]);
        out_ += "</Polygon>";
    }

    std::string &out_;
    CoordText c_;
};

// ---- GML --------------------------------------------------------------------------

class GmlWriter {
public:
    // The tag names and the separator both hang on the version and must change together: 3 gives
    // pos and posList with spaces, anything else gives coordinates with commas.
    GmlWriter(std::string &out, int version, int precision)
        : out_(out), v3_(version == 3), c_(out, precision, version == 3 ? ' ' : ',') {}
    bool ok() const { return c_.ok(); }

    void geometry(const orbeGeomColl *geom) {
        const int cls = output_class(geom);
        // Has to be set before any element is opened, since the first element written takes it.
        // The leading space lets it follow the tag name directly: SRID 4326 gives '
        // srsName="EPSG:4326"'. A null geometry or an SRID of 0 or less leaves it blank.
        if (geom && geom->srid > 0) srs_ = " srsName=\"EPSG:" + std::to_string(geom->srid) + "\"";
        const bool empty = is_empty_geometry(geom);
        // A non-empty single type is written as a bare element from the first list that has an
        // item. An empty one falls through, because only its element name from the tables below is
        // needed.
        if (cls <= ORBE_POLYGON && !empty) {
            if (geom->first_point) return point(geom->first_point);
            if (geom->first_linestring) return linestring(geom->first_linestring);
            return polygon(geom->first_polygon);
        }
        // Indexed by class code, so the order of the entries must follow the codes. Entries 1 to 3
        // serve empty single geometries: class 2 gives "<gml:LineString/>".
        static const char *const kMulti2[] = {"",           "Point",           "LineString",   "Polygon",
                                              "MultiPoint", "MultiLineString", "MultiPolygon", "MultiGeometry"};
        static const char *const kMulti3[] = {"",           "Point",      "LineString",   "Polygon",
                                              "MultiPoint", "MultiCurve", "MultiSurface", "MultiGeometry"};
        // The single classes have blank entries because they have already returned by the time a
        // member name is looked up.
        static const char *const kMember2[] = {
            "", "", "", "", "pointMember", "lineStringMember", "polygonMember", "geometryMember"};
        static const char *const kMember3[] = {
            "", "", "", "", "pointMember", "curveMember", "surfaceMember", "geometryMember"};
        const std::string name = std::string("gml:") + (v3_ ? kMulti3 : kMulti2)[cls];
        if (empty) {
            out_ += '<' + name + take_srs() + "/>";
            return;
        }
        const std::string member = std::string("gml:") + (v3_ ? kMember3 : kMember2)[cls];
        // The collection element takes the attribute here, before its members are written through
        // the same point(), linestring() and polygon() that also serve as outer elements.
        out_ += '<' + name + take_srs() + '>';
        // Emptiness is tested before the member element is opened, so a skipped item leaves no
        // hollow member behind. The comma expression keeps all three calls under the one if.
        for (auto *p = geom->first_point; p; p = p->next)
            if (!is_empty_point(p)) open(member), point(p), close(member);
        for (auto *l = geom->first_linestring; l; l = l->next)
            if (!is_empty_linestring(l)) open(member), linestring(l), close(member);
        for (auto *g = geom->first_polygon; g; g = g->next)
            if (!is_empty_polygon(g)) open(member), polygon(g), close(member);
        close(name);
    }

private:
    // The srsName attribute, for the outer element only.
    std::string take_srs() { return std::move(srs_); }
    void open(const std::string &tag) { out_ += '<' + tag + '>'; }
    void close(const std::string &tag) { out_ += "</" + tag + '>'; }

    void point(const orbePoint *p) {
        out_ += "<gml:Point" + take_srs();
        if (is_empty_point(p)) {
            out_ += "/>";
            return;
        }
        // The start tag is still open here, so both strings begin with the '>' that ends it. The
        // point (1, 2) reads "1 2" in gml:pos and "1,2" in gml:coordinates.
        out_ += v3_ ? "><gml:pos>" : "><gml:coordinates>";
        c_.pair(p->x, p->y);
        out_ += v3_ ? "</gml:pos></gml:Point>" : "</gml:coordinates></gml:Point>";
    }
    void coordinates(const double *c, int n) {
        out_ += v3_ ? "<gml:posList>" : "<gml:coordinates>";
        c_.list(c, n);
        out_ += v3_ ? "</gml:posList>" : "</gml:coordinates>";
    }
    void linestring(const orbeLinestring *l) {
        out_ += "<gml:LineString" + take_srs();
        if (is_empty_linestring(l)) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        coordinates(l->coords, l->points);
        out_ += "</gml:LineString>";
    }
    // Unlike the KML ring(), boundary carries its namespace prefix, and open() and close() add the
    // brackets.
    void ring(const char *boundary, const orbeRing *r) {
        open(boundary);
        out_ += "<gml:LinearRing>";
        coordinates(r->coords, r->points);
        out_ += "</gml:LinearRing>";
        close(boundary);
    }
    void polygon(const orbePolygon *g) {
        out_ += "<gml:Polygon" + take_srs();
        if (is_empty_polygon(g)) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        ring(v3_ ? "gml:exterior" : "gml:outerBoundaryIs", g->exterior);
        for (int i = 0; i < g->num_interiors; i++)
            if (g->interiors[i].points > 0) ring(v3_ ? "gml:interior" : "gml:innerBoundaryIs", &g->interiors[i]);
        out_ += "</gml:Polygon>";
    }

    std::string &out_;
    bool v3_;
    CoordText c_;
    // The attribute waiting for the outer element, with its leading space.
    std::string srs_;
};

}  // namespace

bool write_kml(const orbeGeomColl *geom, std::string &out, int precision) {
    KmlWriter w(out, precision);
    w.geometry(geom);
    // On false the text written so far stays in out, after whatever the caller already had there,
    // so the caller has to discard it. write_gml behaves the same.
    return w.ok();
}

bool write_gml(const orbeGeomColl *geom, std::string &out, int version, int precision) {
    GmlWriter w(out, version, precision);
    w.geometry(geom);
    return w.ok();
}

}  // namespace nerita
