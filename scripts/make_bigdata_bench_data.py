#!/usr/bin/python3
"""Writes the large data the big-data benchmark opens, into FOLDER: big_polygons.gpkg
(a layer "parcels" of N polygons, 1 000 000 by default, on a square grid with a text
field NAME and a whole-number field CODE), big_photo.tif (a SIZE x SIZE three-band
image, 20 000 by default, tiled, JPEG-compressed, with overviews) over the same ground,
and big.ttkproject naming both. Deterministic; never committed (gigabytes when
uncompressed). Usage: make_bigdata_bench_data.py FOLDER [N] [SIZE]"""
import math
import os
import sys

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()

X0, Y0, GROUND = -6000.0, -36300.0, 10000.0  # metres, EPSG:6677


def write_polygons(path, count):
    side = int(math.ceil(math.sqrt(count)))
    cell = GROUND / side
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = source.CreateLayer("parcels", srs, ogr.wkbPolygon, ["SPATIAL_INDEX=YES"])
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("CODE", ogr.OFTInteger))
    definition = layer.GetLayerDefn()
    layer.StartTransaction()
    for i in range(count):
        x = X0 + (i % side) * cell
        y = Y0 + (i // side) * cell
        ring = ogr.Geometry(ogr.wkbLinearRing)
        for px, py in ((x, y), (x + cell * 0.8, y), (x + cell * 0.8, y + cell * 0.8), (x, y + cell * 0.8), (x, y)):
            ring.AddPoint_2D(px, py)
        polygon = ogr.Geometry(ogr.wkbPolygon)
        polygon.AddGeometry(ring)
        feature = ogr.Feature(definition)
        feature.SetField("NAME", "筆%d-%d" % (i // side, i % side))
        feature.SetField("CODE", i)
        feature.SetGeometryDirectly(polygon)
        layer.CreateFeature(feature)
        if i % 100000 == 99999:
            layer.CommitTransaction()
            layer.StartTransaction()
    layer.CommitTransaction()
    source = None


def write_photo(path, size):
    driver = gdal.GetDriverByName("GTiff")
    image = driver.Create(path, size, size, 3, gdal.GDT_Byte,
                          ["TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=80", "BIGTIFF=IF_SAFER"])
    pixel = GROUND / size
    image.SetGeoTransform((X0, pixel, 0, Y0 + GROUND, 0, -pixel))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    image.SetProjection(srs.ExportToWkt())
    columns = numpy.arange(size, dtype=numpy.int32)
    strip = 512
    for top in range(0, size, strip):
        rows = numpy.arange(top, min(size, top + strip), dtype=numpy.int32)[:, None]
        # fields and roads: a pattern with edges, so that the JPEG tiles are not trivial
        red = ((columns[None, :] // 97 + rows // 89) % 7 * 30 + 40).astype(numpy.uint8)
        green = ((columns[None, :] * 3 + rows * 2) // 50 % 160 + 60).astype(numpy.uint8)
        blue = (((columns[None, :] % 400) < 12) | ((rows % 400) < 12)).astype(numpy.uint8) * 120 + 60
        for band, values in zip((1, 2, 3), (red, green, blue)):
            image.GetRasterBand(band).WriteArray(numpy.ascontiguousarray(values), 0, top)
    image.FlushCache()
    gdal.SetConfigOption("COMPRESS_OVERVIEW", "JPEG")
    gdal.SetConfigOption("PHOTOMETRIC_OVERVIEW", "YCBCR")
    image.BuildOverviews("AVERAGE", [2, 4, 8, 16, 32, 64, 128])
    image = None


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    os.makedirs(folder, exist_ok=True)
    polygons = os.path.join(folder, "big_polygons.gpkg")
    photo = os.path.join(folder, "big_photo.tif")
    for path, write, amount in ((polygons, write_polygons, count), (photo, write_photo, size)):
        if not os.path.exists(path):
            write(path + ".part", amount)
            os.replace(path + ".part", path)
    with open(os.path.join(folder, "big.ttkproject"), "w", encoding="utf-8") as project:
        project.write("# large data for bench_bigdata, written by scripts/make_bigdata_bench_data.py\n"
                      "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n"
                      "[layer]\nname=写真\nsource=big_photo.tif\nbasemap=1\n\n"
                      "[layer]\nname=筆\nsource=big_polygons.gpkg|layername=parcels\n"
                      "area_color=#40ffffff\noutline_color=#303030\noutline_width=-1\n")


if __name__ == "__main__":
    main()
