// shp_reader.cpp -- the shapefile reader: opens the .shp/.shx/.dbf triple,
// reads any entity by number through the .shx index (geometry plus the .dbf
// record, text converted to the caller's charset) and analyses line and
// polygon files to tell single-part from multi-part ones.  The VirtualShape
// table (CREATE VIRTUAL TABLE t USING VirtualShape('dir/base', 'CP1252', 4326))
// is built on it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/byte_reader.h"
#include "geometry/support.h"
#include "nerita/measures.h"
#include "shapefile/shapefile_internal.h"

namespace nerita::shp {
namespace {

const char *const kNullCharset = "a NULL charset-name was passed\n";
const char *const kReopen = "attempting to reopen an already opened Shapefile\n";
const char *const kInvalidSequence = "Invalid character sequence";

std::string corrupted(const orbeShapefile *shp) { return format("'%s' is corrupted / has invalid format", shp->path); }

// Effective geometry class right after the open.
unsigned char initial_effective_type(Kind k) {
    switch (k) {
        case Kind::Point: return ORBE_POINT;
        case Kind::Polyline: return ORBE_MULTILINESTRING;
        case Kind::Polygon: return ORBE_MULTIPOLYGON;
        case Kind::MultiPoint: return ORBE_MULTIPOINT;
        default: return 0;
    }
}

// ---- open ------------------------------------------------------------------

// Opens one of the three files; an error text when it cannot.
std::string open_for_reading(const std::string &name, File &out) {
    out.reset(std::fopen(name.c_str(), "rb"));
    if (!out) return format("unable to open '%s' for reading: %s", name.c_str(), std::strerror(errno));
    return std::string();
}

struct DbfLayout {
    int header_length = 0;
    int record_length = 0;
};

// Reads the .dbf header and the field descriptors into list; false when
// the header is short, of another version, or describes fields that do not
// fit in a record.
bool read_dbf_header(FILE *dbf, orbeDbfList *list, DbfLayout &layout) {
    unsigned char hdr[kDbfHeaderSize];
    if (!read_exact(dbf, hdr, sizeof hdr) || hdr[0] != 3) return false;
    // Both lengths are unsigned in the format: a length above 32767 is a
    // length, not a negative number.
    layout.header_length = load_u16(hdr + 8, true);
    layout.record_length = load_u16(hdr + 10, true);
    uint32_t offset = 0;
    for (int pos = int(kDbfHeaderSize); pos < layout.header_length - 1; pos += 32) {
        unsigned char desc[32];
        if (!read_exact(dbf, desc, sizeof desc)) return false;
        char name[12];
        std::memcpy(name, desc, 11);
        name[11] = '\0';
        const unsigned char width = desc[16];
        if (!orbeAddDbfField(list, name, desc[11], offset, width, desc[17])) throw std::bad_alloc();
        offset += width;
    }
    return layout.record_length >= 1 && int64_t(offset) + 1 <= layout.record_length;
}

// Opens the three files for reading; the error text on failure, an empty
// text on success.
std::string open_for_read(orbeShapefile *shp, const char *path, const char *from, const char *to) {
    if (!from || !to) return kNullCharset;
    void *cd = open_converter(from, to);
    if (!cd) return format("conversion from '%s' to '%s' not available\n", from, to);
    if (shp->shx_file || shp->shp_file || shp->dbf_file) {
        // An open handle keeps the converter its files were opened with.
        close_converter(cd);
        return kReopen;
    }
    close_converter(shp->converter);
    shp->converter = cd;
    const std::string base = path ? path : "";
    File shx, shpf, dbf;
    std::string error = open_for_reading(base + ".shx", shx);
    if (error.empty()) error = open_for_reading(base + ".shp", shpf);
    if (error.empty()) error = open_for_reading(base + ".dbf", dbf);
    if (!error.empty()) return error;
    const std::string bad_format = format("'%s' is corrupted / has invalid format", base.c_str());

    unsigned char hdr[kMainHeaderSize];
    if (!read_exact(shx.get(), hdr, sizeof hdr) || load_i32(hdr, false) != kFileCode) return bad_format;
    MallocPtr<unsigned char> work(static_cast<unsigned char *>(xmalloc(kInitialWorkBuffer)));
    if (!read_exact(shpf.get(), work.get(), kMainHeaderSize) || load_i32(work.get(), false) != kFileCode)
        return bad_format;
    const int shape = load_i32(work.get() + 32, true);
    if (kind_of(shape) == Kind::None) return format("'%s' shape=%d is not supported", base.c_str(), shape);

    std::unique_ptr<orbeDbfList, void (*)(orbeDbfList *)> list(orbeAllocDbfList(), orbeFreeDbfList);
    if (!list) throw std::bad_alloc();
    DbfLayout layout;
    if (!read_dbf_header(dbf.get(), list.get(), layout)) return bad_format;
    if (!orbeIsValidDbfList(list.get())) return format("'%s.dbf' contains unsupported data types", base.c_str());

    MallocPtr<unsigned char> record(static_cast<unsigned char *>(xmalloc(size_t(layout.record_length))));
    MallocPtr<char> path_copy(xstrdup(base.c_str()));

    // Nothing can fail from here on.
    shp->path = path_copy.release();
    shp->read_only = 1;
    shp->shape = shape;
    shp->effective_type = initial_effective_type(kind_of(shape));
    shp->shx_file = shx.release();
    shp->shp_file = shpf.release();
    shp->dbf_file = dbf.release();
    shp->dbf = list.release();
    shp->shp_buffer = work.release();
    shp->shp_buffer_size = kInitialWorkBuffer;
    shp->dbf_buffer = record.release();
    shp->dbf_header_size = layout.header_length;
    shp->dbf_record_length = layout.record_length;
    shp->little_endian_arch = orbeEndianArch();
    shp->valid = 1;
    return std::string();
}

// ---- .shp records -------------------------------------------------------------

struct RecordHeader {
    int64_t position = 0;       // byte position of the record in the .shp
    int64_t content_bytes = 0;  // content length in bytes
    int type = 0;
};

// Reads the index entry of entity n; false at the end of the index.
// kept: an entity number at or past the end (or negative) reads nothing and
// sets no error text, as the end of a scan does; pinned by
// Shapefile.PointFileLayoutAndValues' "end of the file, and beyond it" loop.
bool index_entry(orbeShapefile *shp, int64_t n, int64_t &record_position) {
    unsigned char entry[8];
    if (n < 0 || !read_at(shp->shx_file, int64_t(kMainHeaderSize) + 8 * n, entry, sizeof entry)) return false;
    record_position = int64_t(load_i32(entry, false)) * 2;
    return true;
}

bool record_header(orbeShapefile *shp, int64_t position, RecordHeader &rh) {
    unsigned char h[12];
    if (!read_at(shp->shp_file, position, h, sizeof h)) return false;
    rh.position = position;
    rh.content_bytes = int64_t(load_i32(h + 4, false)) * 2;
    rh.type = load_i32(h + 8, true);
    return true;
}

// Reads the content after the shape type and the 32-byte bounding box into
// the work buffer; returns its length, -1 when the record is short or
// claims more bytes than the file holds.
int64_t read_parts_content(orbeShapefile *shp, const RecordHeader &rh) {
    const int64_t rest = rh.content_bytes - 36;
    if (rest < 0) return -1;
    if (rh.content_bytes > shp->shp_buffer_size) {
        // Only a record larger than any seen before is checked against the
        // file size, so a bogus length never turns into a huge allocation.
        const int64_t size = file_size(shp->shp_file);
        if (size < 0 || rh.position + 8 + rh.content_bytes > size) return -1;
        if (!ensure_work_buffer(shp, rh.content_bytes)) return -1;
    }
    unsigned char box[32];
    if (!read_exact(shp->shp_file, box, sizeof box)) return -1;
    if (!read_exact(shp->shp_file, shp->shp_buffer, size_t(rest))) return -1;
    return rest;
}

// The parts of a polyline or polygon record: each part's first vertex and
// vertex count, and all vertices.
struct Parts {
    std::vector<std::pair<int, int>> ranges;
    const unsigned char *vertices = nullptr;  // points inside the work buffer
    int points = 0;
};

bool split_parts(const unsigned char *buf, size_t size, Parts &out) {
    ByteReader r(buf, size, true);
    if (!r.has(8)) return false;
    const int32_t num_parts = r.i32();
    const int32_t num_points = r.i32();
    if (!r.fits(num_parts, 4)) return false;
    const size_t parts_at = r.offset();
    r.skip(size_t(num_parts) * 4);
    if (!r.fits(num_points, 16)) return false;
    out.vertices = r.here();
    out.points = num_points;
    out.ranges.clear();
    ByteReader starts(buf + parts_at, size_t(num_parts) * 4, true);
    int running = 0;
    starts.i32();  // the first part always starts at vertex 0
    for (int i = 0; i < num_parts; i++) {
        const int end = (i + 1 < num_parts) ? starts.i32() : num_points;
        if (end < running || end > num_points) return false;
        out.ranges.emplace_back(running, end - running);
        running = end;
    }
    return true;
}

void copy_vertices(const unsigned char *src, double *dst, int count) {
    ByteReader r(src, coord_bytes(count), true);
    r.vertices(dst, count);
}

bool ring_is_clockwise(const std::vector<double> &coords, int first, int count) {
    orbeRing ring{};
    ring.points = count;
    ring.coords = const_cast<double *>(coords.data()) + 2 * size_t(first);
    orbeClockwise(&ring);
    return ring.clockwise != 0;
}

// Groups the rings of a polygon record: the first ring and every later
// clockwise ring start a polygon, the others are holes of the polygon
// started last.
std::vector<std::vector<int>> group_rings(const std::vector<double> &coords, const Parts &parts) {
    std::vector<std::vector<int>> groups;
    for (size_t i = 0; i < parts.ranges.size(); i++) {
        const auto [first, count] = parts.ranges[i];
        if (i == 0 || ring_is_clockwise(coords, first, count))
            groups.push_back({int(i)});
        else
            groups.back().push_back(int(i));
    }
    return groups;
}

std::vector<double> all_vertices(const Parts &parts) {
    std::vector<double> coords(size_t(parts.points) * 2);
    copy_vertices(parts.vertices, coords.data(), parts.points);
    return coords;
}

GeomPtr new_collection(int srid, int declared) {
    GeomPtr g(orbeAllocGeomColl());
    if (!g) throw std::bad_alloc();
    g->srid = srid;
    g->declared_type = declared;
    return g;
}

GeomPtr build_lines(const Parts &parts, int srid, int declared) {
    if (parts.ranges.empty()) return nullptr;
    GeomPtr g = new_collection(srid, declared);
    for (const auto &[first, count] : parts.ranges) {
        orbeLinestring *line = orbeAddLinestringToGeomColl(g.get(), count);
        if (!line) throw std::bad_alloc();
        copy_vertices(parts.vertices + size_t(first) * 16, line->coords, count);
    }
    return g;
}

// A part may have no vertices: its ring then has no coordinate array to fill.
void copy_ring(orbeRing *ring, const std::vector<double> &coords, int first, int count) {
    if (count > 0) std::memcpy(ring->coords, coords.data() + 2 * size_t(first), coord_bytes(count));
}

GeomPtr build_polygons(const Parts &parts, int srid, int declared) {
    if (parts.ranges.empty()) return nullptr;
    const std::vector<double> coords = all_vertices(parts);
    GeomPtr g = new_collection(srid, declared);
    for (const auto &group : group_rings(coords, parts)) {
        const auto [ext_first, ext_count] = parts.ranges[size_t(group[0])];
        orbePolygon *polyg = orbeAddPolygonToGeomColl(g.get(), ext_count, int(group.size()) - 1);
        if (!polyg) throw std::bad_alloc();
        copy_ring(polyg->exterior, coords, ext_first, ext_count);
        for (size_t k = 1; k < group.size(); k++) {
            const auto [first, count] = parts.ranges[size_t(group[k])];
            orbeRing *hole = orbeAddInteriorRing(polyg, int(k) - 1, count);
            if (!hole) throw std::bad_alloc();
            copy_ring(hole, coords, first, count);
        }
    }
    return g;
}

// Decodes the record's geometry; false when the record is malformed.
bool read_geometry(orbeShapefile *shp, const RecordHeader &rh, int srid, GeomPtr &out) {
    const Kind kind = kind_of(rh.type);
    if (kind == Kind::Point) {
        unsigned char xy[16];
        if (!read_exact(shp->shp_file, xy, sizeof xy)) return false;
        double c[2];
        copy_vertices(xy, c, 1);
        out = new_collection(srid, ORBE_POINT);
        if (!orbeAddPointToGeomColl(out.get(), c[0], c[1])) throw std::bad_alloc();
        return true;
    }
    const int64_t n = read_parts_content(shp, rh);
    if (n < 0) return false;
    if (kind == Kind::MultiPoint) {
        ByteReader r(shp->shp_buffer, size_t(n), true);
        if (!r.has(4)) return false;
        const int32_t count = r.i32();
        if (!r.fits(count, 16)) return false;
        std::vector<double> c(size_t(count) * 2);
        r.vertices(c.data(), count);
        out = new_collection(srid, ORBE_MULTIPOINT);
        for (int i = 0; i < count; i++)
            if (!orbeAddPointToGeomColl(out.get(), c[2 * size_t(i)], c[2 * size_t(i) + 1])) throw std::bad_alloc();
        return true;
    }
    Parts parts;
    if (!split_parts(shp->shp_buffer, size_t(n), parts)) return false;
    if (kind == Kind::Polyline)
        out = build_lines(parts, srid, shp->effective_type == ORBE_LINESTRING ? ORBE_LINESTRING : ORBE_MULTILINESTRING);
    else
        out = build_polygons(parts, srid, shp->effective_type == ORBE_POLYGON ? ORBE_POLYGON : ORBE_MULTIPOLYGON);
    return true;
}

// ---- .dbf values ----------------------------------------------------------------

// The field's value record emptied and given a kind; the record of the
// previous read is reused, which saves two allocator calls per field.
orbeValue *fresh_value(orbeDbfField *field, short kind) {
    orbeValue *v = field->value;
    if (v) {
        std::free(v->text);
    } else {
        v = xalloc_record<orbeValue>();
        field->value = v;
    }
    v->kind = kind;
    v->text = nullptr;
    v->int_value = 0;
    v->double_value = 0;
    return v;
}

void set_null(orbeDbfField *f) { fresh_value(f, ORBE_NULL_VALUE); }
void set_int(orbeDbfField *f, int64_t x) { fresh_value(f, ORBE_INT_VALUE)->int_value = x; }
void set_double(orbeDbfField *f, double x) { fresh_value(f, ORBE_DOUBLE_VALUE)->double_value = x; }

void set_text(orbeDbfField *field, const std::string &text) {
    MallocPtr<char> copy(static_cast<char *>(xmalloc(text.size() + 1)));
    std::memcpy(copy.get(), text.data(), text.size());
    copy.get()[text.size()] = '\0';
    fresh_value(field, ORBE_TEXT_VALUE)->text = copy.release();
}

// From this field on, no value at all.
void drop_values(orbeDbfField *f) {
    for (; f; f = f->next) {
        orbeFreeValue(f->value);
        f->value = nullptr;
    }
}

int digits_value(const char *s, size_t n) {
    char buf[8];
    std::memcpy(buf, s, n);
    buf[n] = '\0';
    return std::atoi(buf);
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Julian day number of a YYYYMMDD text; false for a date that does not exist
// or lies outside 1900..2400.
bool julian_day(const char *text, double &out) {
    if (std::strlen(text) != 8) return false;
    int year = digits_value(text, 4);
    int month = digits_value(text + 4, 2);
    const int day = digits_value(text + 6, 2);
    if (year < 1900 || year > 2400 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = (month == 2 && is_leap(year)) ? 29 : kDays[month - 1];
    if (day > last) return false;
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    const long long y_days = (36525LL * year + 172251900LL) / 100;
    const long long m_days = (306001LL * (month + 1)) / 10000;
    out = double(day) + double(y_days) + double(m_days) + double(b) - 1524.5;
    return true;
}

// Fills every field from the current .dbf record; false on a text that the
// converter rejects.
bool read_fields(orbeShapefile *shp) {
    thread_local std::string converted;
    char text[256];
    for (orbeDbfField *f = shp->dbf->first; f; f = f->next) {
        std::memcpy(text, shp->dbf_buffer + f->offset + 1, f->length);
        text[f->length] = '\0';
        if (text[0] == '\0') {
            set_null(f);
            continue;
        }
        switch (f->type) {
            case 'N':
                if (f->decimals > 0 || f->length > 18)
                    set_double(f, parse_number(text));
                else
                    set_int(f, std::strtoll(text, nullptr, 10));
                break;
            case 'F': set_double(f, parse_number(text)); break;
            case 'D': {
                double jd = 0;
                if (julian_day(text, jd))
                    set_double(f, jd);
                else
                    set_null(f);
                break;
            }
            case 'L': {
                const char c = text[0];
                set_int(f, (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1') ? 1 : 0);
                break;
            }
            default: {  // 'C'
                size_t len = std::strlen(text);
                while (len > 0 && text[len - 1] == ' ') len--;
                if (!convert(shp->converter, text, len, converted)) {
                    drop_values(f);
                    set_error(shp, kInvalidSequence);
                    return false;
                }
                set_text(f, converted);
                break;
            }
        }
    }
    return true;
}

// ---- entities ---------------------------------------------------------------------

int read_entity(orbeShapefile *shp, int n, int srid) {
    int64_t position = 0;
    if (!index_entry(shp, n, position)) {
        set_error(shp, nullptr);
        return 0;
    }
    const int64_t dbf_at = int64_t(shp->dbf_header_size) + int64_t(n) * shp->dbf_record_length;
    if (!read_at(shp->dbf_file, dbf_at, shp->dbf_buffer, size_t(shp->dbf_record_length))) {
        set_error(shp, corrupted(shp));
        return 0;
    }
    RecordHeader rh;
    if (!record_header(shp, position, rh)) {
        set_error(shp, corrupted(shp));
        return 0;
    }
    GeomPtr geom;
    if (rh.type != kNullShape) {
        if (rh.type != shp->shape || !read_geometry(shp, rh, srid, geom)) {
            set_error(shp, corrupted(shp));
            return 0;
        }
        orbeMbrGeometry(geom.get());
    }
    // Values are replaced field by field, which comes to the same as a
    // reset of the list followed by fresh values.
    orbeFreeGeomColl(shp->dbf->geometry);
    shp->dbf->geometry = geom.release();
    shp->dbf->row_id = n;
    if (!read_fields(shp)) return 0;
    set_error(shp, nullptr);
    return 1;
}

// 1 when the record counts as multi-part for the analysis, 0 when not, -1
// when the walk must stop.
int record_is_multipart(orbeShapefile *shp, const RecordHeader &rh) {
    const Kind kind = kind_of(rh.type);
    if (kind != Kind::Polyline && kind != Kind::Polygon) return 0;
    const int64_t n = read_parts_content(shp, rh);
    Parts parts;
    if (n < 0 || !split_parts(shp->shp_buffer, size_t(n), parts)) return -1;
    if (kind == Kind::Polyline) return parts.ranges.size() >= 2 ? 1 : 0;
    if (parts.ranges.empty()) return 0;
    const std::vector<double> coords = all_vertices(parts);
    return group_rings(coords, parts).size() != 1 ? 1 : 0;
}

void analyze(orbeShapefile *shp) {
    const Kind file_kind = kind_of(shp->shape);
    if (file_kind == Kind::Polyline || file_kind == Kind::Polygon) {
        bool multi = false;
        int64_t position = 0;
        for (int64_t i = 0; !multi && index_entry(shp, i, position); i++) {
            RecordHeader rh;
            if (!record_header(shp, position, rh)) break;
            const int r = record_is_multipart(shp, rh);
            if (r < 0) break;
            multi = r == 1;
        }
        if (file_kind == Kind::Polyline)
            shp->effective_type = multi ? ORBE_MULTILINESTRING : ORBE_LINESTRING;
        else
            shp->effective_type = multi ? ORBE_MULTIPOLYGON : ORBE_POLYGON;
    }
    set_error(shp, nullptr);
}

}  // namespace
}  // namespace nerita::shp

using namespace nerita::shp;

extern "C" {

void orbeOpenShpRead(orbeShapefile *shp, const char *path, const char *charFrom, const char *charTo) {
    if (!shp) return;
    nerita::c_guard_void([&] {
        const std::string error = open_for_read(shp, path, charFrom, charTo);
        if (!error.empty()) set_error(shp, error);
    });
}

int orbeReadShpEntity(orbeShapefile *shp, int current_row, int srid) {
    if (!shp || !shp->valid || !shp->read_only) return 0;
    return nerita::c_guard(0, [&] { return read_entity(shp, current_row, srid); });
}

void orbeShpAnalyze(orbeShapefile *shp) {
    if (!shp || !shp->valid || !shp->read_only) return;
    nerita::c_guard_void([&] { analyze(shp); });
}

}  // extern "C"
