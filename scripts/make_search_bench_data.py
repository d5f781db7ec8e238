#!/usr/bin/python3
"""Writes the GeoPackage the search benchmark reads: a layer "features" of N points
with a text field NAME and an indexed whole-number field CODE. Deterministic; not
committed (it is large). Usage: make_search_bench_data.py OUTPUT.gpkg [N]"""
import random
import sys

from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    rng = random.Random(20261215)
    words = ["山田", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "吉田",
             "商店", "食堂", "書店", "医院", "倉庫", "住宅", "工場", "事務所", "駐車場", "公民館"]
    driver = ogr.GetDriverByName("GPKG")
    source = driver.CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(6677)
    layer = source.CreateLayer("features", srs, ogr.wkbPoint, ["SPATIAL_INDEX=YES"])
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("CODE", ogr.OFTInteger))
    definition = layer.GetLayerDefn()
    layer.StartTransaction()
    for i in range(count):
        feature = ogr.Feature(definition)
        feature.SetField("NAME", "%s%s%d" % (rng.choice(words), rng.choice(words), rng.randrange(100000)))
        feature.SetField("CODE", i)
        x = -6000.0 + rng.random() * 10000.0
        y = -36300.0 + rng.random() * 10000.0
        feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%.3f %.3f)" % (x, y)))
        layer.CreateFeature(feature)
        if i % 100000 == 99999:
            layer.CommitTransaction()
            layer.StartTransaction()
    layer.CommitTransaction()
    source.ExecuteSQL("CREATE INDEX features_code ON features(CODE)")
    source = None


if __name__ == "__main__":
    main()
