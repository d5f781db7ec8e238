#!/usr/bin/env python3
"""Writes the data of the photo benchmark into a folder (bench_photos runs it on first
use; nothing of it is committed):

- sheets.gpkg: a sheet layer of 20 000 sheets (200 x 100, each 150 m x 100 m) with
  the field 図郭番号 ("S00000" ...), in EPSG:6677;
- photos/: 20 000 small JPEGs with world files, one per sheet except every seventh
  sheet, the rest of the 20 000 files named for no sheet; and GeoTIFFs of
  8000 x 8000 pixels with overviews for the sheets round the benchmark's views;
- photos.ttkproject: a project of the sheet layer over the demo town's parcels,
  buildings and roads (DEMO_DATA: the demo's data folder).

Usage: make_photo_bench_data.py FOLDER DEMO_DATA
"""
import os
import sys

import numpy as np
from osgeo import gdal, ogr, osr

gdal.UseExceptions()

COLUMNS, ROWS = 200, 100
WIDTH, HEIGHT = 150.0, 100.0
# the middle of the sheets lies on the demo town, whose map the benchmark shows with them
ORIGIN_X, ORIGIN_Y = -5400.0 - COLUMNS // 2 * WIDTH, -35850.0 - ROWS // 2 * HEIGHT
PHOTOS = 20000
# the benchmark looks at the middle of the sheets at 1:2500: GeoTIFFs there
BIG_COLUMNS = range(COLUMNS // 2 - 2, COLUMNS // 2 + 3)
BIG_ROWS = range(ROWS // 2 - 2, ROWS // 2 + 3)
BIG_SIZE = 8000


def sheet_name(column, row):
    return "S%05d" % (row * COLUMNS + column)


def sheet_origin(column, row):
    return ORIGIN_X + column * WIDTH, ORIGIN_Y + (row + 1) * HEIGHT


def write_sheets(folder, srs):
    path = os.path.join(folder, "sheets.gpkg")
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("sheets", srs, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("図郭番号", ogr.OFTString))
    definition = layer.GetLayerDefn()
    layer.StartTransaction()
    for row in range(ROWS):
        for column in range(COLUMNS):
            left, top = sheet_origin(column, row)
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for x, y in ((left, top), (left + WIDTH, top), (left + WIDTH, top - HEIGHT), (left, top - HEIGHT), (left, top)):
                ring.AddPoint_2D(x, y)
            polygon = ogr.Geometry(ogr.wkbPolygon)
            polygon.AddGeometry(ring)
            feature = ogr.Feature(definition)
            feature.SetField("図郭番号", sheet_name(column, row))
            feature.SetGeometry(polygon)
            layer.CreateFeature(feature)
    layer.CommitTransaction()
    source = None


def write_jpeg(path, left, top, pixel, shade):
    memory = gdal.GetDriverByName("MEM").Create("", 48, 32, 3, gdal.GDT_Byte)
    memory.SetGeoTransform((left, pixel, 0, top, 0, -pixel))
    for band in range(3):
        memory.GetRasterBand(band + 1).Fill(float((shade * (band + 3)) % 200 + 40))
    gdal.GetDriverByName("JPEG").CreateCopy(path, memory, options=["WORLDFILE=YES", "QUALITY=70"])


def write_geotiff(path, left, top, srs, shade):
    pixel = WIDTH / BIG_SIZE
    tiff = gdal.GetDriverByName("GTiff").Create(path, BIG_SIZE, BIG_SIZE, 3, gdal.GDT_Byte,
                                                 options=["COMPRESS=DEFLATE", "TILED=YES", "PHOTOMETRIC=RGB"])
    tiff.SetGeoTransform((left, pixel, 0, top, 0, -HEIGHT / BIG_SIZE))
    tiff.SetProjection(srs.ExportToWkt())
    # a gradient per block: cheap to write, not a flat colour the codec would skip
    block = 1000
    ramp = (np.add.outer(np.arange(block), np.arange(block)) % 256).astype(np.uint8)
    for band in range(3):
        raster = tiff.GetRasterBand(band + 1)
        for y in range(0, BIG_SIZE, block):
            for x in range(0, BIG_SIZE, block):
                raster.WriteArray((ramp + shade * (band + 1)) % 256, x, y)
    tiff.BuildOverviews("AVERAGE", [2, 4, 8, 16, 32, 64])
    tiff = None


DEMO_LAYERS = (
    ("筆界", "parcels", "area_color=#73f3ead6\noutline_color=#a08a68\noutline_width=-1\nlabel_field=地番\n"),
    ("建物", "buildings", "area_color=#bfd8a58a\noutline_color=#7a4630\noutline_width=-1\n"),
    ("道路", "roads", "line_color=#7c7c7c\nline_width=-3\nlabel_field=路線名\n"),
)


def write_project(folder, demo_data):
    with open(os.path.join(folder, "photos.ttkproject"), "w", encoding="utf-8") as project:
        left, top = ORIGIN_X, ORIGIN_Y + ROWS * HEIGHT
        project.write("# the photo benchmark's sheets, written by scripts/make_photo_bench_data.py\n")
        project.write("[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n")
        project.write("extent=%.3f,%.3f,%.3f,%.3f\n\n" % (left, ORIGIN_Y, left + COLUMNS * WIDTH, top))
        project.write("[layer]\nname=図郭\nsource=sheets.gpkg|layername=sheets\n")
        project.write("area_color=#00ffffff\noutline_color=#8b0000\noutline_width=-2\nlabel_field=図郭番号\nbasemap=1\n")
        source = os.path.join(os.path.abspath(demo_data), "old.gpkg")
        for name, table, style in DEMO_LAYERS:
            project.write("\n[layer]\nname=%s\nsource=%s|layername=%s\n%s" % (name, source, table, style))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, demo_data = sys.argv[1], sys.argv[2]
    photos = os.path.join(folder, "photos")
    os.makedirs(photos, exist_ok=True)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    write_sheets(folder, srs)
    written = 0
    for row in range(ROWS):
        for column in range(COLUMNS):
            index = row * COLUMNS + column
            if index % 7 == 3:
                continue
            left, top = sheet_origin(column, row)
            write_jpeg(os.path.join(photos, sheet_name(column, row) + ".jpg"), left, top, WIDTH / 48, index)
            written += 1
    # files named for no sheet, so the folder holds 20 000 photos
    for extra in range(PHOTOS - written):
        write_jpeg(os.path.join(photos, "X%05d.jpg" % extra), 0, 0, 1, extra)
    for row in BIG_ROWS:
        for column in BIG_COLUMNS:
            left, top = sheet_origin(column, row)
            write_geotiff(os.path.join(photos, sheet_name(column, row) + ".tif"), left, top, srs, row * COLUMNS + column)
    write_project(folder, demo_data)
    # the mark that the data is complete: an interrupted run is written anew
    open(os.path.join(folder, "complete"), "w").close()


if __name__ == "__main__":
    main()
