// view.js -- the map of "nerita view": asks /layers for the registered
// geometry columns, draws each as a vector layer loaded by bounding box from
// /features, lists them with a switch and a zoom button, and shows the
// attributes of a clicked feature.
'use strict';

const COLOURS = ['#d62728', '#1f77b4', '#2ca02c', '#9467bd', '#ff7f0e', '#8c564b', '#e377c2', '#17becf'];

function styleFor(colour) {
  const fill = new ol.style.Fill({color: colour + '55'});
  const stroke = new ol.style.Stroke({color: colour, width: 2});
  return new ol.style.Style({
    fill, stroke,
    image: new ol.style.Circle({radius: 6, fill: new ol.style.Fill({color: colour}), stroke: new ol.style.Stroke({color: '#fff', width: 1})}),
  });
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

const view = new ol.View({center: [0, 0], zoom: 2});
const osm = new ol.layer.Tile({source: new ol.source.OSM(), visible: false});
const map = new ol.Map({target: 'map', layers: [osm], view});
window.neritaMap = map;
window.neritaLayers = [];
document.getElementById('osm').addEventListener('change', e => osm.setVisible(e.target.checked));

function extent3857(extent) {
  if (!extent) return null;
  const clamped = [extent[0], Math.max(extent[1], -85), extent[2], Math.min(extent[3], 85)];
  return ol.proj.transformExtent(clamped, 'EPSG:4326', 'EPSG:3857');
}

function zoomTo(extent) {
  if (!extent || ol.extent.isEmpty(extent)) return;
  const e = ol.extent.getWidth(extent) || ol.extent.getHeight(extent) ? extent : ol.extent.buffer(extent, 500);
  view.fit(e, {padding: [30, 30, 30, 30], maxZoom: 18});
}

let pending = 0;
function setStatus() {
  const notes = window.neritaLayers.filter(l => l.truncated).map(l => l.info.name);
  document.getElementById('status').textContent =
    (pending ? 'loading…' : 'ready') + (notes.length ? ' (zoom in for all features of ' + notes.join(', ') + ')' : '');
  document.body.dataset.state = pending ? 'loading' : 'ready';
}

function vectorLayer(info, colour) {
  const format = new ol.format.GeoJSON();
  const entry = {info, truncated: false, capped: []};
  const source = new ol.source.Vector({
    strategy: ol.loadingstrategy.bbox,
    loader(extent, resolution, projection, success, failure) {
      const box = ol.proj.transformExtent(extent, projection, 'EPSG:4326');
      const url = '/features?layer=' + encodeURIComponent(info.name) + '&bbox=' + box.map(v => v.toFixed(7)).join(',');
      pending++;
      setStatus();
      fetch(url).then(r => r.ok ? r.json() : Promise.reject(new Error(r.statusText))).then(json => {
        const features = format.readFeatures(json, {featureProjection: projection});
        source.addFeatures(features);
        entry.truncated = !!json.truncated;
        // A capped answer is not the whole box: it is asked for again once
        // the view has moved (not at once, which would ask for ever).
        if (json.truncated) entry.capped.push(extent);
        success(features);
      }).catch(() => { source.removeLoadedExtent(extent); failure(); })
        .finally(() => { pending--; setStatus(); });
    },
  });
  const layer = new ol.layer.Vector({source, style: styleFor(colour)});
  layer.set('nerita', info.name);
  entry.layer = layer;
  window.neritaLayers.push(entry);
  return layer;
}

function showAttributes(layerName, feature) {
  const box = document.getElementById('attributes');
  box.replaceChildren();
  box.appendChild(element('div', layerName + ' #' + feature.getId(), 'title'));
  const table = element('table');
  const props = feature.getProperties();
  for (const key of Object.keys(props)) {
    if (key === feature.getGeometryName()) continue;
    const row = element('tr');
    row.appendChild(element('td', key));
    row.appendChild(element('td', props[key] === null ? 'NULL' : String(props[key])));
    table.appendChild(row);
  }
  box.appendChild(table);
}

map.on('moveend', () => {
  for (const entry of window.neritaLayers) {
    if (!entry.capped.length) continue;
    const source = entry.layer.getSource();
    entry.capped.splice(0).forEach(extent => source.removeLoadedExtent(extent));
    source.changed();
  }
});

map.on('singleclick', evt => {
  let found = false;
  map.forEachFeatureAtPixel(evt.pixel, (feature, layer) => {
    showAttributes(layer.get('nerita'), feature);
    found = true;
    return true;
  }, {hitTolerance: 4, layerFilter: l => !!l.get('nerita')});
  if (!found) document.getElementById('attributes').textContent = 'Click a feature.';
});

fetch('/layers').then(r => r.json()).then(({layers}) => {
  const list = document.getElementById('layers');
  let all = ol.extent.createEmpty();
  if (!layers.length) list.textContent = 'No registered geometry column.';
  layers.forEach((info, i) => {
    const colour = COLOURS[i % COLOURS.length];
    const layer = vectorLayer(info, colour);
    map.addLayer(layer);
    const row = element('label', undefined, 'layer');
    const box = element('input');
    box.type = 'checkbox';
    box.checked = true;
    box.addEventListener('change', () => layer.setVisible(box.checked));
    const swatch = element('span', undefined, 'swatch');
    swatch.style.background = colour;
    const name = element('span', info.name + ' (' + info.type + ', SRID ' + info.srid + ')', 'name');
    name.title = name.textContent + (info.indexed ? ', R*Tree index' : ', no spatial index');
    const zoom = element('button', 'zoom');
    zoom.type = 'button';
    const extent = extent3857(info.extent);
    zoom.addEventListener('click', e => { e.preventDefault(); zoomTo(extent); });
    row.append(box, swatch, name, zoom);
    list.appendChild(row);
    if (!info.reprojected && info.srid !== 4326)
      list.appendChild(element('div', 'coordinates shown as longitude/latitude (SRID ' + info.srid + ' cannot be reprojected)', 'note'));
    if (extent) ol.extent.extend(all, extent);
  });
  document.getElementById('zoom-all').addEventListener('click', () => zoomTo(all));
  zoomTo(all);
  setStatus();
}).catch(e => { document.getElementById('status').textContent = 'cannot read the layers: ' + e; });
