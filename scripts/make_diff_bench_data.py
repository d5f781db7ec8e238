#!/usr/bin/python3
"""Writes the two GeoPackages the difference benchmark compares: "old.gpkg" and
"new.gpkg" in FOLDER, each with a layer "parcels" of N 10 m squares (field KEY, NAME,
AREA). The new one differs in 1% of the features: a quarter moved, a quarter renamed,
a quarter removed, and as many added. Deterministic; not committed (it is large).
Usage: make_diff_bench_data.py FOLDER [N]"""
import os
import random
import sys

from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def square(x, y):
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for px, py in ((x, y), (x + 10, y), (x + 10, y + 10), (x, y + 10), (x, y)):
        ring.AddPoint_2D(px, py)
    polygon = ogr.Geometry(ogr.wkbPolygon)
    polygon.AddGeometry(ring)
    return polygon


def write(path, rows):
    driver = ogr.GetDriverByName("GPKG")
    if os.path.exists(path):
        driver.DeleteDataSource(path)
    source = driver.CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    layer = source.CreateLayer("parcels", srs, ogr.wkbPolygon, ["SPATIAL_INDEX=YES"])
    layer.CreateField(ogr.FieldDefn("KEY", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("AREA", ogr.OFTReal))
    definition = layer.GetLayerDefn()
    layer.StartTransaction()
    for key, name, x, y in rows:
        feature = ogr.Feature(definition)
        feature.SetField("KEY", key)
        feature.SetField("NAME", name)
        feature.SetField("AREA", 100.0)
        feature.SetGeometry(square(x, y))
        layer.CreateFeature(feature)
    layer.CommitTransaction()


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    rng = random.Random(20261215)
    side = int(count ** 0.5) + 1
    old = [(k, "lot %d" % k, -60000 + (k % side) * 12.0, -60000 + (k // side) * 12.0) for k in range(count)]
    new = list(old)
    changed = rng.sample(range(count), count // 100)
    quarter = len(changed) // 4
    for i in changed[:quarter]:  # moved
        k, name, x, y = new[i]
        new[i] = (k, name, x + 0.5, y)
    for i in changed[quarter:2 * quarter]:  # renamed
        k, name, x, y = new[i]
        new[i] = (k, name + " (new)", x, y)
    removed = set(changed[2 * quarter:3 * quarter])
    new = [row for i, row in enumerate(new) if i not in removed]
    for j in range(len(changed) - 3 * quarter + quarter):  # added, beside the grid
        k = count + j
        new.append((k, "lot %d" % k, -60000 - 100.0 - (j % 100) * 12.0, -60000 + (j // 100) * 12.0))
    write(os.path.join(folder, "old.gpkg"), old)
    write(os.path.join(folder, "new.gpkg"), new)


if __name__ == "__main__":
    main()
