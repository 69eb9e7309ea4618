// Fuzzes the shapefile reader.  The input holds the three files: a 16-bit
// length and the .shp, a 16-bit length and the .shx, then the .dbf.  Every
// entity is read through the reader (with and without the analysing pass),
// then the whole file again through a VirtualShape table.
#include <string>

#include "fuzz_sql.h"

namespace {

void read_all(const std::string &base, bool analyze) {
    orbeShapefile *shp = orbeAllocShapefile();
    orbeOpenShpRead(shp, base.c_str(), "CP1252", "UTF-8");
    if (shp->valid) {
        if (analyze) orbeShpAnalyze(shp);
        // Entities past a failed one are still read: a bad record ends only itself.
        for (int row = 0; row < 4096; row++) {
            if (!orbeReadShpEntity(shp, row, 4326) && !shp->last_error) break;
        }
        orbeReadShpEntity(shp, -1, 4326);
        orbeReadShpEntity(shp, 0x7FFFFFFF, 4326);
    }
    if (shp->dbf) {
        orbeFreeGeomColl(shp->dbf->geometry);
        shp->dbf->geometry = nullptr;
    }
    orbeFreeShapefile(shp);
}

}  // namespace

FUZZ_TARGET(fuzz_shapefile) {
    const std::string shp = fuzz::take_chunk(data, size);
    const std::string shx = fuzz::take_chunk(data, size);
    const std::string base = fuzz::scratch_dir() + "/shape";
    fuzz::write_file(base + ".shp", reinterpret_cast<const unsigned char *>(shp.data()), shp.size());
    fuzz::write_file(base + ".shx", reinterpret_cast<const unsigned char *>(shx.data()), shx.size());
    fuzz::write_file(base + ".dbf", data, size);

    read_all(base, false);
    read_all(base, true);

    static sqlite3 *db = fuzz::open_connection();
    fuzz::run(db, "CREATE VIRTUAL TABLE s USING VirtualShape('" + base + "', 'CP1252', 4326);");
    fuzz::run_each(db, {"SELECT * FROM s", "SELECT * FROM s WHERE PKUID = 2", "DROP TABLE s"});
    return 0;
}
