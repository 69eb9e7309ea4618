// check_gpkg.js -- an independent GeoPackage library (@ngageoint/geopackage)
// on the GeoPackages of the tests.
//
//     node check_gpkg.js read FILE    -- prints what the library reads, as JSON
//     node check_gpkg.js write FILE   -- writes a small GeoPackage of its own
//
// read: per feature table its SRS, geometry column and type, the features as
// GeoJSON (geometry and properties), whether the library sees the R*Tree
// index, and the ids that a bounding-box query through that index answers.
'use strict';
// sql.js loads its WebAssembly with fetch() when there is one, which cannot
// read a file path; without it, it reads the file.
delete globalThis.fetch;
// The library logs to standard output; the JSON answer alone goes there.
console.log = console.error;
const gp = require('@ngageoint/geopackage');
const { GeoPackageAPI, BoundingBox, RTreeIndex } = gp;
// Without the optional native better-sqlite3 the library runs on sql.js
// (WebAssembly), whose module it must be shown.
gp.setSqljsWasmLocateFile((name) => require('path').join(__dirname, 'node_modules', 'rtree-sql.js', 'dist', name));

async function read(file) {
    const pkg = await GeoPackageAPI.open(file);
    const out = { tables: {} };
    for (const table of pkg.getFeatureTables()) {
        const dao = pkg.getFeatureDao(table);
        const gc = dao.geometryColumns;
        const srs = pkg.getSrs(gc.srs_id);
        const features = [];
        for (const f of pkg.iterateGeoJSONFeatures(table)) features.push({ id: f.id, geometry: f.geometry, properties: f.properties });
        const info = { srs_id: gc.srs_id, organization: srs.organization, organization_coordsys_id: srs.organization_coordsys_id,
                       column: gc.column_name, geometry_type: gc.geometry_type_name, features,
                       rtree: pkg.getFeatureDao(table).featureTableIndex.rtreeIndexed };
        if (info.rtree) {
            const box = new BoundingBox(0, 10, 0, 10);  // minLon, maxLon, minLat, maxLat
            info.in_box = [...pkg.getFeatureDao(table).queryIndexedFeaturesWithBoundingBox(box)].map((row) => row.id).sort((a, b) => a - b);
        }
        out.tables[table] = info;
    }
    pkg.close();
    process.stdout.write(JSON.stringify(out));
}

async function write(file) {
    const pkg = await GeoPackageAPI.create(file);
    pkg.createFeatureTableFromProperties('places', [{ name: 'name', dataType: 'TEXT' }]);
    const features = [
        { type: 'Feature', properties: { name: 'well' }, geometry: { type: 'Point', coordinates: [1.5, 2.5] } },
        { type: 'Feature', properties: { name: 'road' }, geometry: { type: 'LineString', coordinates: [[0, 0], [3, 4]] } },
        { type: 'Feature', properties: { name: 'field' },
          geometry: { type: 'Polygon', coordinates: [[[0, 0], [4, 0], [4, 2], [0, 2], [0, 0]]] } },
    ];
    // The library binds an undefined id under sql.js unless one is given.
    features.forEach((f, i) => { f.properties.id = i + 1; pkg.addGeoJSONFeatureToGeoPackage(f, 'places'); });
    new RTreeIndex(pkg, pkg.getFeatureDao('places')).create();
    // Under sql.js the database lives in memory until exported.
    require('fs').writeFileSync(file, Buffer.from(await pkg.export()));
    pkg.close();
}

const [mode, file] = process.argv.slice(2);
(mode === 'read' ? read(file) : write(file)).catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
});
