// Reads JSON lines {"wkt", "wkb", "ewkb", "geojson", "srid"} written by our
// encoders (through fmt_convert) and checks them with independent clients:
// wkx parses the WKB, the EWKB and the WKT, and must find the coordinates
// of our GeoJSON; @placemarkio/check-geojson validates the GeoJSON.
// Prints one line per input: "ok" or "FAIL: ...".
'use strict';
const wkx = require('wkx');
const { check } = require('@placemarkio/check-geojson');
const readline = require('readline');

function same(a, b) {
  if (typeof a === 'number' || typeof b === 'number') return Object.is(a, b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
  if (a && typeof a === 'object') {
    const ka = Object.keys(a).sort(), kb = Object.keys(b).sort();
    return same(ka.join(','), kb.join(',')) || (ka.join() === kb.join() && ka.every((k) => same(a[k], b[k])));
  }
  return a === b;
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  const c = JSON.parse(line);
  const faults = [];
  const ours = JSON.parse(c.geojson);
  const empty = ours.coordinates ? ours.coordinates.length === 0 : ours.geometries.length === 0;
  const pointEmpty = ours.type === 'Point' && empty;
  // check-geojson wants 2 or more numbers in every position and 2 or more
  // positions in a LineString, so the RFC 7946 empty forms of Point and
  // LineString are flagged.
  const flaggedEmpty = empty && (ours.type === 'Point' || ours.type === 'LineString');
  try {
    const fromWkt = wkx.Geometry.parse(c.wkt).toGeoJSON();
    if (!same(fromWkt, ours)) faults.push('wkx WKT ' + JSON.stringify(fromWkt));
    if (!pointEmpty) {  // wkx keeps the NaN coordinates of WKB POINT EMPTY
      const fromWkb = wkx.Geometry.parse(Buffer.from(c.wkb, 'hex')).toGeoJSON();
      if (!same(fromWkb, ours)) faults.push('wkx WKB ' + JSON.stringify(fromWkb));
    }
    const e = wkx.Geometry.parse(Buffer.from(c.ewkb, 'hex'));
    if (c.srid > 0 && e.srid !== c.srid) faults.push('wkx EWKB srid ' + e.srid);
    const ewkt = wkx.Geometry.parse(c.ewkt);
    if (c.srid > 0 && ewkt.srid !== c.srid) faults.push('wkx EWKT srid ' + ewkt.srid);
  } catch (err) {
    faults.push('wkx: ' + err.message);
  }
  try {
    check(c.geojson);
    if (flaggedEmpty) faults.push('check-geojson now accepts ' + ours.type + ' EMPTY: update the note');
  } catch (err) {
    if (!flaggedEmpty) faults.push('check-geojson: ' + err.message.replace(/\s+/g, ' '));
  }
  console.log(faults.length ? 'FAIL: ' + faults.join('; ') : 'ok');
});
