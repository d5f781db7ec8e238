#!/usr/bin/env python3
"""Writes the data of the 200-layer benchmark into a folder (bench_layers runs it on
first use; nothing of it is committed): a town of 2000 m x 1000 m round the demo town
in EPSG:6677, cut into 10 districts and surveyed twice (old/ and new/), each survey

- 120 vector tables in four GeoPackages (base map, water, sewer, town planning) and
  30 shapefiles (survey points, boundary marks, survey lines): one layer a kind and
  district, 60 to 600 points, lines or polygons each;
- 40 orthophoto tiles (GeoTIFF, 400 x 320 pixels, RGB) and 10 elevation tiles
  (GeoTIFF, 200 x 250 pixels, Float32), no overviews;

and layers1.ttkproject (the old survey) and layers2.ttkproject (the new one, its
changes drawn in other colours), 200 layers each. Deterministic.

Usage: make_layers_bench_data.py FOLDER
"""
import math
import os
import random
import sys

import numpy as np
from osgeo import gdal, ogr, osr

gdal.UseExceptions()
ogr.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

LEFT, BOTTOM, RIGHT, TOP = -6400.0, -36350.0, -4400.0, -35350.0
DISTRICT_COLUMNS, DISTRICT_ROWS = 5, 2
DISTRICT_W = (RIGHT - LEFT) / DISTRICT_COLUMNS
DISTRICT_H = (TOP - BOTTOM) / DISTRICT_ROWS
PHOTO_COLUMNS, PHOTO_ROWS = 8, 5
PHOTO_PIXELS = (80, 64)
DEM_PIXELS = (40, 50)

# kind: (store, table or file stem, layer name, geometry, feature range, group, style of old, style of new)
KINDS = (
    ("kiban", "hikkai", "筆界", "parcels", (300, 600), "基盤地図",
     "area_color=#73f3ead6\noutline_color=#a08a68\noutline_width=-1\nlabel_field=地番\n",
     "area_color=#73f3ead6\noutline_color=#c0504d\noutline_width=-1\nlabel_field=地番\n"),
    ("kiban", "tatemono", "建物", "buildings", (160, 500), "基盤地図",
     "area_color=#bfd8a58a\noutline_color=#7a4630\noutline_width=-1\n",
     "area_color=#bfe0b090\noutline_color=#b03020\noutline_width=-1\n"),
    ("kiban", "dourobuchi", "道路縁", "lines", (120, 400), "基盤地図",
     "line_color=#7c7c7c\nline_width=-1\n", "line_color=#9c5c5c\nline_width=-1\n"),
    ("kiban", "dourochusin", "道路中心線", "lines", (60, 160), "基盤地図",
     "line_color=#a0a0a0\nline_width=-3\n", "line_color=#c08080\nline_width=-3\n"),
    ("suido", "haisuikan", "配水管", "lines", (100, 300), "上水道",
     "line_color=#1f5fbf\nline_width=-2\n", "line_color=#1f8fdf\nline_width=-2\n"),
    ("suido", "kyusuikan", "給水管", "lines", (200, 600), "上水道",
     "line_color=#5f8fdf\nline_width=-1\n", "line_color=#5fafff\nline_width=-1\n"),
    ("suido", "shikiriben", "仕切弁", "points", (60, 180), "上水道",
     "marker_color=#1f5fbf\nmarker_size=-5\nmarker_style=diamond\n", "marker_color=#1f8fdf\nmarker_size=-5\nmarker_style=diamond\n"),
    ("suido", "shokasen", "消火栓", "points", (60, 120), "上水道",
     "marker_color=#d02020\nmarker_size=-6\nmarker_style=circle\n", "marker_color=#f04040\nmarker_size=-6\nmarker_style=circle\n"),
    ("gesui", "osuikan", "汚水管", "lines", (100, 300), "下水道",
     "line_color=#8b4513\nline_width=-2\n", "line_color=#ab6533\nline_width=-2\n"),
    ("gesui", "usuikan", "雨水管", "lines", (80, 240), "下水道",
     "line_color=#2e8b57\nline_width=-2\n", "line_color=#4eab77\nline_width=-2\n"),
    ("gesui", "manhole", "マンホール", "points", (100, 300), "下水道",
     "marker_color=#8b4513\nmarker_size=-5\nmarker_style=box\n", "marker_color=#ab6533\nmarker_size=-5\nmarker_style=box\n"),
    ("toshi", "youto", "用途地域", "zones", (60, 120), "都市計画",
     "area_color=#40ffa0a0\noutline_color=#c06060\noutline_width=-1\n", "area_color=#40ffc0a0\noutline_color=#e08060\noutline_width=-1\n"),
    ("shp", "kijunten", "基準点", "points", (60, 160), "測量",
     "marker_color=#000000\nmarker_size=-6\nmarker_style=triangle\nlabel_field=NAME\n",
     "marker_color=#c00000\nmarker_size=-6\nmarker_style=triangle\nlabel_field=NAME\n"),
    ("shp", "kyokaiku", "境界杭", "points", (200, 600), "測量",
     "marker_color=#ff0000\nmarker_size=-3\nmarker_style=cross\n", "marker_color=#ff8000\nmarker_size=-3\nmarker_style=cross\n"),
    ("shp", "genkyo", "現況測量線", "lines", (160, 500), "測量",
     "line_color=#404040\nline_width=-1\n", "line_color=#a04040\nline_width=-1\n"),
)


def district_box(district):
    column, row = district % DISTRICT_COLUMNS, district // DISTRICT_COLUMNS
    left = LEFT + column * DISTRICT_W
    bottom = BOTTOM + row * DISTRICT_H
    return left, bottom, left + DISTRICT_W, bottom + DISTRICT_H


def ring(points):
    r = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in points:
        r.AddPoint_2D(x, y)
    r.AddPoint_2D(*points[0])
    polygon = ogr.Geometry(ogr.wkbPolygon)
    polygon.AddGeometry(r)
    return polygon


def line(points):
    g = ogr.Geometry(ogr.wkbLineString)
    for x, y in points:
        g.AddPoint_2D(x, y)
    return g


def point(x, y):
    g = ogr.Geometry(ogr.wkbPoint)
    g.AddPoint_2D(x, y)
    return g


def shapes(kind, count, box, rng):
    """count shapes of a kind inside box: (geometry, name) pairs."""
    left, bottom, right, top = box
    width, height = right - left, top - bottom
    if kind in ("parcels", "zones"):
        # a lattice of lots, sides shared, corners moved a little
        columns = max(1, int(round(math.sqrt(count * width / height))))
        rows = max(1, (count + columns - 1) // columns)
        cw, ch = width / columns, height / rows
        jitter = {}

        def corner(i, j):
            if (i, j) not in jitter:
                inner = 0 < i < columns and 0 < j < rows
                jitter[(i, j)] = (rng.uniform(-0.2, 0.2) * cw if inner else 0, rng.uniform(-0.2, 0.2) * ch if inner else 0)
            dx, dy = jitter[(i, j)]
            return left + i * cw + dx, bottom + j * ch + dy

        for n in range(count):
            i, j = n % columns, n // columns
            yield ring([corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)]), "%d-%d" % (j + 1, i + 1)
    elif kind == "buildings":
        for n in range(count):
            cx, cy = rng.uniform(left + 10, right - 10), rng.uniform(bottom + 10, top - 10)
            a, b, angle = rng.uniform(4, 12), rng.uniform(4, 10), rng.uniform(0, math.pi)
            c, s = math.cos(angle), math.sin(angle)
            corners = [(cx + u * c - v * s, cy + u * s + v * c) for u, v in ((-a, -b), (a, -b), (a, b), (-a, b))]
            yield ring(corners), "B%05d" % n
    elif kind == "lines":
        for n in range(count):
            x, y = rng.uniform(left, right), rng.uniform(bottom, top)
            heading = rng.uniform(0, 2 * math.pi)
            points = [(x, y)]
            for _ in range(rng.randint(2, 8)):
                heading += rng.uniform(-0.6, 0.6)
                x = min(right, max(left, x + 15 * math.cos(heading)))
                y = min(top, max(bottom, y + 15 * math.sin(heading)))
                points.append((x, y))
            yield line(points), "L%05d" % n
    else:
        for n in range(count):
            yield point(rng.uniform(left, right), rng.uniform(bottom, top)), "T-%04d" % n


def new_survey(geometry, rng):
    """The new survey: most shapes as before, some moved by up to a metre."""
    if rng.random() < 0.05:
        geometry = geometry.Clone()
        dx, dy = rng.uniform(-1, 1), rng.uniform(-1, 1)
        for part in range(max(1, geometry.GetGeometryCount())):
            target = geometry.GetGeometryRef(part) if geometry.GetGeometryCount() else geometry
            for k in range(target.GetPointCount()):
                x, y = target.GetX(k), target.GetY(k)
                target.SetPoint_2D(k, x + dx, y + dy)
    return geometry


GEOMETRY_TYPES = {"parcels": ogr.wkbPolygon, "zones": ogr.wkbPolygon, "buildings": ogr.wkbPolygon,
                  "lines": ogr.wkbLineString, "points": ogr.wkbPoint}


def fill(layer, kind, count, box, seed, survey, label):
    shape_rng = random.Random(seed)
    change_rng = random.Random(seed * 7 + 1)
    definition = layer.GetLayerDefn()
    layer.StartTransaction()
    for n, (geometry, name) in enumerate(shapes(kind, count, box, shape_rng)):
        if survey == "new":
            if change_rng.random() < 0.02:
                continue  # removed in the new survey
            geometry = new_survey(geometry, change_rng)
        feature = ogr.Feature(definition)
        feature.SetField(0, n + 1)
        feature.SetField(1, name)
        feature.SetField(2, label)
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    layer.CommitTransaction()


def write_vectors(folder, survey, srs):
    """Writes one survey's vector data; its layers as (name, source, group, kind index)."""
    stores = {}
    layers = []
    os.makedirs(os.path.join(folder, survey, "survey"), exist_ok=True)
    for k, (store, stem, name, kind, counts, group, _, _) in enumerate(KINDS):
        for district in range(DISTRICT_COLUMNS * DISTRICT_ROWS):
            seed = 1000 * k + district
            count = random.Random(seed).randint(*counts)
            table = "%s_%02d" % (stem, district + 1)
            title = "%s %02d地区" % (name, district + 1)
            if store == "shp":
                path = os.path.join(folder, survey, "survey", table + ".shp")
                source = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
                layer = source.CreateLayer(table, srs, GEOMETRY_TYPES[kind], ["ENCODING=UTF-8"])
                fields = ("ID", "NAME", "KIND")
                relative = "%s/survey/%s.shp" % (survey, table)
            else:
                if store not in stores:
                    stores[store] = ogr.GetDriverByName("GPKG").CreateDataSource(os.path.join(folder, survey, store + ".gpkg"))
                source = stores[store]
                layer = source.CreateLayer(table, srs, GEOMETRY_TYPES[kind])
                fields = ("番号", "地番" if kind == "parcels" else "名称", "種別")
                relative = "%s/%s.gpkg|layername=%s" % (survey, store, table)
            layer.CreateField(ogr.FieldDefn(fields[0], ogr.OFTInteger))
            for field in fields[1:]:
                definition = ogr.FieldDefn(field, ogr.OFTString)
                definition.SetWidth(32)
                layer.CreateField(definition)
            fill(layer, kind, count, district_box(district), seed, survey, name)
            if store == "shp":
                source = None
            layers.append((title, relative, group, k))
    stores.clear()
    return layers


def write_rasters(folder, survey, srs):
    """Writes one survey's orthophoto and elevation tiles; layers as (name, source, group, style)."""
    os.makedirs(os.path.join(folder, survey, "photo"), exist_ok=True)
    os.makedirs(os.path.join(folder, survey, "dem"), exist_ok=True)
    layers = []
    shade = 0 if survey == "old" else 40
    tile_w, tile_h = (RIGHT - LEFT) / PHOTO_COLUMNS, (TOP - BOTTOM) / PHOTO_ROWS
    width, height = PHOTO_PIXELS
    yy, xx = np.mgrid[0:height, 0:width]
    for row in range(PHOTO_ROWS):
        for column in range(PHOTO_COLUMNS):
            stem = "R%dC%d" % (row + 1, column + 1)
            path = os.path.join(folder, survey, "photo", stem + ".tif")
            tiff = gdal.GetDriverByName("GTiff").Create(path, width, height, 3, gdal.GDT_Byte,
                                                         options=["COMPRESS=DEFLATE", "PHOTOMETRIC=RGB"])
            left, top = LEFT + column * tile_w, BOTTOM + (row + 1) * tile_h
            tiff.SetGeoTransform((left, tile_w / width, 0, top, 0, -tile_h / height))
            tiff.SetProjection(srs.ExportToWkt())
            rng = np.random.default_rng(row * 100 + column + (0 if survey == "old" else 7))
            for band in range(3):
                base = 90 + 40 * np.sin((xx + column * width) / (37.0 + band * 11)) * np.cos((yy + row * height) / 53.0)
                noise = rng.integers(0, 40, size=(height, width))
                tiff.GetRasterBand(band + 1).WriteArray(np.clip(base + noise + shade * (band == 1), 0, 255).astype(np.uint8))
            tiff = None
            layers.append(("航空写真 %s" % stem, "%s/photo/%s.tif" % (survey, stem), "航空写真", ""))
    width, height = DEM_PIXELS
    yy, xx = np.mgrid[0:height, 0:width]
    for district in range(DISTRICT_COLUMNS * DISTRICT_ROWS):
        left, bottom, right, top = district_box(district)
        stem = "DEM%02d" % (district + 1)
        path = os.path.join(folder, survey, "dem", stem + ".tif")
        tiff = gdal.GetDriverByName("GTiff").Create(path, width, height, 1, gdal.GDT_Float32, options=["COMPRESS=DEFLATE"])
        tiff.SetGeoTransform((left, (right - left) / width, 0, top, 0, -(top - bottom) / height))
        tiff.SetProjection(srs.ExportToWkt())
        band = tiff.GetRasterBand(1)
        band.SetNoDataValue(-9999)
        heights = 20 + 0.01 * (left + xx * 2 - LEFT) + 5 * np.sin(xx / 17.0) * np.cos(yy / 23.0)
        if survey == "new":
            heights = heights + 0.3
        band.WriteArray(heights.astype(np.float32))
        tiff = None
        layers.append(("標高 %02d地区" % (district + 1), "%s/dem/%s.tif" % (survey, stem), "標高", "transparency=40\n"))
    return layers


def write_project(folder, number, survey, rasters, vectors):
    path = os.path.join(folder, "layers%d.ttkproject" % number)
    with open(path, "w", encoding="utf-8") as project:
        project.write("# %s survey of the 200-layer benchmark, written by scripts/make_layers_bench_data.py\n" % survey)
        project.write("[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n")
        project.write("extent=%.3f,%.3f,%.3f,%.3f\n" % (LEFT, BOTTOM, RIGHT, TOP))
        for name, source, group, style in rasters:
            project.write("\n[layer]\nname=%s\nsource=%s\ngroup=%s\n%s" % (name, source, group, style))
        for name, source, group, k in vectors:
            style = KINDS[k][6] if survey == "old" else KINDS[k][7]
            project.write("\n[layer]\nname=%s\nsource=%s\ngroup=%s\n%s" % (name, source, group, style))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    for number, survey in ((1, "old"), (2, "new")):
        rasters = write_rasters(folder, survey, srs)
        vectors = write_vectors(folder, survey, srs)
        assert len(rasters) + len(vectors) == 200
        write_project(folder, number, survey, rasters, vectors)
    # the mark that the data is complete: an interrupted run is written anew
    open(os.path.join(folder, "complete"), "w").close()


if __name__ == "__main__":
    main()
