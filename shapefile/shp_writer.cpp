// shp_writer.cpp -- the shapefile writer: creates the .shp/.shx/.dbf triple,
// appends one entity at a time (geometry record, index entry, attribute
// record, text converted to the file's charset) and completes the headers
// when flushed.  Programs that link the library use it directly; the SQL
// side only reads shapefiles.
#include <cerrno>
#include <charconv>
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

// Creates one of the three files; an error text when it cannot.
std::string open_for_writing(const std::string &name, File &out) {
    out.reset(std::fopen(name.c_str(), "wb"));
    if (!out) return format("unable to open '%s' for writing: %s", name.c_str(), std::strerror(errno));
    return std::string();
}

int shape_for_class(int geom_type) {
    switch (geom_type) {
        case ORBE_POINT: return 1;
        case ORBE_LINESTRING: return 3;
        case ORBE_POLYGON: return 5;
        case ORBE_MULTIPOINT: return 8;
        default: return -1;
    }
}

bool write_all(FILE *f, const void *data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

// The first I/O failure of a writer, kept on the handle: later writes refuse
// to go on, and the close reports it.  ext names the file that failed.
void note_io_error(orbeShapefile *shp, const char *ext, int error) {
    if (shp->write_error) return;
    shp->write_error = xstrdup(
        format("unable to write '%s%s': %s", shp->path ? shp->path : "", ext, std::strerror(error ? error : EIO))
            .c_str());
}

// Writes n bytes to one of the handle's files; false (and the failure noted)
// when they did not all go out.
bool write_checked(orbeShapefile *shp, FILE *f, const char *ext, const void *data, size_t n) {
    errno = 0;
    if (write_all(f, data, n) && !std::ferror(f)) return true;
    note_io_error(shp, ext, errno);
    return false;
}

bool seek_checked(orbeShapefile *shp, FILE *f, const char *ext, int64_t pos) {
    errno = 0;
    if (fseeko(f, off_t(pos), SEEK_SET) == 0) return true;
    note_io_error(shp, ext, errno);
    return false;
}

bool flush_checked(orbeShapefile *shp, FILE *f, const char *ext) {
    errno = 0;
    if (std::fflush(f) == 0 && !std::ferror(f)) return true;
    note_io_error(shp, ext, errno);
    return false;
}

// Closes one file (null afterwards); a failed close is an I/O failure too,
// since buffered bytes are written by it.
void close_checked(orbeShapefile *shp, FILE *&f, const char *ext) {
    if (!f) return;
    errno = 0;
    const bool had_error = std::ferror(f) != 0;
    const int saved = errno;
    if (std::fclose(f) != 0 || had_error) note_io_error(shp, ext, had_error ? saved : errno);
    f = nullptr;
}

// Creates the three files; the error text on failure, an empty text on
// success.
std::string open_for_write(orbeShapefile *shp, const char *path, int geom_type, orbeDbfList *list, const char *from,
                           const char *to) {
    if (!from || !to) return "a NULL charset-name was passed\n";
    void *cd = open_converter(from, to);
    if (!cd) return format("conversion from '%s' to '%s' not available\n", from, to);
    if (shp->shx_file || shp->shp_file || shp->dbf_file || shp->valid) {
        // An open handle keeps the converter its files were opened with.
        close_converter(cd);
        return "attempting to reopen an already opened Shapefile\n";
    }
    close_converter(shp->converter);
    shp->converter = cd;
    const std::string base = path ? path : "";

    // The record layout follows from the widths alone: each field starts
    // where the previous one ends, as every reader of the file computes it.
    int64_t record_length = 1;
    int fields = 0;
    if (list) {
        for (orbeDbfField *f = list->first; f; f = f->next) {
            f->offset = uint32_t(record_length - 1);
            record_length += f->length;
            fields++;
        }
    }
    const int64_t header_length = 32 + 32 * int64_t(fields) + 1;
    if (record_length > 0xFFFF || header_length > 0xFFFF)
        return format("'%s.dbf' cannot hold so many or so wide fields", base.c_str());

    File shx, shpf, dbf;
    std::string error = open_for_writing(base + ".shx", shx);
    if (error.empty()) error = open_for_writing(base + ".shp", shpf);
    if (error.empty()) error = open_for_writing(base + ".dbf", dbf);
    if (!error.empty()) return error;
    MallocPtr<unsigned char> record(static_cast<unsigned char *>(xcalloc(size_t(record_length), 1)));
    MallocPtr<unsigned char> work(static_cast<unsigned char *>(xcalloc(kInitialWorkBuffer, 1)));
    MallocPtr<char> path_copy(xstrdup(base.c_str()));

    unsigned char zeros[kMainHeaderSize] = {};
    bool ok = write_all(shpf.get(), zeros, kMainHeaderSize) && write_all(shx.get(), zeros, kMainHeaderSize) &&
              write_all(dbf.get(), zeros, kDbfHeaderSize);
    if (list) {
        for (orbeDbfField *f = list->first; ok && f; f = f->next) {
            unsigned char desc[32] = {};
            std::strncpy(reinterpret_cast<char *>(desc), f->name ? f->name : "", 10);
            desc[11] = f->type;
            desc[16] = f->length;
            desc[17] = f->decimals;
            ok = write_all(dbf.get(), desc, sizeof desc);
        }
    }
    const unsigned char terminator = 0x0D;
    ok = ok && write_all(dbf.get(), &terminator, 1);
    if (!ok) return format("unable to write '%s': %s", base.c_str(), std::strerror(errno));

    if (!list) list = orbeAllocDbfList();
    if (!list) throw std::bad_alloc();
    shp->path = path_copy.release();
    shp->read_only = 0;
    const int shape = shape_for_class(geom_type);
    if (shape > 0) shp->shape = shape;
    shp->shx_file = shx.release();
    shp->shp_file = shpf.release();
    shp->dbf_file = dbf.release();
    shp->dbf = list;
    shp->dbf_buffer = record.release();
    shp->shp_buffer = work.release();
    shp->shp_buffer_size = kInitialWorkBuffer;
    shp->dbf_record_length = int(record_length);
    shp->dbf_size = int(header_length);
    shp->dbf_record_count = 0;
    shp->shp_size = 50;
    shp->shx_size = 50;
    set_empty_mbr(shp);
    shp->little_endian_arch = orbeEndianArch();
    shp->valid = 1;
    return std::string();
}

// ---- attribute record ----------------------------------------------------------

void put_text(unsigned char *at, size_t width, const char *text, size_t len) {
    std::memcpy(at, text, len < width ? len : width);
}

// Serialises one field's value at its place in the record buffer; false on
// a text the target charset cannot represent.
bool put_field(orbeShapefile *shp, const orbeDbfField *layout, const orbeValue *v, std::string &scratch) {
    unsigned char *at = shp->dbf_buffer + layout->offset + 1;
    const size_t width = layout->length;
    switch (layout->type) {
        case 'C':
            std::memset(at, ' ', width);
            if (v && v->kind == ORBE_TEXT_VALUE && v->text) {
                // A text longer than the field is cut after its last whole
                // character, so a multi-byte charset still reads back.
                if (!convert_fitting(shp->converter, v->text, std::strlen(v->text), width, scratch)) return false;
                put_text(at, width, scratch.data(), scratch.size());
            }
            return true;
        case 'D':
            if (v && v->kind == ORBE_TEXT_VALUE && v->text && std::strlen(v->text) == 8)
                put_text(at, width, v->text, 8);
            else
                put_text(at, width, "00000000", 8);
            return true;
        case 'L':
            if (width > 0) {
                if (v && v->kind == ORBE_INT_VALUE)
                    *at = v->int_value != 0 ? 'Y' : 'N';
                else
                    *at = '?';
            }
            return true;
        case 'N': {
            std::memset(at, 0, width);
            // A number wider than the field is left out; a field is at most
            // 255 bytes, so a longer text never needs to be kept.
            // The digits are those printf's "%1.*f" gives under the C locale,
            // whatever locale the host has set.
            char number[260];
            std::to_chars_result r{number, std::errc::value_too_large};
            if (v && v->kind == ORBE_INT_VALUE)
                r = std::to_chars(number, number + sizeof number, v->int_value);
            else if (v && v->kind == ORBE_DOUBLE_VALUE)
                r = std::to_chars(number, number + sizeof number, v->double_value, std::chars_format::fixed,
                                  int(layout->decimals));
            const size_t n = size_t(r.ptr - number);
            if (r.ec == std::errc() && n <= width) std::memcpy(at, number, n);
            return true;
        }
        default:  // F and anything else: left as zero bytes
            return true;
    }
}

bool build_attribute_record(orbeShapefile *shp, orbeDbfList *entity) {
    std::memset(shp->dbf_buffer, 0, size_t(shp->dbf_record_length));
    shp->dbf_buffer[0] = ' ';
    thread_local std::string scratch;
    // The file's own field list fixes the layout; the entity supplies the
    // values, field by field in the same order.
    orbeDbfField *value_field = entity->first;
    for (orbeDbfField *f = shp->dbf->first; f; f = f->next) {
        const orbeValue *v = value_field ? value_field->value : nullptr;
        if (!put_field(shp, f, v, scratch)) {
            set_error(shp, "Invalid character sequence");
            return false;
        }
        if (value_field) value_field = value_field->next;
    }
    return true;
}

// ---- geometry record --------------------------------------------------------------

void reverse_vertices(double *coords, int n) {
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        std::swap(coords[2 * i], coords[2 * j]);
        std::swap(coords[2 * i + 1], coords[2 * j + 1]);
    }
}

// Exterior rings clockwise, holes counter-clockwise, as the format wants.
void normalise_orientation(orbeGeomColl *geom) {
    for (orbePolygon *p = geom->first_polygon; p; p = p->next) {
        if (p->exterior) {
            orbeClockwise(p->exterior);
            if (!p->exterior->clockwise) {
                reverse_vertices(p->exterior->coords, p->exterior->points);
                p->exterior->clockwise = 1;
            }
        }
        for (int i = 0; i < p->num_interiors; i++) {
            orbeRing *hole = &p->interiors[i];
            orbeClockwise(hole);
            if (hole->clockwise) {
                reverse_vertices(hole->coords, hole->points);
                hole->clockwise = 0;
            }
        }
    }
}

// Appends little-endian values to a byte vector.
class RecordBuilder {
public:
    explicit RecordBuilder(std::vector<unsigned char> &out) : out_(out) { out_.clear(); }
    void i32(int32_t v) {
        unsigned char b[4];
        store_i32(b, v, true);
        out_.insert(out_.end(), b, b + 4);
    }
    void f64(double v) {
        unsigned char b[8];
        store_f64(b, v, true);
        out_.insert(out_.end(), b, b + 8);
    }
    void vertices(const double *c, int n) {
        for (int i = 0; i < 2 * n; i++) f64(c[i]);
    }
    void box(const orbeGeomColl *g) {
        f64(g->min_x);
        f64(g->min_y);
        f64(g->max_x);
        f64(g->max_y);
    }

private:
    std::vector<unsigned char> &out_;
};

struct Part {
    const double *coords;
    int points;
};

bool add_count(int64_t &total, int64_t n) {
    total += n;
    return total <= INT32_MAX;
}

// Builds the record content (after the 8-byte record header); false with
// the error set when the geometry does not fit the file's shape type.
bool build_shape_content(orbeShapefile *shp, orbeGeomColl *geom, std::vector<unsigned char> &content) {
    RecordBuilder out(content);
    if (!geom) {
        out.i32(kNullShape);
        return true;
    }
    orbeMbrGeometry(geom);
    const char *too_large = "the geometry is too large for a Shapefile record";
    switch (shp->shape) {
        case 1:
            if (!geom->first_point) {
                set_error(shp, "a POINT is expected, but there is no POINT in geometry");
                return false;
            }
            out.i32(1);
            out.f64(geom->first_point->x);
            out.f64(geom->first_point->y);
            return true;
        case 8: {
            if (!geom->first_point) {
                set_error(shp, "a MULTIPOINT is expected, but there is no POINT/MULTIPOINT in geometry");
                return false;
            }
            int64_t n = 0;
            for (orbePoint *p = geom->first_point; p; p = p->next)
                if (!add_count(n, 1)) return set_error(shp, too_large), false;
            out.i32(8);
            out.box(geom);
            out.i32(int32_t(n));
            for (orbePoint *p = geom->first_point; p; p = p->next) {
                out.f64(p->x);
                out.f64(p->y);
            }
            return true;
        }
        case 3:
        case 5: {
            std::vector<Part> parts;
            if (shp->shape == 3) {
                if (!geom->first_linestring) {
                    set_error(shp, "a LINESTRING is expected, but there is no LINESTRING in geometry");
                    return false;
                }
                for (orbeLinestring *l = geom->first_linestring; l; l = l->next)
                    parts.push_back({l->coords, l->points});
            } else {
                if (!geom->first_polygon) {
                    set_error(shp, "a POLYGON is expected, but there is no POLYGON in geometry");
                    return false;
                }
                normalise_orientation(geom);
                for (orbePolygon *p = geom->first_polygon; p; p = p->next) {
                    if (p->exterior) parts.push_back({p->exterior->coords, p->exterior->points});
                    for (int i = 0; i < p->num_interiors; i++)
                        parts.push_back({p->interiors[i].coords, p->interiors[i].points});
                }
            }
            int64_t points = 0;
            for (const Part &part : parts)
                if (!add_count(points, part.points > 0 ? part.points : 0)) return set_error(shp, too_large), false;
            // Content length in words must fit in 32 bits.
            if (22 + 2 * int64_t(parts.size()) + 8 * points > INT32_MAX) return set_error(shp, too_large), false;
            out.i32(shp->shape);
            out.box(geom);
            out.i32(int32_t(parts.size()));
            out.i32(int32_t(points));
            int64_t start = 0;
            for (const Part &part : parts) {
                out.i32(int32_t(start));
                start += part.points > 0 ? part.points : 0;
            }
            for (const Part &part : parts) out.vertices(part.coords, part.points);
            return true;
        }
        default:
            // A file of no known shape type gets attribute records only.
            return true;
    }
}

void widen_extent(orbeShapefile *shp, const orbeGeomColl *g) {
    if (g->min_x < shp->min_x) shp->min_x = g->min_x;
    if (g->min_y < shp->min_y) shp->min_y = g->min_y;
    if (g->max_x > shp->max_x) shp->max_x = g->max_x;
    if (g->max_y > shp->max_y) shp->max_y = g->max_y;
}

int write_entity(orbeShapefile *shp, orbeDbfList *entity) {
    if (shp->write_error) {
        // The files are already incomplete: nothing more goes into them.
        set_error(shp, shp->write_error);
        return 0;
    }
    if (!build_attribute_record(shp, entity)) return 0;
    thread_local std::vector<unsigned char> content;
    if (!build_shape_content(shp, entity->geometry, content)) return 0;
    if (shp->shape < 0) content.clear();  // no shape type: attribute records only

    if (!content.empty()) {
        const int64_t words = int64_t(content.size()) / 2;
        if (int64_t(shp->shp_size) + 4 + words > INT32_MAX || int64_t(shp->shx_size) + 4 > INT32_MAX) {
            set_error(shp, "the Shapefile has reached its maximum size");
            return 0;
        }
        if (!ensure_work_buffer(shp, int64_t(content.size()) + 8)) {
            set_error(shp, "the geometry is too large for a Shapefile record");
            return 0;
        }
        unsigned char index[8];
        store_i32(index, shp->shp_size, false);
        store_i32(index + 4, int32_t(words), false);
        unsigned char *rec = shp->shp_buffer;
        store_i32(rec, shp->dbf_record_count + 1, false);
        store_i32(rec + 4, int32_t(words), false);
        std::memcpy(rec + 8, content.data(), content.size());
        if (!write_checked(shp, shp->shx_file, ".shx", index, 8) ||
            !write_checked(shp, shp->shp_file, ".shp", rec, content.size() + 8)) {
            set_error(shp, shp->write_error);
            return 0;
        }
        shp->shx_size += 4;
        shp->shp_size += int(4 + words);
        // Only a geometry that made it into the file widens the extent the
        // headers give; a rejected entity leaves no trace.
        if (const orbeGeomColl *g = entity->geometry) widen_extent(shp, g);
    }
    if (!write_checked(shp, shp->dbf_file, ".dbf", shp->dbf_buffer, size_t(shp->dbf_record_length))) {
        set_error(shp, shp->write_error);
        return 0;
    }
    shp->dbf_record_count++;
    return 1;
}

void main_header(orbeShapefile *shp, unsigned char *h, int words) {
    std::memset(h, 0, kMainHeaderSize);
    store_i32(h, kFileCode, false);
    store_i32(h + 24, words, false);
    store_i32(h + 28, 1000, true);
    store_i32(h + 32, shp->shape, true);
    store_f64(h + 36, shp->min_x, true);
    store_f64(h + 44, shp->min_y, true);
    store_f64(h + 52, shp->max_x, true);
    store_f64(h + 60, shp->max_y, true);
}

// Every seek, write and flush is checked: a failure is kept as the
// handle's write error and the headers are then not to be trusted.
void flush_headers(orbeShapefile *shp) {
    unsigned char h[kMainHeaderSize];
    main_header(shp, h, shp->shp_size);
    if (seek_checked(shp, shp->shp_file, ".shp", 0)) write_checked(shp, shp->shp_file, ".shp", h, sizeof h);
    main_header(shp, h, shp->shx_size);
    if (seek_checked(shp, shp->shx_file, ".shx", 0)) write_checked(shp, shp->shx_file, ".shx", h, sizeof h);

    // The end-of-file mark goes right after the last record, so that
    // entities written after a flush continue the record sequence.
    const int64_t records_end = int64_t(shp->dbf_size) + int64_t(shp->dbf_record_count) * shp->dbf_record_length;
    const unsigned char eof_mark = 0x1A;
    if (seek_checked(shp, shp->dbf_file, ".dbf", records_end)) write_checked(shp, shp->dbf_file, ".dbf", &eof_mark, 1);
    unsigned char d[kDbfHeaderSize] = {};
    d[0] = 3;
    d[1] = 1;
    d[2] = 1;
    d[3] = 1;
    store_i32(d + 4, shp->dbf_record_count, true);
    store_i16(d + 8, int16_t(shp->dbf_size), true);
    store_i16(d + 10, int16_t(shp->dbf_record_length), true);
    if (seek_checked(shp, shp->dbf_file, ".dbf", 0)) write_checked(shp, shp->dbf_file, ".dbf", d, sizeof d);

    // Back to the ends of the data, ready for more entities.
    seek_checked(shp, shp->shp_file, ".shp", int64_t(shp->shp_size) * 2);
    seek_checked(shp, shp->shx_file, ".shx", int64_t(shp->shx_size) * 2);
    seek_checked(shp, shp->dbf_file, ".dbf", records_end);
    flush_checked(shp, shp->shp_file, ".shp");
    flush_checked(shp, shp->shx_file, ".shx");
    flush_checked(shp, shp->dbf_file, ".dbf");
}

int close_files(orbeShapefile *shp) {
    close_checked(shp, shp->shx_file, ".shx");
    close_checked(shp, shp->shp_file, ".shp");
    close_checked(shp, shp->dbf_file, ".dbf");
    if (!shp->write_error) return 1;
    set_error(shp, shp->write_error);
    return 0;
}

}  // namespace
}  // namespace nerita::shp

using namespace nerita::shp;

extern "C" {

void orbeOpenShpWrite(orbeShapefile *shp, const char *path, int geom_type, orbeDbfList *list, const char *charFrom,
                      const char *charTo) {
    if (!shp) return;
    nerita::c_guard_void([&] {
        const std::string error = open_for_write(shp, path, geom_type, list, charFrom, charTo);
        if (!error.empty()) set_error(shp, error);
    });
}

int orbeWriteShpEntity(orbeShapefile *shp, orbeDbfList *entity) {
    if (!shp || !shp->valid || shp->read_only || !entity || !shp->shp_file) return 0;
    return nerita::c_guard(0, [&] { return write_entity(shp, entity); });
}

void orbeFlushShpHeaders(orbeShapefile *shp) {
    if (!shp || !shp->valid || shp->read_only || !shp->shp_file) return;
    nerita::c_guard_void([&] { flush_headers(shp); });
}

const char *orbeShpWriteError(const orbeShapefile *shp) { return shp ? shp->write_error : nullptr; }

int orbeCloseShpWrite(orbeShapefile *shp) {
    if (!shp || !shp->valid || shp->read_only) return 0;
    return nerita::c_guard(0, [&] { return close_files(shp); });
}

}  // extern "C"
