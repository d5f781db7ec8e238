#!/usr/bin/python3
"""Generate the demo data of GIS Orvanta Synchronize.

A small fictional Japanese town, 1200 m x 900 m in JGD2011 / Japan Plane
Rectangular CS IX (EPSG:6677), surveyed twice:

  demo/data/old.gpkg, demo/data/new.gpkg     layers roads, buildings, parcels
  demo/data/sheets.shp                       3 x 3 map sheets (field 図郭番号)
  demo/data/new_geographic.gpkg              the new survey in EPSG:6668 degrees
  demo/data/sheets_geographic.shp            the sheets in EPSG:6668 degrees
  demo/photos/jpg/<sheet>.jpg + .jgw         aerial-style photos of the new survey
  demo/photos/tif/<sheet>.tif                the same photos as JPEG-compressed GeoTIFF
  demo/old.ttkproject, demo/new.ttkproject, demo/new_geographic.ttkproject

Run from the repository root:

    /usr/bin/python3 scripts/make_demo.py

It needs the Debian packages python3-gdal and python3-numpy and installs nothing.
demo/data, demo/photos and the three project files are replaced on every run.
The output is deterministic: every run writes byte-identical files.
"""

import math
import os
import shutil
import zlib

import numpy as np
from osgeo import gdal, ogr, osr

gdal.UseExceptions()
ogr.UseExceptions()
osr.UseExceptions()

# No side files and no clock-dependent bytes, so reruns give identical output.
for _key, _value in (("GDAL_PAM_ENABLED", "NO"),
                     ("OGR_CURRENT_DATE", "2024-04-01T00:00:00.000Z"),
                     ("OGR_GPKG_ALLOW_THREADED_RTREE", "NO"),
                     ("GDAL_NUM_THREADS", "1"),
                     ("CPL_LOG", os.devnull)):
    gdal.SetConfigOption(_key, _value)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "demo")
DATA = os.path.join(DEMO, "data")
PHOTOS = os.path.join(DEMO, "photos")

EPSG_PLANE = 6677
EPSG_GEO = 6668
X0, Y0 = -6000.0, -36300.0          # south-west corner of the town
WIDTH, HEIGHT = 1200.0, 900.0
X1, Y1 = X0 + WIDTH, Y0 + HEIGHT
RES = 0.5                           # photo ground resolution, metres per pixel
SHEET_W, SHEET_H = 400.0, 300.0
SHEET_PREFIX = "09LD35"
JPEG_QUALITY = 80
# A DBF field name holds 10 bytes: 図郭番号 is 12 bytes in UTF-8 but 8 in Shift-JIS.
SHEETS_ENCODING = "CP932"
DBF_DATE = "2024-04-01"


def srs_of(epsg):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    # x = easting/longitude everywhere in this script
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


# ---------------------------------------------------------------------------
# Random numbers

MASK64 = (1 << 64) - 1


class Rng:
    """SplitMix64 seeded from a text tag: the same numbers on every Python version."""

    def __init__(self, *tags):
        seed = zlib.crc32("/".join(str(t) for t in tags).encode("utf-8"))
        self.state = (seed * 0x9E3779B97F4A7C15 + 0x632BE59BD9B4E019) & MASK64

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def random(self):
        return (self.next64() >> 11) / 9007199254740992.0

    def uniform(self, a, b):
        return a + (b - a) * self.random()

    def randint(self, a, b):
        return min(b, a + int(self.random() * (b - a + 1)))

    def chance(self, p):
        return self.random() < p

    def choice(self, seq):
        return seq[self.randint(0, len(seq) - 1)]

    def weighted(self, pairs):
        total = sum(w for w, _ in pairs)
        x = self.random() * total
        for w, value in pairs:
            x -= w
            if x < 0:
                return value
        return pairs[-1][1]


# ---------------------------------------------------------------------------
# Geometry helpers (world coordinates; design values are local metres from X0, Y0)

def P(u, v):
    return (X0 + u, Y0 + v)


def make_line(pts):
    g = ogr.Geometry(ogr.wkbLineString)
    for x, y in pts:
        g.AddPoint_2D(x, y)
    return g


def make_poly(pts):
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in pts:
        ring.AddPoint_2D(x, y)
    if tuple(pts[0]) != tuple(pts[-1]):
        ring.AddPoint_2D(*pts[0])
    g = ogr.Geometry(ogr.wkbPolygon)
    g.AddGeometry(ring)
    return g


def box(x0, y0, x1, y1):
    return make_poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def lbox(u0, v0, u1, v1):
    return box(X0 + u0, Y0 + v0, X0 + u1, Y0 + v1)


def orect(cx, cy, along, across, ang):
    """Rectangle centred on (cx, cy), `along` long in direction `ang` (radians)."""
    ca, sa = math.cos(ang), math.sin(ang)
    pts = []
    for s, t in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        a, b = s * along / 2, t * across / 2
        pts.append((cx + a * ca - b * sa, cy + a * sa + b * ca))
    return make_poly(pts)


def polygons(g):
    """The polygon parts of any geometry."""
    if g is None or g.IsEmpty():
        return []
    t = ogr.GT_Flatten(g.GetGeometryType())
    if t == ogr.wkbPolygon:
        return [g.Clone()]
    if t in (ogr.wkbMultiPolygon, ogr.wkbGeometryCollection):
        out = []
        for i in range(g.GetGeometryCount()):
            out += polygons(g.GetGeometryRef(i))
        return out
    return []


def ring_points(ring):
    return [(ring.GetX(i), ring.GetY(i)) for i in range(ring.GetPointCount())]


def snap(g, nd=3):
    """Round a polygon to millimetres and drop repeated vertices."""
    out = ogr.Geometry(ogr.wkbPolygon)
    for i in range(g.GetGeometryCount()):
        pts = []
        for x, y in ring_points(g.GetGeometryRef(i)):
            p = (round(x, nd) + 0.0, round(y, nd) + 0.0)
            if not pts or p != pts[-1]:
                pts.append(p)
        if len(pts) >= 4:
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for x, y in pts:
                ring.AddPoint_2D(x, y)
            out.AddGeometry(ring)
    if not out.IsValid():
        parts = polygons(out.Buffer(0))
        parts.sort(key=lambda p: -p.GetArea())
        return snap(parts[0], nd) if parts else out
    return out


def snap_line(g, nd=2):
    return make_line([(round(x, nd) + 0.0, round(y, nd) + 0.0) for x, y in ring_points(g)])


def compactness(g):
    per = g.Boundary().Length()
    return 4 * math.pi * g.GetArea() / (per * per) if per > 0 else 0


def shared_length(a, b):
    if not a.Intersects(b):
        return 0.0
    return a.Boundary().Intersection(b.Boundary()).Length()


def local_center(g):
    c = g.Centroid()
    return c.GetX() - X0, c.GetY() - Y0


def representative(g):
    p = g.PointOnSurface()
    return p.GetX() - X0, p.GetY() - Y0


def in_rect(uv, r):
    return r[0] < uv[0] < r[2] and r[1] < uv[1] < r[3]


def contains_local(g, u, v):
    pt = ogr.Geometry(ogr.wkbPoint)
    pt.AddPoint_2D(X0 + u, Y0 + v)
    return g.Contains(pt)


# ---------------------------------------------------------------------------
# Roads

def catmull_rom(ctrl, step=10.0):
    """Smooth curve through the control points, a vertex every `step` metres."""
    pts = []
    n = len(ctrl)
    for i in range(n - 1):
        p0, p1, p2, p3 = ctrl[max(i - 1, 0)], ctrl[i], ctrl[i + 1], ctrl[min(i + 2, n - 1)]
        k = max(2, int(math.hypot(p2[0] - p1[0], p2[1] - p1[1]) / step))
        for j in range(k):
            t = j / k
            pt = []
            for c in range(2):
                pt.append(0.5 * (2 * p1[c] + (-p0[c] + p2[c]) * t
                                 + (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t * t
                                 + (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * t ** 3))
            pts.append(tuple(pt))
    pts.append(ctrl[-1])
    return pts


MAIN_ROAD = catmull_rom([(-60, 605), (150, 595), (350, 555), (600, 470),
                         (820, 388), (940, 335), (1060, 285), (1260, 252)])

# name, class, width (m), centre line in local metres; lines run past the edge so
# that their surfaces reach it.  Order is the feature order.
ROAD_DEFS = [
    ("国道118号", "国道", 16.0, MAIN_ROAD),
    ("県道12号線", "県道", 12.0, [(600, -30), (600, 930)]),
    ("県道35号線", "県道", 11.0, [(-30, 160), (1230, 160)]),
    ("駅前通り", "市道", 14.0, [(200, 640), (1000, 640)]),
    ("市道1号線", "市道", 6.0, [(200, -30), (200, 930)]),
    ("市道2号線", "市道", 6.0, [(320, 160), (320, 800)]),
    ("市道3号線", "市道", 6.0, [(440, 160), (440, 800)]),
    ("市道5号線", "市道", 6.0, [(760, 160), (760, 800)]),
    ("市道6号線", "市道", 6.0, [(880, 160), (880, 800)]),
    ("市道7号線", "市道", 6.0, [(1000, -30), (1000, 930)]),
    ("市道11号線", "市道", 6.0, [(200, 250), (1000, 250)]),
    ("市道12号線", "市道", 6.0, [(200, 340), (1000, 340)]),
    ("市道13号線", "市道", 6.0, [(200, 440), (1000, 440)]),
    ("市道14号線", "市道", 6.0, [(200, 540), (1000, 540)]),
    ("市道15号線", "市道", 6.0, [(200, 720), (1000, 720)]),
    ("市道16号線", "市道", 6.0, [(-30, 800), (1230, 800)]),
    ("市道21号線", "市道", 5.0, [(100, -30), (100, 800)]),
    ("市道22号線", "市道", 5.0, [(-30, 70), (1230, 70)]),
    ("私道1号", "私道", 4.0, [(380, 250), (380, 290)]),
    ("私道2号", "私道", 4.0, [(700, 720), (700, 760)]),
    ("私道3号", "私道", 4.0, [(820, 250), (820, 290)]),
    ("私道4号", "私道", 4.0, [(260, 440), (260, 480)]),
    ("私道5号", "私道", 4.0, [(260, 720), (260, 760)]),
]
EXTENDED_ROAD = "市道6号線"
EXTENDED_TO = (880, 930)            # into the fields north of 市道16号線
CLASS_RANK = {"私道": 1, "市道": 2, "県道": 3, "国道": 4}


def build_roads(extended):
    extent = box(X0, Y0, X1, Y1)
    roads = []
    for fid, (name, kind, width, local) in enumerate(ROAD_DEFS, start=1):
        local = list(local)
        if extended and name == EXTENDED_ROAD:
            local[-1] = EXTENDED_TO
        pts = [(round(X0 + u, 2), round(Y0 + v, 2)) for u, v in local]
        full = make_line(pts)
        surface = polygons(full.Buffer(width / 2, 8).Intersection(extent))[0]
        roads.append({"fid": fid, "name": name, "kind": kind, "width": width, "pts": pts,
                      "geom": snap_line(full.Intersection(extent)), "surface": surface})
    return roads


# ---------------------------------------------------------------------------
# Blocks and parcels

CORE = (200, 160, 1000, 800)
# u0, v0, u1, v1, kind, cell width, cell height, lattice origin (local metres)
RURAL_ZONES = [
    (1000, 620, 1200, 900, "forest", 100, 140, 1000, 620),
    (0, 800, 1000, 900, "field", 23, 100, 6, 800),
    (1000, 160, 1200, 620, "field", 22, 65, 1002, 160),
    (0, 160, 200, 800, "paddy", 100, 30, 0, 160),
    (0, 0, 1200, 160, "paddy", 30, 90, 0, -20),
]
CHIMOKU = {"house": "宅地", "shop": "宅地", "public": "宅地", "school": "宅地",
           "factory": "宅地", "farm": "宅地", "housing": "宅地", "paddy": "田",
           "field": "畑", "forest": "山林", "park": "公園", "lot": "雑種地"}
# Farmhouse plots taken out of the rural lattice, by a point inside them.
FARM_POINTS = [(45, 140), (1085, 130), (150, 712), (1140, 470)]


def merge_small(cells, min_area, min_compact):
    """Join cells that are too small or too thin to their longest-sharing neighbour."""
    cells = [c for c in cells if c.GetArea() > 1.0]
    kept = set()
    while True:
        bad = [i for i, c in enumerate(cells) if id(c) not in kept and
               (c.GetArea() < min_area or compactness(c) < min_compact)]
        if not bad:
            return cells
        i = min(bad, key=lambda k: (cells[k].GetArea(), k))
        best, best_len = None, 0.5
        for j, other in enumerate(cells):
            if j != i:
                length = shared_length(cells[i], other)
                if length > best_len:
                    best, best_len = j, length
        if best is None:
            if cells[i].GetArea() < 30:
                del cells[i]
            else:
                kept.add(id(cells[i]))
            continue
        merged = polygons(cells[best].Union(cells[i]))
        if len(merged) != 1:
            kept.add(id(cells[i]))
            continue
        cells[best] = snap(merged[0])
        del cells[i]


def lattice_cells(piece, cw, ch, ou, ov):
    minx, maxx, miny, maxy = piece.GetEnvelope()
    u0, u1, v0, v1 = minx - X0, maxx - X0, miny - Y0, maxy - Y0
    cells = []
    for j in range(int(math.floor((v0 - ov) / ch)), int(math.ceil((v1 - ov) / ch))):
        for i in range(int(math.floor((u0 - ou) / cw)), int(math.ceil((u1 - ou) / cw))):
            r = lbox(ou + i * cw, ov + j * ch, ou + (i + 1) * cw, ov + (j + 1) * ch)
            cells += [snap(p) for p in polygons(piece.Intersection(r))]
    return cells


def split_block(block, rng):
    """Residential lots: frontage 14-28 m along the longer side, one row per ~42 m depth."""
    minx, maxx, miny, maxy = block.GetEnvelope()
    w, h = maxx - minx, maxy - miny
    along_x = w >= h
    length, depth = (w, h) if along_x else (h, w)
    cuts = [0.0]
    while length - cuts[-1] > 30:
        step = rng.uniform(24, 28) if rng.chance(0.15) else rng.uniform(14, 22)
        cuts.append(cuts[-1] + step)
    cuts.append(length)
    rows = max(1, int(round(depth / 42)))
    cells = []
    for r in range(rows):
        d0, d1 = depth * r / rows, depth * (r + 1) / rows
        for a0, a1 in zip(cuts, cuts[1:]):
            if along_x:
                rect = box(minx + a0, miny + d0, minx + a1, miny + d1)
            else:
                rect = box(minx + d0, miny + a0, minx + d1, miny + a1)
            cells += [snap(p) for p in polygons(block.Intersection(rect))]
    return merge_small(cells, 110, 0.33)


def split_at_u(block, cuts_u):
    edges = [-1e4] + list(cuts_u) + [1e4]
    out = []
    for a, b in zip(edges, edges[1:]):
        out += [snap(p) for p in polygons(block.Intersection(lbox(a, -1e4, b, 1e4)))]
    return out


def sort_key(g):
    u, v = local_center(g)
    return (-round(v / 5), round(u, 3))


def build_parcels(roads):
    extent = box(X0, Y0, X1, Y1)
    union = ogr.Geometry(ogr.wkbMultiPolygon)
    for r in roads:
        union.AddGeometry(r["surface"])
    space = extent.Difference(union.UnionCascaded())
    blocks = [snap(p) for p in polygons(space) if p.GetArea() > 40]
    blocks.sort(key=sort_key)

    parcels = []
    base = 100
    rural = []
    for bi, block in enumerate(blocks):
        rp = representative(block)
        if in_rect(rp, CORE):
            base += 1
            rng = Rng("block", bi)
            if contains_local(block, 380, 760):
                lots = [(block, "school")]
            elif contains_local(block, 820, 680):
                lots = [(block, "park")]
            elif contains_local(block, 520, 590):
                lots = [(g, "public") for g in split_at_u(block, [525])]
            elif contains_local(block, 940, 205):
                lots = [(g, "factory") for g in split_at_u(block, [920, 960])]
            elif contains_local(block, 520, 205):
                lots = [(block, "housing")]
            else:
                lots = [(g, "house") for g in split_block(block, rng)]
            lots.sort(key=lambda t: sort_key(t[0]))
            for sub, (g, kind) in enumerate(lots, start=1):
                parcels.append({"geom": g, "kind": kind, "chiban": "%d-%d" % (base, sub)})
        else:
            for zone in RURAL_ZONES:
                piece = block.Intersection(lbox(*zone[:4]))
                for p in polygons(piece):
                    if p.GetArea() < 40:
                        continue
                    cw, ch = zone[5], zone[6]
                    cells = lattice_cells(snap(p), cw, ch, zone[7], zone[8])
                    cells = merge_small(cells, 0.4 * cw * ch, 0.22)
                    rural += [(c, zone[4]) for c in cells]
    rural.sort(key=lambda t: sort_key(t[0]))
    for n, (g, kind) in enumerate(rural):
        if any(contains_local(g, u, v) for u, v in FARM_POINTS):
            kind = "farm"
        parcels.append({"geom": g, "kind": kind, "chiban": "%d" % (501 + n)})

    # Odd leftovers at the curved road make no building plots.
    for p in parcels:
        if p["kind"] == "house" and (p["geom"].GetArea() < 150 or compactness(p["geom"]) < 0.4):
            p["kind"] = "lot"
    for fid, p in enumerate(parcels, start=1):
        p["fid"] = fid
    return parcels


# ---------------------------------------------------------------------------
# Buildings

HOUSE_ROOFS = [(22, (72, 74, 80)), (14, (48, 58, 82)), (12, (140, 78, 60)),
               (10, (98, 74, 60)), (14, (150, 150, 146)), (8, (178, 180, 178)),
               (6, (60, 80, 68)), (6, (120, 98, 82)), (8, (198, 192, 180))]
FLAT_ROOFS = [(4, (190, 188, 180)), (3, (208, 206, 199)), (2, (162, 162, 157)),
              (2, (178, 171, 158)), (1, (140, 146, 150))]
METAL_ROOFS = [(3, (150, 162, 170)), (2, (172, 176, 176)), (2, (126, 140, 152)),
               (1, (160, 118, 96))]
SHOP_NAMES = [
    "山田商店", "鈴木酒店", "さくら薬局", "丸山書店", "中村医院", "はなみずき美容室",
    "青木電器", "駅前食堂", "松屋呉服店", "小林歯科", "大和屋旅館", "高橋精肉店",
    "喫茶ポプラ", "佐藤自転車店", "森田不動産", "マルヤスストア", "石川クリーニング",
    "本田モータース", "木村豆腐店", "みどり信用金庫", "中央ビル", "ラーメン太郎",
    "寿司政", "花の店フローラ", "伊藤米穀店", "田村時計店", "和菓子大黒屋",
    "コインランドリー泉", "加藤整骨院", "ホテル駅前イン", "西川眼鏡店", "竹内文具店",
    "洋菓子ミモザ", "斉藤畳店", "福田建設", "やまびこ歯科", "そば処長寿庵", "岡本写真館",
    "ガソリンスタンド東洋", "まるや金物店", "くすのき内科", "リサイクル千代田",
]
# (point inside the lot, name, along, across, floors)
PUBLIC_LOTS = [
    ((620, 570), "消防署", 20, 15, 3),
    ((470, 665), "郵便局", 16, 12, 2),
    ((585, 662), "駅前交番", 7, 7, 2),
    ((700, 310), "さくら保育園", 22, 12, 2),
    ((230, 380), "図書館", 24, 16, 2),
]
# Buildings with fixed places: local box, name, use, floors, roof
FIXED_BUILDINGS = [
    ((330, 778, 400, 792), "第一小学校", "公共", 3, "flat"),
    ((330, 744, 344, 779), "", "", 0, "part"),                  # wing of the school
    ((405, 760, 433, 790), "第一小学校 体育館", "公共", 2, "metal"),
    ((452, 598, 516, 626), "市役所", "公共", 5, "flat"),
    ((535, 603, 578, 627), "中央公民館", "公共", 2, "flat"),
    ((866, 700, 873, 706), "中央公園 管理棟", "公共", 1, "gable"),
    ((455, 222, 515, 233), "市営住宅A棟", "住宅", 4, "flat"),
    ((455, 190, 515, 201), "市営住宅B棟", "住宅", 4, "flat"),
    ((532, 222, 588, 233), "市営住宅C棟", "住宅", 4, "flat"),
    ((887, 175, 916, 238), "東和精機 本社工場", "工業", 2, "metal"),
    ((925, 180, 955, 232), "丸一運送 倉庫", "工業", 1, "metal"),
    ((965, 190, 993, 240), "北星食品 工場", "工業", 2, "metal"),
    ((965, 172, 985, 184), "北星食品 事務所", "工業", 2, "flat"),
]
RENAMED = ("中央公民館", "中央市民センター")
DEMOLISHED, BUILT = 15, 25


def nearest_road(g, roads):
    """Nearest road to the centroid: (road, unit direction, unit normal into the lot)."""
    c = g.Centroid()
    cx, cy = c.GetX(), c.GetY()
    best = None
    for r in roads:
        pts = r["pts"]
        for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
            dx, dy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((cx - x1) * dx + (cy - y1) * dy) / (dx * dx + dy * dy)))
            px, py = x1 + t * dx, y1 + t * dy
            d = math.hypot(cx - px, cy - py) - r["width"] / 2
            if best is None or d < best[0]:
                best = (d, r, dx, dy, px, py)
    d, r, dx, dy, px, py = best
    length = math.hypot(dx, dy)
    ax, ay = dx / length, dy / length
    nx, ny = -ay, ax
    if (cx - px) * nx + (cy - py) * ny < 0:
        nx, ny = -nx, -ny
    return r, (ax, ay), (nx, ny), d


def frame_range(g, a, n):
    pts = ring_points(g.GetGeometryRef(0))
    av = [x * a[0] + y * a[1] for x, y in pts]
    bv = [x * n[0] + y * n[1] for x, y in pts]
    return min(av), max(av), min(bv), max(bv)


def rect_in_frame(ca, cb, along, across, a, n):
    cx, cy = ca * a[0] + cb * n[0], ca * a[1] + cb * n[1]
    return orect(cx, cy, along, across, math.atan2(a[1], a[0])), (cx, cy, along, across,
                                                                   math.atan2(a[1], a[0]))


def frames_for(g, roads):
    """Road-aligned frame first, then the nearest axis-aligned one as a fallback."""
    _, a, n, _ = nearest_road(g, roads)
    frames = [(a, n)]
    if abs(a[0]) >= abs(a[1]):
        a2 = (math.copysign(1, a[0]), 0.0)
        n2 = (0.0, math.copysign(1, n[1]) if n[1] else 1.0)
    else:
        a2 = (0.0, math.copysign(1, a[1]))
        n2 = (math.copysign(1, n[0]) if n[0] else 1.0, 0.0)
    if abs(a2[0] - a[0]) + abs(a2[1] - a[1]) > 1e-6:
        frames.append((a2, n2))
    return frames


def place(lot, roads, along, across, rng, front_gap, taken, margin=0.8, wing=None):
    """A rectangle (optionally with a back wing) inside the lot, facing its road."""
    inner = lot.Buffer(-margin, 4)
    inner_parts = polygons(inner)
    if not inner_parts:
        return None
    inner = max(inner_parts, key=lambda p: p.GetArea())
    for a, n in frames_for(lot, roads):
        amin, amax, bmin, bmax = frame_range(inner, a, n)
        for attempt in range(10):
            s = 1.0 - 0.06 * attempt
            L, D = along * s, across * s
            if L > amax - amin or D > bmax - bmin:
                continue
            ca = rng.uniform(amin + L / 2, amax - L / 2)
            cb = min(bmin + front_gap * s + D / 2, bmax - D / 2)
            g, part = rect_in_frame(ca, cb, L, D, a, n)
            if not g.Within(inner) or any(g.Intersects(t) for t in taken):
                continue
            parts = [part]
            if wing:
                w2, d2 = wing[0] * s, wing[1] * s
                side = wing[2]
                wa = ca + side * (L / 2 - w2 / 2)
                wb = cb + D / 2 + d2 / 2 - 0.25
                wg, wpart = rect_in_frame(wa, wb, w2, d2 + 0.5, a, n)
                if wg.Within(inner) and not any(wg.Intersects(t) for t in taken):
                    merged = polygons(g.Union(wg))
                    if len(merged) == 1:
                        g = merged[0]
                        parts.append(wpart)
            return snap(g), parts
    return None


def roof_for(use, rng):
    if use == "工業":
        return "metal", rng.weighted(METAL_ROOFS)
    if use in ("商業", "公共"):
        return "flat", rng.weighted(FLAT_ROOFS)
    return "gable", rng.weighted(HOUSE_ROOFS)


def make_building(geom, parts, name, use, floors, rng, roof=None):
    kind, color = roof_for(use, rng)
    if roof is not None:
        kind = roof
        if roof == "flat" and use not in ("商業", "公共"):
            color = rng.weighted(FLAT_ROOFS)
        if roof == "gable" and use != "住宅":
            color = rng.weighted(HOUSE_ROOFS)
    jitter = rng.uniform(0.93, 1.07)
    color = tuple(max(0, min(255, c * jitter)) for c in color)
    return {"geom": geom, "parts": parts, "name": name, "use": use, "floors": floors,
            "roof": kind, "color": color, "solar": use == "住宅" and rng.chance(0.15)}


def house_on(lot, roads, rng, taken, big=False):
    if big:
        along, across = rng.uniform(12, 15), rng.uniform(9, 11)
    else:
        along, across = rng.uniform(8.5, 12.5), rng.uniform(8, 11.5)
    wing = None
    if rng.chance(0.4):
        wing = (rng.uniform(3.5, 5), rng.uniform(3, 5), rng.choice((-1, 1)))
    placed = place(lot, roads, along, across, rng, rng.uniform(1.5, 5.5), taken, wing=wing)
    if placed is None:
        return None
    floors = rng.weighted([(25, 1), (70, 2), (5, 3)])
    return make_building(placed[0], placed[1], "", "住宅", floors, rng)


def house_somehow(lot, roads, tag):
    for attempt in range(12):
        b = house_on(lot, roads, Rng(tag, attempt), [])
        if b:
            return b
    raise RuntimeError("no room for a house: %s" % tag)


def shop_on(lot, roads, rng, taken, names):
    r, a, n, _ = nearest_road(lot, roads)
    amin, amax, bmin, bmax = frame_range(lot, a, n)
    along = max(8.0, min(amax - amin - 2.5, rng.uniform(10, 22)))
    across = max(8.0, min(bmax - bmin - 4, rng.uniform(12, 22)))
    placed = place(lot, roads, along, across, rng, rng.uniform(0.5, 6), taken, margin=0.6)
    if placed is None:
        return None
    floors = rng.weighted([(30, 1), (35, 2), (25, 3), (10, 4)])
    name = names.pop(0) if names and rng.chance(0.8) else ""
    return make_building(placed[0], placed[1], name, "商業", floors, rng)


def fixed_building(local_box, name, use, floors, roof, rng):
    u0, v0, u1, v1 = local_box
    g = lbox(u0, v0, u1, v1)
    cx, cy = X0 + (u0 + u1) / 2, Y0 + (v0 + v1) / 2
    part = (cx, cy, u1 - u0, v1 - v0, 0.0)
    return make_building(snap(g), [part], name, use, floors, rng, roof=roof)


def build_buildings(parcels, roads):
    buildings = []
    names = list(SHOP_NAMES)
    by_point = {}
    for entry in PUBLIC_LOTS:
        for p in parcels:
            if p["kind"] in ("house", "lot") and contains_local(p["geom"], *entry[0]):
                p["kind"] = "public"
                by_point[p["fid"]] = entry
    # Fixed buildings go first so that generated ones keep clear of them.
    fixed_rng = Rng("fixed")
    previous = None
    for local_box, name, use, floors, roof in FIXED_BUILDINGS:
        if roof == "part":          # a wing joined to the previous building
            wing = fixed_building(local_box, "", previous["use"], previous["floors"],
                                  "flat", fixed_rng)
            previous["geom"] = snap(polygons(previous["geom"].Union(wing["geom"]))[0])
            previous["parts"] += wing["parts"]
            continue
        previous = fixed_building(local_box, name, use, floors, roof, fixed_rng)
        buildings.append(previous)
    fixed_geoms = [b["geom"] for b in buildings]

    for p in parcels:
        rng = Rng("lot", p["fid"])
        lot, kind = p["geom"], p["kind"]
        taken = [g for g in fixed_geoms if g.Intersects(lot)]
        b = None
        if kind == "house":
            road = nearest_road(lot, roads)
            if road[0]["name"] == "駅前通り" and road[3] < 25 and rng.chance(0.8) or \
               road[0]["kind"] == "国道" and road[3] < 25 and rng.chance(0.5) or \
               road[0]["kind"] == "県道" and road[3] < 25 and rng.chance(0.35):
                p["kind"] = "shop"
                b = shop_on(lot, roads, rng, taken, names)
            elif rng.chance(0.03):
                p["kind"] = "lot"
            elif rng.chance(0.09):
                p["vacant"] = True
            else:
                b = house_on(lot, roads, rng, taken)
                if b and rng.chance(0.45):
                    # a shed at the back of the garden
                    buildings.append(b)
                    placed = place(lot, roads, rng.uniform(2.5, 4.5), rng.uniform(2, 3), rng,
                                   1000, [b["geom"]], margin=1.0)
                    b = make_building(placed[0], placed[1], "", "住宅", 1, rng,
                                      roof="gable") if placed else None
        elif kind == "public" and p["fid"] in by_point:
            _, name, along, across, floors = by_point[p["fid"]]
            placed = place(lot, roads, along, across, rng, 3.0, taken, margin=1.0)
            if placed:
                b = make_building(placed[0], placed[1], name, "公共", floors, rng)
        elif kind == "farm":
            b = house_on(lot, roads, rng, taken, big=True)
            if b:
                buildings.append(b)
                taken = taken + [b["geom"]]
                placed = place(lot, roads, rng.uniform(7, 9), rng.uniform(5, 6), rng,
                               rng.uniform(14, 22), taken)
                b = make_building(placed[0], placed[1], "", "住宅", 1, rng,
                                  roof="gable") if placed else None
        if b:
            buildings.append(b)
    for fid, b in enumerate(buildings, start=1):
        b["fid"] = fid
    return buildings


# ---------------------------------------------------------------------------
# The new survey

def parcel_at(parcels, u, v):
    for p in parcels:
        if contains_local(p["geom"], u, v):
            return p
    raise RuntimeError("no parcel at %r" % ((u, v),))


def building_on(buildings, parcel):
    return [b for b in buildings if b["geom"].Within(parcel["geom"].Buffer(0.01))]


def new_survey(old_parcels, old_buildings, new_roads):
    """Apply the changes between the surveys; unchanged features keep their fid."""
    parcels = [dict(p) for p in old_parcels]
    buildings = [dict(b) for b in old_buildings]
    next_parcel = max(p["fid"] for p in parcels) + 1
    next_building = max(b["fid"] for b in buildings) + 1
    changes = []
    demolished, built = [], []

    def add_building(b):
        nonlocal next_building
        b["fid"] = next_building
        next_building += 1
        buildings.append(b)
        built.append(b)

    def demolish(b):
        buildings.remove(b)
        demolished.append(b)

    # 1. Two lots on 駅前通り merged for a drug store.
    a = parcel_at(parcels, 650, 665)
    neighbours = [p for p in parcels if p is not a and p["kind"] in ("house", "shop")
                  and shared_length(a["geom"], p["geom"]) > 5]
    b = max(neighbours, key=lambda p: (shared_length(a["geom"], p["geom"]), -p["fid"]))
    # the merged lot keeps the lower number, as a land registry would
    if int(b["chiban"].split("-")[1]) < int(a["chiban"].split("-")[1]):
        a, b = b, a
    for lot in (a, b):
        for old in building_on(buildings, lot):
            demolish(old)
    merged = snap(polygons(a["geom"].Union(b["geom"]))[0])
    a.update(geom=merged, kind="shop")
    parcels.remove(b)
    changes.append("parcels %s and %s merged into %s (fid %d)" % (a["chiban"], b["chiban"],
                                                                    a["chiban"], a["fid"]))
    placed = place(merged, new_roads, 24, 16, Rng("store"), 4.0, [], margin=1.0)
    add_building(make_building(placed[0], placed[1], "ドラッグストアさくら", "商業", 1,
                               Rng("store")))

    # 2. A wide lot split into two, each with a new house.
    def frontage(p):
        _, a_, n_, _ = nearest_road(p["geom"], new_roads)
        amin, amax, _, _ = frame_range(p["geom"], a_, n_)
        return amax - amin
    candidates = [p for p in parcels if p["kind"] == "house" and not p.get("vacant")
                  and building_on(buildings, p) and 24 <= frontage(p) <= 30
                  and p["geom"].GetGeometryRef(0).GetPointCount() == 5]
    target = min(candidates, key=lambda p: (math.hypot(*(np.subtract(local_center(p["geom"]),
                                                                      (300, 380)))), p["fid"]))
    for old in building_on(buildings, target):
        demolish(old)
    _, a_, n_, _ = nearest_road(target["geom"], new_roads)
    amin, amax, bmin, bmax = frame_range(target["geom"], a_, n_)
    mid = (amin + amax) / 2
    halves = []
    for lo, hi in ((amin - 50, mid), (mid, amax + 50)):
        cut, _ = rect_in_frame((lo + hi) / 2, (bmin + bmax) / 2, hi - lo, bmax - bmin + 100, a_, n_)
        halves.append(snap(polygons(target["geom"].Intersection(cut))[0]))
    base = target["chiban"].split("-")[0]
    subs = [int(p["chiban"].split("-")[1]) for p in parcels if p["chiban"].startswith(base + "-")]
    new_chiban = "%s-%d" % (base, max(subs) + 1)
    target["geom"] = halves[0]
    twin = {"geom": halves[1], "kind": "house", "chiban": new_chiban, "fid": next_parcel}
    next_parcel += 1
    parcels.append(twin)
    changes.append("parcel %s (fid %d) split; the new half is %s (fid %d)"
                   % (target["chiban"], target["fid"], new_chiban, twin["fid"]))
    for lot in (target, twin):
        add_building(house_somehow(lot["geom"], new_roads, "split %d" % lot["fid"]))

    # 3. The road extension: two field strips become twelve building lots.
    ext = [r for r in new_roads if r["name"] == EXTENDED_ROAD][0]
    strips = [parcel_at(parcels, 868, 850), parcel_at(parcels, 892, 850)]
    new_lots = []
    for strip, (u0, u1) in zip(strips, ((857, 877), (883, 903))):
        parcels.remove(strip)
        for k in range(6):
            v0 = 803 + 97 * k / 6
            v1 = 803 + 97 * (k + 1) / 6
            lot = {"geom": snap(lbox(u0, v0, u1, v1)), "kind": "house", "fid": next_parcel,
                   "chiban": "%s-%d" % (strip["chiban"], k + 1)}
            next_parcel += 1
            parcels.append(lot)
            new_lots.append(lot)
        changes.append("field %s (fid %d) divided into lots %s-1 to %s-6"
                       % (strip["chiban"], strip["fid"], strip["chiban"], strip["chiban"]))
    assert not any(ext["surface"].Intersects(l["geom"].Buffer(-0.01)) for l in new_lots)
    for k, lot in enumerate(new_lots):
        if k in (4, 11):        # still for sale
            lot["vacant"] = True
            continue
        add_building(house_somehow(lot["geom"], new_roads, "estate %d" % lot["fid"]))

    # 4. Rebuilt houses and houses pulled down for good.
    old_max = max(b["fid"] for b in old_buildings)
    houses = [b for b in buildings if b["use"] == "住宅" and b["name"] == ""
              and b["floors"] <= 2 and b["fid"] <= old_max and b["geom"].GetArea() > 50]
    order = sorted(houses, key=lambda b: (Rng("pick", b["fid"]).random(), b["fid"]))
    rebuilt = order[:3]
    gone = order[3:3 + DEMOLISHED - len(demolished) - len(rebuilt)]
    for b in rebuilt:
        lot = [p for p in parcels if b["geom"].Within(p["geom"].Buffer(0.01))][0]
        demolish(b)
        add_building(house_somehow(lot["geom"], new_roads, "rebuild %d" % b["fid"]))
    for b in gone:
        demolish(b)
    for b in gone:
        for p in parcels:
            if b["geom"].Within(p["geom"].Buffer(0.01)):
                p["vacant"] = True

    # 5. Houses on lots that were empty in the old survey.
    empty = [p for p in parcels if p["kind"] == "house" and p.get("vacant")
             and p["fid"] < min(l["fid"] for l in new_lots) and p["fid"] != twin["fid"]
             and not any(b["geom"].Within(p["geom"].Buffer(0.01)) for b in demolished)]
    empty.sort(key=lambda p: (Rng("empty", p["fid"]).random(), p["fid"]))
    for p in empty:
        if len(built) == BUILT:
            break
        nb = house_on(p["geom"], new_roads, Rng("infill", p["fid"]), [])
        if nb:
            add_building(nb)
            p["vacant"] = False

    # 6. One building renamed.
    for b in buildings:
        if b["name"] == RENAMED[0]:
            i = buildings.index(b)
            buildings[i] = dict(b, name=RENAMED[1])
            changes.append("building fid %d renamed %s -> %s" % (b["fid"], RENAMED[0], RENAMED[1]))

    parcels.sort(key=lambda p: p["fid"])
    buildings.sort(key=lambda b: b["fid"])
    changes.insert(0, "road %s (fid %d) extended north into the fields" % (ext["name"], ext["fid"]))
    changes.append("%d buildings demolished, %d built" % (len(demolished), len(built)))
    return parcels, buildings, changes, demolished, built


# ---------------------------------------------------------------------------
# Writing vector data

ROAD_FIELDS = [("路線名", ogr.OFTString), ("種別", ogr.OFTString), ("幅員", ogr.OFTReal)]
BUILDING_FIELDS = [("名称", ogr.OFTString), ("用途", ogr.OFTString), ("階数", ogr.OFTInteger)]
PARCEL_FIELDS = [("地番", ogr.OFTString), ("地目", ogr.OFTString), ("面積", ogr.OFTReal)]


def vector_layers(roads, buildings, parcels):
    return [
        ("roads", ogr.wkbLineString, ROAD_FIELDS,
         [(r["fid"], [r["name"], r["kind"], r["width"]], r["geom"]) for r in roads]),
        ("buildings", ogr.wkbPolygon, BUILDING_FIELDS,
         [(b["fid"], [b["name"], b["use"], b["floors"]], b["geom"]) for b in buildings]),
        ("parcels", ogr.wkbPolygon, PARCEL_FIELDS,
         [(p["fid"], [p["chiban"], CHIMOKU[p["kind"]], round(p["geom"].GetArea(), 2)],
           p["geom"]) for p in parcels]),
    ]


def to_geographic(layers):
    tr = osr.CoordinateTransformation(srs_of(EPSG_PLANE), srs_of(EPSG_GEO))
    out = []
    for name, gtype, fields, feats in layers:
        conv = []
        for fid, attrs, g in feats:
            g = g.Clone()
            g.Segmentize(50.0)          # long edges follow the projection's curvature
            g.Transform(tr)
            conv.append((fid, attrs, round_geom(g, 9)))
        out.append((name, gtype, fields, conv))
    return out


def round_geom(g, nd):
    t = ogr.GT_Flatten(g.GetGeometryType())
    if t == ogr.wkbLineString:
        return make_line([(round(x, nd), round(y, nd)) for x, y in ring_points(g)])
    out = ogr.Geometry(ogr.wkbPolygon)
    for i in range(g.GetGeometryCount()):
        ring = ogr.Geometry(ogr.wkbLinearRing)
        for x, y in ring_points(g.GetGeometryRef(i)):
            ring.AddPoint_2D(round(x, nd), round(y, nd))
        out.AddGeometry(ring)
    return out


def write_gpkg(path, layers, epsg):
    if os.path.exists(path):
        os.remove(path)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    for name, gtype, fields, feats in layers:
        lyr = ds.CreateLayer(name, srs_of(epsg), gtype,
                             options=["FID=fid", "GEOMETRY_NAME=geom", "SPATIAL_INDEX=YES"])
        for fname, ftype in fields:
            lyr.CreateField(ogr.FieldDefn(fname, ftype))
        defn = lyr.GetLayerDefn()
        lyr.StartTransaction()
        for fid, attrs, geom in feats:
            f = ogr.Feature(defn)
            f.SetFID(fid)
            for i, value in enumerate(attrs):
                f.SetField(i, value)
            f.SetGeometry(geom)
            lyr.CreateFeature(f)
        lyr.CommitTransaction()
    ds = None


def sheet_list():
    """3 x 3 sheets, row 1 in the north, column 1 in the west."""
    sheets = []
    for row in range(1, 4):
        for col in range(1, 4):
            x0 = X0 + SHEET_W * (col - 1)
            y1 = Y1 - SHEET_H * (row - 1)
            sheets.append(("%s%d%d" % (SHEET_PREFIX, row, col), row, col,
                           (x0, y1 - SHEET_H, x0 + SHEET_W, y1)))
    return sheets


def write_sheets(path, epsg):
    base = os.path.splitext(path)[0]
    for ext in (".shp", ".shx", ".dbf", ".prj", ".cpg"):
        if os.path.exists(base + ext):
            os.remove(base + ext)
    tr = None
    if epsg != EPSG_PLANE:
        tr = osr.CoordinateTransformation(srs_of(EPSG_PLANE), srs_of(epsg))
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    lyr = ds.CreateLayer(os.path.basename(base), srs_of(epsg), ogr.wkbPolygon,
                         options=["ENCODING=" + SHEETS_ENCODING,
                                  "DBF_DATE_LAST_UPDATE=" + DBF_DATE])
    fd = ogr.FieldDefn("図郭番号", ogr.OFTString)
    fd.SetWidth(8)
    lyr.CreateField(fd)
    for number, _, _, (x0, y0, x1, y1) in sheet_list():
        g = box(x0, y0, x1, y1)
        if tr:
            g.Segmentize(50.0)
            g.Transform(tr)
            g = round_geom(g, 9)
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetField(0, number)
        f.SetGeometry(g)
        lyr.CreateFeature(f)
    ds = None


# ---------------------------------------------------------------------------
# Photos

W_PX, H_PX = int(WIDTH / RES), int(HEIGHT / RES)
CANVAS_GT = (X0, RES, 0.0, Y1, 0.0, -RES)


def hash01(ix, iy, seed):
    """Per-cell random numbers in [0, 1) from integer coordinates (portable)."""
    h = (np.asarray(ix, dtype=np.uint32) * np.uint32(0x8DA6B343)) ^ \
        (np.asarray(iy, dtype=np.uint32) * np.uint32(0xD8163841)) ^ \
        np.uint32((seed * 0x9E3779B1) & 0xFFFFFFFF)
    h = h ^ (h >> np.uint32(15))
    h = h * np.uint32(0x2C1B3C6D)
    h = h ^ (h >> np.uint32(12))
    h = h * np.uint32(0x297A2D39)
    h = h ^ (h >> np.uint32(15))
    return (h >> np.uint32(8)).astype(np.float32) / np.float32(16777216.0)


def value_noise(cell, seed):
    gy = np.arange(H_PX, dtype=np.float64) / cell
    gx = np.arange(W_PX, dtype=np.float64) / cell
    iy, ix = gy.astype(np.int64), gx.astype(np.int64)
    fy, fx = gy - iy, gx - ix
    fy, fx = fy * fy * (3 - 2 * fy), fx * fx * (3 - 2 * fx)
    lat = hash01(np.arange(ix.max() + 2)[None, :], np.arange(iy.max() + 2)[:, None], seed)
    top = lat[iy][:, ix] * (1 - fx)[None, :] + lat[iy][:, ix + 1] * fx[None, :]
    bot = lat[iy + 1][:, ix] * (1 - fx)[None, :] + lat[iy + 1][:, ix + 1] * fx[None, :]
    return (top * (1 - fy)[:, None] + bot * fy[:, None]).astype(np.float32)


def burn(features, all_touched=False, add=False, dtype=gdal.GDT_Int32):
    """Rasterise (geometry, value) pairs on the town canvas; later features win."""
    vds = ogr.GetDriverByName("Memory").CreateDataSource("burn")
    lyr = vds.CreateLayer("burn", None, ogr.wkbUnknown)
    lyr.CreateField(ogr.FieldDefn("v", ogr.OFTReal))
    for g, value in features:
        f = ogr.Feature(lyr.GetLayerDefn())
        f.SetGeometry(g)
        f.SetField(0, float(value))
        lyr.CreateFeature(f)
    ds = gdal.GetDriverByName("MEM").Create("", W_PX, H_PX, 1, dtype)
    ds.SetGeoTransform(CANVAS_GT)
    opts = ["ATTRIBUTE=v"]
    if all_touched:
        opts.append("ALL_TOUCHED=TRUE")
    if add:
        opts.append("MERGE_ALG=ADD")
    gdal.RasterizeLayer(ds, [1], lyr, options=opts)
    return ds.GetRasterBand(1).ReadAsArray()


def to_px(x, y):
    return (x - X0) / RES - 0.5, (Y1 - y) / RES - 0.5


def offset_line(pts, d):
    """Polyline shifted d metres to the left."""
    out = []
    for i, (x, y) in enumerate(pts):
        nxs, nys = 0.0, 0.0
        for j in (i - 1, i):
            if 0 <= j < len(pts) - 1:
                dx, dy = pts[j + 1][0] - pts[j][0], pts[j + 1][1] - pts[j][1]
                L = math.hypot(dx, dy)
                nxs += -dy / L
                nys += dx / L
        L = math.hypot(nxs, nys)
        out.append((x + d * nxs / L, y + d * nys / L))
    return out


def dashes(pts, on, off):
    out, cur, drawing = [], [pts[0]], True
    period_left = on
    for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
        seg = math.hypot(x2 - x1, y2 - y1)
        t = 0.0
        while seg - t > period_left:
            t += period_left
            p = (x1 + (x2 - x1) * t / seg, y1 + (y2 - y1) * t / seg)
            if drawing:
                cur.append(p)
                out.append(cur)
            cur = [p]
            drawing = not drawing
            period_left = on if drawing else off
        period_left -= seg - t
        if drawing:
            cur.append((x2, y2))
    if drawing and len(cur) > 1:
        out.append(cur)
    return [make_line(c) for c in out if len(c) > 1]


def long_axis_angle(g):
    """Direction of the longer side of the lot's outer ring, in pixel space."""
    pts = ring_points(g.GetGeometryRef(0))
    best, ang = 0, 0.0
    for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
        L = math.hypot(x2 - x1, y2 - y1)
        if L > best:
            best, ang = L, math.atan2(-(y2 - y1), x2 - x1)
    return ang


def lerp(c0, c1, t):
    c0 = np.asarray(c0, np.float32)
    c1 = np.asarray(c1, np.float32)
    t = np.asarray(t, np.float32)[..., None]
    return c0 + (c1 - c0) * t


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


KINDS = ["none", "house", "shop", "public", "school", "factory", "farm", "housing",
         "paddy", "field", "forest", "park", "lot"]
KIND_CODE = {k: i for i, k in enumerate(KINDS)}


class Canvas:
    def __init__(self):
        self.img = np.zeros((H_PX, W_PX, 3), np.float32)
        self.rows = np.arange(H_PX, dtype=np.float32)[:, None]
        self.cols = np.arange(W_PX, dtype=np.float32)[None, :]
        ri = np.arange(H_PX)[:, None]
        ci = np.arange(W_PX)[None, :]
        self.n1 = hash01(ci, ri, 11)
        self.n1b = hash01(ci, ri, 12)
        self.n2 = value_noise(2, 13)
        self.n6 = value_noise(6, 14)
        self.n20 = value_noise(20, 15)
        self.n80 = value_noise(80, 16)

    def paint(self, mask, color):
        self.img[mask] = color[mask] if np.ndim(color) == 3 else color


def render_ground(cv, parcels, buildings, roads):
    pid = burn([(p["geom"], i + 1) for i, p in enumerate(parcels)])
    n = len(parcels) + 1
    kind = np.zeros(n, np.int32)
    r1 = np.zeros(n, np.float32)
    r2 = np.zeros(n, np.float32)
    ang = np.zeros(n, np.float32)
    for i, p in enumerate(parcels):
        rng = Rng("ground", p["fid"])
        kind[i + 1] = KIND_CODE[p["kind"]]
        r1[i + 1], r2[i + 1] = rng.random(), rng.random()
        ang[i + 1] = long_axis_angle(p["geom"])
    k = kind[pid]
    p1, p2 = r1[pid], r2[pid]
    a = ang[pid]
    perp = cv.cols * np.sin(a) + cv.rows * np.cos(a)
    n1, n2, n6, n20 = cv.n1, cv.n2, cv.n6, cv.n20
    grain = 0.9 + 0.2 * n1

    # Verges and unclaimed ground: rough grass.
    grass = lerp((96, 112, 74), (136, 138, 102), 0.6 * n6 + 0.4 * n20) * grain[..., None]
    cv.img[:] = grass

    # Yards: lawn with shrubs and bare or vegetable patches, some lots gravelled;
    # paved where cars stand next to the road and on paths round the buildings.
    apron = burn([(make_line(r["pts"]).Buffer(r["width"] / 2 + 5.0, 4), 1) for r in roads]
                 + [(b["geom"].Buffer(1.2, 2), 1) for b in buildings]) > 0
    lawn = lerp((82, 112, 60), (116, 138, 80), 0.6 * n6 + 0.4 * n20)
    shrub = lerp((44, 70, 40), (66, 94, 52), n2)
    soil = lerp((124, 102, 78), (148, 126, 96), n6)
    gravel = lerp((150, 146, 136), (178, 174, 164), 0.5 * n6 + 0.5 * n2)
    paving = lerp((166, 164, 158), (186, 184, 178), n20)
    garden = np.where((0.6 * n6 + 0.4 * n2 > 0.68)[..., None], shrub, lawn)
    garden = np.where((n20 + 0.3 * (p1 - 0.5) < 0.22)[..., None], soil, garden)
    gravelly = (p2 < 0.5) & (n20 * 0.7 + n6 * 0.3 < 0.62)
    yard = np.where(gravelly[..., None], gravel, garden)
    yard = np.where(apron[..., None], paving, yard) * grain[..., None]
    cv.paint((k == KIND_CODE["house"]) | (k == KIND_CODE["farm"]) |
             (k == KIND_CODE["housing"]) | (k == KIND_CODE["public"]), yard)
    asphalt = lerp((100, 100, 102), (124, 123, 120), n20 * 0.6 + p1 * 0.4) * grain[..., None]
    cv.paint(k == KIND_CODE["shop"], asphalt)
    # Public grounds: car park and forecourt inside a planted border.
    forecourt = burn([(p["geom"].Buffer(-4.0, 2), 1) for p in parcels
                      if p["kind"] in ("public", "housing")]) > 0
    cv.paint(forecourt & (k == KIND_CODE["public"]), asphalt)
    concrete = lerp((150, 149, 143), (118, 116, 110), smoothstep(0.55, 0.8, n20)) * grain[..., None]
    cv.paint(k == KIND_CODE["factory"], concrete)
    sand = lerp((186, 166, 132), (200, 184, 150), n6) * (0.95 + 0.1 * n1)[..., None]
    cv.paint(k == KIND_CODE["school"], sand)
    weedy = lerp((164, 158, 144), (112, 120, 80), smoothstep(0.58, 0.75, n20 * 0.7 + n6 * 0.3))
    cv.paint(k == KIND_CODE["lot"], weedy * (0.85 + 0.3 * n1)[..., None])

    # Paddies: bluish green in rows, patchy growth; a few still flooded.
    rows5 = np.sin(perp * (2 * math.pi / 5.0))
    growth = (1 + 0.09 * rows5 + 0.16 * (n6 - 0.5) + 0.14 * (n20 - 0.5) + 0.2 * (n2 - 0.5))
    green = lerp((62, 104, 90), (112, 142, 76), p1) * growth[..., None]
    water = lerp((56, 76, 86), (88, 108, 114), n20) + lerp((0, 0, 0), (16, 24, 10), (rows5 > 0.5) * 1.0)
    paddy = np.where((p2 < 0.12)[..., None], water, green) * (0.9 + 0.2 * n1)[..., None]
    cv.paint(k == KIND_CODE["paddy"], paddy)

    # Fields: crop rows on soil, bare ploughed soil, or full leafy cover.
    period = 4.0 + 2.0 * p1
    phase = (perp / period) % 1.0
    crop_row = smoothstep(0.0, 0.15, phase) * (1 - smoothstep(0.45, 0.6, phase))
    striped = lerp((140, 108, 78), (82, 118, 56), crop_row * (0.55 + 0.45 * n2) * (0.7 + 0.5 * n20))
    bare = lerp((150, 118, 86), (126, 98, 70), 0.5 + 0.5 * np.sin(perp * (2 * math.pi / 3.0)))
    leafy = lerp((90, 124, 58), (116, 140, 70), n2) * (1 + 0.08 * np.sin(perp * 2.1))[..., None]
    field = np.where((p2 < 0.5)[..., None], striped, np.where((p2 < 0.75)[..., None], bare, leafy))
    cv.paint(k == KIND_CODE["field"],
             field * (0.9 + 0.16 * n1 + 0.14 * (n20 - 0.5) + 0.08 * (n6 - 0.5))[..., None])

    forest_floor = lerp((30, 48, 30), (58, 76, 44), n6) * grain[..., None]
    cv.paint(k == KIND_CODE["forest"], forest_floor)
    lawn = lerp((92, 132, 64), (122, 152, 82), 0.5 * n6 + 0.5 * n20) * (0.94 + 0.1 * n1)[..., None]
    cv.paint(k == KIND_CODE["park"], lawn)

    # Lot edges: grassy ridges between fields, walls and hedges between yards.
    edge = np.zeros(pid.shape, bool)
    edge[1:, :] |= pid[1:, :] != pid[:-1, :]
    edge[:-1, :] |= pid[:-1, :] != pid[1:, :]
    edge[:, 1:] |= pid[:, 1:] != pid[:, :-1]
    edge[:, :-1] |= pid[:, :-1] != pid[:, 1:]
    farm = (k == KIND_CODE["paddy"]) | (k == KIND_CODE["field"])
    wide = edge.copy()
    wide[1:, :] |= edge[:-1, :]
    wide[:, 1:] |= edge[:, :-1]
    ridge = lerp((118, 134, 84), (150, 156, 108), n6) * grain[..., None]
    cv.paint(wide & farm, ridge)
    yards = (k == KIND_CODE["house"]) | (k == KIND_CODE["farm"]) | (k == KIND_CODE["public"])
    wall = np.where((n20 > 0.5)[..., None], np.float32([176, 173, 166]),
                    np.float32([70, 96, 58])) * grain[..., None]
    cv.paint(edge & yards & (n1 < 0.85), wall)
    return pid, k


def render_park_and_school(cv, parcels):
    """Park paths and sandpit, the school track."""
    for p in parcels:
        if p["kind"] == "park":
            minx, maxx, miny, maxy = p["geom"].GetEnvelope()
            paths = [make_line([(minx, miny), (maxx, maxy)]), make_line([(minx, maxy), (maxx, miny)]),
                     make_line([((minx + maxx) / 2, miny), ((minx + maxx) / 2, maxy)])]
            geoms = [(pl.Buffer(1.3, 4).Intersection(p["geom"]), 1) for pl in paths]
            cx, cy = (minx + maxx) / 2, (miny + maxy) / 2
            pit = ogr.Geometry(ogr.wkbPoint)
            pit.AddPoint_2D(cx - 25, cy + 8)
            geoms.append((pit.Buffer(9, 8), 2))
            m = burn(geoms)
            cv.paint(m == 1, lerp((176, 164, 140), (196, 186, 160), cv.n6) * (0.92 + 0.12 * cv.n1)[..., None])
            cv.paint(m == 2, lerp((196, 180, 146), (214, 200, 170), cv.n2))
        if p["kind"] == "school":
            cx, cy = to_px(*P(385, 745))
            e = ((cv.cols - cx) / 60.0) ** 2 + ((cv.rows - cy) / 26.0) ** 2
            for radius in (1.0, 0.86):
                ring = np.abs(np.sqrt(e) - radius) < 0.012
                cv.paint(ring, np.float32([222, 218, 206]))


def road_markings(roads):
    lines = []
    for r in roads:
        w = r["width"]
        if r["kind"] == "国道":
            lines += [(make_line(r["pts"]), 1)]
            for d in (-w / 2 + 2.8, w / 2 - 2.8):
                lines.append((make_line(offset_line(r["pts"], d)), 1))
            for d in (-(w / 2 - 2.8) / 2, (w / 2 - 2.8) / 2):
                lines += [(g, 1) for g in dashes(offset_line(r["pts"], d), 5, 7)]
        elif r["kind"] == "県道" or r["width"] >= 10:
            lines += [(g, 1) for g in dashes(r["pts"], 5, 5)]
            for d in (-w / 2 + 2.8, w / 2 - 2.8):
                lines.append((make_line(offset_line(r["pts"], d)), 1))
        elif r["kind"] == "市道" and w >= 6:
            for d in (-w / 2 + 0.6, w / 2 - 0.6):
                lines.append((make_line(offset_line(r["pts"], d)), 2))
    return lines


def render_roads(cv, roads):
    order = sorted(roads, key=lambda r: (CLASS_RANK[r["kind"]], r["fid"]))
    rc = burn([(r["surface"], CLASS_RANK[r["kind"]]) for r in order])
    count = burn([(r["surface"], 1) for r in roads], add=True)
    carriage = burn([(r["surface"] if r["width"] < 10 else
                      make_line(r["pts"]).Buffer(r["width"] / 2 - 2.5, 8), 1) for r in roads]) > 0
    n1, n6, n20, n80 = cv.n1, cv.n6, cv.n20, cv.n80
    grain = (0.93 + 0.12 * n1 + 0.05 * (n6 - 0.5))[..., None]
    tones = {4: ((76, 77, 80), (92, 92, 94)), 3: ((84, 84, 87), (100, 100, 101)),
             2: ((98, 98, 98), (124, 122, 118)), 1: ((146, 143, 136), (170, 166, 156))}
    for rank, (c0, c1) in tones.items():
        patch = smoothstep(0.55, 0.75, n20 * 0.6 + n80 * 0.4) if rank == 2 else 0.4 * n80
        cv.paint(rc == rank, lerp(c0, c1, patch) * grain)
    sidewalk = (rc > 0) & ~carriage
    cv.paint(sidewalk, lerp((158, 156, 150), (176, 174, 168), n6) * grain)
    marks = burn(road_markings(roads), all_touched=True)
    ok = carriage & (count == 1)
    white = np.float32([222, 222, 216])
    m = (marks == 1) & ok
    cv.img[m] = cv.img[m] * 0.25 + white * 0.75
    m = (marks == 2) & ok
    cv.img[m] = cv.img[m] * 0.5 + white * 0.5
    return rc


def gable_halves(part):
    """Split a rectangle along its long axis; each half gets its own light."""
    cx, cy, L, D, ang = part
    if D > L:
        L, D, ang = D, L, ang + math.pi / 2
    nx, ny = -math.sin(ang), math.cos(ang)
    halves = []
    for s in (-1, 1):
        hx, hy = cx + s * nx * D / 4, cy + s * ny * D / 4
        halves.append((orect(hx, hy, L, D / 2, ang), (s * nx, s * ny), (hx, hy, L, D / 2, ang)))
    return halves


SUN = (-0.7071, 0.7071)      # light from the north-west
CAR_COLORS = [(35, (226, 226, 222)), (25, (176, 179, 183)), (14, (32, 34, 38)),
              (8, (112, 114, 118)), (6, (150, 34, 32)), (6, (40, 62, 118)), (6, (196, 186, 160))]


def car_list(parcels, buildings, roads):
    """Parked cars on drives and car parks, a few on the main roads: (cx, cy, ang, color)."""
    cars = []
    by_lot = {}
    for b in buildings:
        for i, p in enumerate(parcels):
            if b["geom"].Within(p["geom"].Buffer(0.01)):
                by_lot.setdefault(i, []).append(b)
                break
    for i, p in enumerate(parcels):
        rng = Rng("cars", p["fid"])
        if p["kind"] not in ("house", "shop", "public", "farm", "housing") or i not in by_lot:
            continue
        lot = p["geom"].Buffer(-0.4, 2)
        blocked = [b["geom"].Buffer(0.6, 2) for b in by_lot[i]]
        _, a, n, _ = nearest_road(p["geom"], roads)
        amin, amax, bmin, bmax = frame_range(p["geom"], a, n)
        wanted = {"house": rng.randint(0, 2), "farm": 2, "shop": int(p["geom"].GetArea() / 90)}.get(
            p["kind"], int(p["geom"].GetArea() / 300))
        if p["kind"] in ("public", "housing"):
            lot = p["geom"].Buffer(-4.4, 2)
        for _ in range(wanted * 6):
            if wanted == 0:
                break
            if p["kind"] == "house":
                ca, cb = rng.uniform(amin + 2, amax - 2), bmin + rng.uniform(2.6, 4.5)
            else:
                ca = amin + 1.5 + 2.6 * rng.randint(0, max(0, int((amax - amin - 3) / 2.6)))
                depth = bmax - bmin - 2.6 if p["kind"] == "shop" else 10.0
                cb = bmin + rng.uniform(2.6, max(2.7, depth))
            cx, cy = ca * a[0] + cb * n[0], ca * a[1] + cb * n[1]
            ang = math.atan2(n[1], n[0])      # parked nose towards the road
            g = orect(cx, cy, 4.4, 1.8, ang)
            if g.Within(lot) and not any(g.Intersects(o) for o in blocked):
                cars.append((cx, cy, ang, rng.weighted(CAR_COLORS)))
                blocked.append(g.Buffer(0.5, 2))
                wanted -= 1
    for r in roads:
        if r["kind"] not in ("国道", "県道"):
            continue
        rng = Rng("traffic", r["fid"])
        for side in (-1, 1):
            lane = offset_line(r["pts"], side * (1.6 if r["kind"] == "県道" else 4.0))
            for k in range(len(lane) - 1):
                (x1, y1), (x2, y2) = lane[k], lane[k + 1]
                seg = math.hypot(x2 - x1, y2 - y1)
                t = rng.uniform(0, 1)
                if not rng.chance(seg / 110.0):
                    continue
                cx, cy = x1 + (x2 - x1) * t, y1 + (y2 - y1) * t
                if X0 + 3 < cx < X1 - 3 and Y0 + 3 < cy < Y1 - 3:
                    cars.append((cx, cy, math.atan2(y2 - y1, x2 - x1), rng.weighted(CAR_COLORS)))
    return cars


def render_buildings(cv, buildings, cars):
    # Shadows: each roof part swept towards the south-east by its height.
    shadows = []
    for b in buildings:
        d = 0.32 * (b["floors"] * 3.0 + 1.0)
        for cx, cy, L, D, ang in b["parts"]:
            r = orect(cx, cy, L, D, ang)
            moved = orect(cx + d, cy - d, L, D, ang)
            both = ogr.Geometry(ogr.wkbMultiPolygon)
            both.AddGeometry(r)
            both.AddGeometry(moved)
            shadows.append((both.ConvexHull(), 1))
    for cx, cy, ang, _ in cars:
        shadows.append((orect(cx + 0.5, cy - 0.5, 4.4, 1.8, ang), 1))
    shadow = burn(shadows) > 0
    bid = burn([(b["geom"], i + 1) for i, b in enumerate(buildings)])
    cv.img[shadow & (bid == 0)] *= np.float32([0.5, 0.53, 0.62])

    feats, color, bright, rtype, rang = [], [(0, 0, 0)], [1.0], [0], [0.0]
    for b in buildings:
        rng = Rng("roof", b["fid"])
        for part in b["parts"]:
            if b["roof"] in ("gable", "metal"):
                for g, normal, _ in gable_halves(part):
                    feats.append((g, len(color)))
                    color.append(b["color"])
                    bright.append(1.0 + 0.24 * (normal[0] * SUN[0] + normal[1] * SUN[1]))
                    rtype.append(2 if b["roof"] == "metal" else 1)
                    rang.append(part[4] if part[2] >= part[3] else part[4] + math.pi / 2)
            else:
                feats.append((orect(*part), len(color)))
                color.append(b["color"])
                bright.append(1.0)
                rtype.append(0)
                rang.append(part[4])
        # Details: solar panels on a sunny slope, machinery on flat roofs.
        if b["solar"] and b["roof"] == "gable":
            for _, normal, (hx, hy, L, D, ang) in gable_halves(b["parts"][0]):
                if normal[1] < -0.5:
                    feats.append((orect(hx, hy, L * 0.6, D * 0.6, ang), len(color)))
                    color.append((38, 46, 70))
                    bright.append(1.0)
                    rtype.append(3)
                    rang.append(ang)
        if b["roof"] == "flat":
            cx, cy, L, D, ang = b["parts"][0]
            for _ in range(rng.randint(1, 3) if L * D > 150 else 0):
                ux = rng.uniform(-L / 2 + 3, L / 2 - 3)
                uy = rng.uniform(-D / 2 + 3, D / 2 - 3)
                px = cx + ux * math.cos(ang) - uy * math.sin(ang)
                py = cy + ux * math.sin(ang) + uy * math.cos(ang)
                feats.append((orect(px, py, rng.uniform(1.5, 3), rng.uniform(1.5, 2.5), ang), len(color)))
                color.append((212, 212, 208))
                bright.append(1.05)
                rtype.append(0)
                rang.append(ang)
    for cx, cy, ang, col in cars:
        feats.append((orect(cx, cy, 4.4, 1.8, ang), len(color)))
        color.append(col)
        bright.append(1.0)
        rtype.append(4)
        rang.append(ang)
        # glass, a little behind the middle of the car
        feats.append((orect(cx - 0.3 * math.cos(ang), cy - 0.3 * math.sin(ang), 2.2, 1.5, ang),
                      len(color)))
        color.append(tuple(c * 0.3 + 10 for c in col))
        bright.append(1.0)
        rtype.append(4)
        rang.append(ang)
    part_id = burn(feats)
    color = np.asarray(color, np.float32)
    bright = np.asarray(bright, np.float32)
    rtype = np.asarray(rtype, np.int32)
    rang = np.asarray(rang, np.float32)
    roof = part_id > 0
    a = rang[part_id]
    along = cv.cols * np.cos(a) - cv.rows * np.sin(a)
    across = cv.cols * np.sin(a) + cv.rows * np.cos(a)
    t = rtype[part_id]
    texture = 0.95 + 0.08 * cv.n1 + 0.06 * (cv.n20 - 0.5)
    texture = np.where(t == 2, texture * (1 + 0.06 * np.sin(along * (2 * math.pi / 2.2))), texture)
    texture = np.where(t == 1, texture * (1 + 0.03 * np.sin(across * (2 * math.pi / 1.6))), texture)
    texture = np.where(t == 3, 1 + 0.25 * ((np.abs(np.sin(along * math.pi / 2.0)) < 0.3) |
                                           (np.abs(np.sin(across * math.pi / 3.0)) < 0.3)), texture)
    rgb = color[part_id] * (bright[part_id] * texture)[..., None]
    cv.paint(roof, rgb)
    edge = np.zeros(bid.shape, bool)
    edge[1:, :] |= bid[1:, :] != bid[:-1, :]
    edge[:-1, :] |= bid[:-1, :] != bid[1:, :]
    edge[:, 1:] |= bid[:, 1:] != bid[:, :-1]
    edge[:, :-1] |= bid[:, :-1] != bid[:, 1:]
    cv.img[edge & (bid > 0)] *= 0.8
    ridge = np.zeros(bid.shape, bool)
    ridge[1:, :] |= part_id[1:, :] != part_id[:-1, :]
    ridge[:, 1:] |= part_id[:, 1:] != part_id[:, :-1]
    cv.img[ridge & roof & ~edge & (rtype[part_id] < 3)] *= 0.86
    return bid


TREE_GREENS = [(52, 88, 45), (70, 100, 50), (40, 75, 42), (84, 110, 58), (60, 92, 62)]


def tree_list(parcels, buildings, roads, pid):
    trees = []

    def free(x, y, lot, blocked):
        pt = ogr.Geometry(ogr.wkbPoint)
        pt.AddPoint_2D(x, y)
        return lot.Contains(pt) and not any(g.Contains(pt) for g in blocked)

    lot_buildings = {}
    for b in buildings:
        c = b["geom"].Centroid()
        col, row = to_px(c.GetX(), c.GetY())
        i = pid[min(H_PX - 1, max(0, int(round(row)))), min(W_PX - 1, max(0, int(round(col))))]
        lot_buildings.setdefault(i, []).append(b["geom"].Buffer(2.0, 2))

    for i, p in enumerate(parcels):
        rng = Rng("trees", p["fid"])
        g = p["geom"]
        kind = p["kind"]
        blocked = lot_buildings.get(i + 1, [])
        minx, maxx, miny, maxy = g.GetEnvelope()
        if kind == "forest":
            step = 3.6
            inner = g          # crowns meet across lot lines
            y = miny
            while y < maxy:
                x = minx
                while x < maxx:
                    tx, ty = x + rng.uniform(-1.2, 1.2), y + rng.uniform(-1.2, 1.2)
                    pt = ogr.Geometry(ogr.wkbPoint)
                    pt.AddPoint_2D(tx, ty)
                    if inner.Contains(pt):
                        trees.append((tx, ty, rng.uniform(2.2, 3.8), rng.randint(0, 4), 0.8))
                    x += step
                y += step
            continue
        if kind in ("house", "farm", "public", "school", "park", "housing"):
            inner = g.Buffer(-1.2, 2)
            if kind == "park":
                n_trees = int(g.GetArea() / 120)
            elif kind == "farm":
                n_trees = 14
            elif kind in ("school", "public", "housing"):
                n_trees = int(g.GetArea() / 400)
            else:
                n_trees = rng.randint(0, 3)
            tries = 0
            while n_trees > 0 and tries < 60:
                tries += 1
                if kind in ("park", "school", "farm") and rng.chance(0.7):
                    # Planted along the edges.
                    side = rng.randint(0, 3)
                    t = rng.random()
                    ins = rng.uniform(2.5, 5)
                    tx = [minx + ins, maxx - ins, minx + t * (maxx - minx), minx + t * (maxx - minx)][side]
                    ty = [miny + t * (maxy - miny), miny + t * (maxy - miny), miny + ins, maxy - ins][side]
                else:
                    tx, ty = rng.uniform(minx, maxx), rng.uniform(miny, maxy)
                if kind == "park" and (abs((tx - minx) / (maxx - minx) - (ty - miny) / (maxy - miny)) < 0.06):
                    continue
                if free(tx, ty, inner, blocked):
                    r = rng.uniform(2.5, 4.5) if kind != "house" else rng.uniform(1.4, 2.8)
                    trees.append((tx, ty, r, rng.randint(0, 4), 1.0))
                    n_trees -= 1
    # Street trees along the station avenue.
    for r in roads:
        if r["name"] == "駅前通り":
            rng = Rng("street trees")
            for side in (-1, 1):
                line = offset_line(r["pts"], side * (r["width"] / 2 - 1.2))
                (x0, y0), (x1, y1) = line[0], line[-1]
                L = math.hypot(x1 - x0, y1 - y0)
                s = 6.0
                while s < L - 6:
                    tx, ty = x0 + (x1 - x0) * s / L, y0 + (y1 - y0) * s / L
                    u = tx - X0
                    if all(abs(u - cross) > 12 for cross in (320, 440, 600, 760, 880)):
                        trees.append((tx, ty, rng.uniform(1.8, 2.4), 3, 1.0))
                    s += 10.0
    return trees


def render_trees(cv, trees):
    img = cv.img
    for tx, ty, r_m, ci, _ in trees:          # shadows first, canopies stay lit
        col, row = to_px(tx, ty)
        r = r_m / RES
        sx, sy = col + 0.55 * r, row + 0.55 * r
        c0, c1 = int(max(0, sx - r - 1)), int(min(W_PX, sx + r + 2))
        r0, r1 = int(max(0, sy - r - 1)), int(min(H_PX, sy + r + 2))
        if c0 >= c1 or r0 >= r1:
            continue
        d = np.hypot(cv.cols[:, c0:c1] - sx, cv.rows[r0:r1] - sy)
        m = d < r * (0.85 + 0.3 * cv.n2[r0:r1, c0:c1])
        img[r0:r1, c0:c1][m] *= np.float32([0.55, 0.58, 0.66])
    greens = np.asarray(TREE_GREENS, np.float32)
    for tx, ty, r_m, ci, dark in trees:
        col, row = to_px(tx, ty)
        r = r_m / RES
        c0, c1 = int(max(0, col - r - 1)), int(min(W_PX, col + r + 2))
        r0, r1 = int(max(0, row - r - 1)), int(min(H_PX, row + r + 2))
        if c0 >= c1 or r0 >= r1:
            continue
        dx = cv.cols[:, c0:c1] - col
        dy = cv.rows[r0:r1] - row
        d = np.hypot(dx, dy)
        m = d < r * (0.78 + 0.34 * cv.n2[r0:r1, c0:c1])
        shade = 1.0 + 0.35 * np.clip(-(dx + dy) / (1.414 * r), -1, 1) - 0.15 * (d / r) ** 2
        leaf = 0.8 + 0.35 * cv.n1[r0:r1, c0:c1] * 0.5 + 0.35 * cv.n2[r0:r1, c0:c1] * 0.5
        rgb = greens[ci] * dark * (shade * leaf)[..., None]
        img[r0:r1, c0:c1][m] = rgb[m]


def finish(cv):
    img = cv.img
    # A little optical softness, light falloff and sensor noise.
    blur = img.copy()
    blur[1:-1] = (img[:-2] + 2 * img[1:-1] + img[2:]) / 4
    out = blur.copy()
    out[:, 1:-1] = (blur[:, :-2] + 2 * blur[:, 1:-1] + blur[:, 2:]) / 4
    img = 0.4 * img + 0.6 * out
    img *= (0.96 + 0.08 * cv.n80)[..., None]
    img += ((cv.n1b - 0.5) * 5.0)[..., None]
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def write_photos(rgb):
    for sub in ("jpg", "tif"):
        os.makedirs(os.path.join(PHOTOS, sub), exist_ok=True)
    sw, sh = int(SHEET_W / RES), int(SHEET_H / RES)
    wkt = srs_of(EPSG_PLANE).ExportToWkt()
    for number, row, col, (x0, y0, x1, y1) in sheet_list():
        tile = rgb[(row - 1) * sh: row * sh, (col - 1) * sw: col * sw]
        mem = gdal.GetDriverByName("MEM").Create("", sw, sh, 3, gdal.GDT_Byte)
        mem.SetGeoTransform((x0, RES, 0.0, y1, 0.0, -RES))
        mem.SetProjection(wkt)
        for b in range(3):
            band = mem.GetRasterBand(b + 1)
            band.WriteArray(tile[:, :, b])
            band.SetColorInterpretation(gdal.GCI_RedBand + b)
        jpg = os.path.join(PHOTOS, "jpg", number + ".jpg")
        gdal.GetDriverByName("JPEG").CreateCopy(jpg, mem, options=["QUALITY=%d" % JPEG_QUALITY])
        with open(os.path.join(PHOTOS, "jpg", number + ".jgw"), "w", newline="\n") as f:
            # world files give the centre of the upper-left pixel
            f.write("%.4f\n0.0000\n0.0000\n%.4f\n%.4f\n%.4f\n"
                    % (RES, -RES, x0 + RES / 2, y1 - RES / 2))
        tif = os.path.join(PHOTOS, "tif", number + ".tif")
        gdal.GetDriverByName("GTiff").CreateCopy(
            tif, mem, options=["COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=%d" % JPEG_QUALITY,
                               "TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"])
        mem = None


def render_photos(parcels, buildings, roads):
    cv = Canvas()
    pid, _ = render_ground(cv, parcels, buildings, roads)
    render_park_and_school(cv, parcels)
    render_roads(cv, roads)
    render_buildings(cv, buildings, car_list(parcels, buildings, roads))
    render_trees(cv, tree_list(parcels, buildings, roads, pid))
    return finish(cv)


# ---------------------------------------------------------------------------
# Projects

SCHEMES = {
    "old": {"title": "旧測量", "parcel": "#73f3ead6", "parcel_line": "#a08a68",
            "building": "#bfd8a58a", "building_line": "#7a4630", "road": "#7c7c7c"},
    "new": {"title": "新測量", "parcel": "#73e2efdc", "parcel_line": "#6f9464",
            "building": "#bfa9c1de", "building_line": "#34557e", "road": "#5a5a66"},
}


def project_text(title, scheme, gpkg, sheets, crs, extent, fmt):
    s = SCHEMES[scheme]
    ext = ",".join(fmt % v for v in extent)
    lines = [
        "# %s: demo town, written by scripts/make_demo.py" % title,
        "[project]",
        "format=orvanta-project 1",
        "crs=%s" % crs,
        "extent=%s" % ext,
        "",
        # sheets at the bottom: a basemap layer on top would catch every click
        "[layer]",
        "name=図郭",
        "source=%s" % sheets,
        "area_color=#00ffffff",
        "outline_color=#8b0000",
        "outline_width=-2",
        "label_field=図郭番号",
        "basemap=1",
        "",
        "[layer]",
        "name=筆界",
        "source=%s|layername=parcels" % gpkg,
        "group=基盤地図",
        "area_color=%s" % s["parcel"],
        "outline_color=%s" % s["parcel_line"],
        "outline_width=-1",
        "label_field=地番",
        "",
        "[layer]",
        "name=建物",
        "source=%s|layername=buildings" % gpkg,
        "group=基盤地図",
        "area_color=%s" % s["building"],
        "outline_color=%s" % s["building_line"],
        "outline_width=-1",
        "",
        "[layer]",
        "name=道路",
        "source=%s|layername=roads" % gpkg,
        "group=基盤地図",
        "line_color=%s" % s["road"],
        "line_width=-3",
        "label_field=路線名",
        "",
    ]
    return "\n".join(lines)


def geographic_extent():
    tr = osr.CoordinateTransformation(srs_of(EPSG_PLANE), srs_of(EPSG_GEO))
    g = box(X0, Y0, X1, Y1)
    g.Segmentize(50.0)
    g.Transform(tr)
    minx, maxx, miny, maxy = g.GetEnvelope()
    return (minx, miny, maxx, maxy)


def write_text(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


# ---------------------------------------------------------------------------

def main():
    for path in (DATA, PHOTOS):
        if os.path.isdir(path):
            shutil.rmtree(path)
    os.makedirs(DATA)

    old_roads, new_roads = build_roads(False), build_roads(True)
    old_parcels = build_parcels(old_roads)
    old_buildings = build_buildings(old_parcels, old_roads)
    new_parcels, new_buildings, changes, demolished, built = new_survey(
        old_parcels, old_buildings, new_roads)

    old_layers = vector_layers(old_roads, old_buildings, old_parcels)
    new_layers = vector_layers(new_roads, new_buildings, new_parcels)
    write_gpkg(os.path.join(DATA, "old.gpkg"), old_layers, EPSG_PLANE)
    write_gpkg(os.path.join(DATA, "new.gpkg"), new_layers, EPSG_PLANE)
    write_gpkg(os.path.join(DATA, "new_geographic.gpkg"), to_geographic(new_layers), EPSG_GEO)
    write_sheets(os.path.join(DATA, "sheets.shp"), EPSG_PLANE)
    write_sheets(os.path.join(DATA, "sheets_geographic.shp"), EPSG_GEO)

    write_photos(render_photos(new_parcels, new_buildings, new_roads))

    # the two windows start side by side, each taller than wide: open on a strip through
    # the town centre as tall as the town and narrower than any such window, so that
    # the town fills both windows
    centre, half = (X0 + X1) / 2, (Y1 - Y0) / 5
    plane_extent = (centre - half, Y0, centre + half, Y1)
    write_text(os.path.join(DEMO, "old.ttkproject"),
               project_text("旧測量", "old", "data/old.gpkg", "data/sheets.shp",
                            "EPSG:%d" % EPSG_PLANE, plane_extent, "%.3f"))
    write_text(os.path.join(DEMO, "new.ttkproject"),
               project_text("新測量", "new", "data/new.gpkg", "data/sheets.shp",
                            "EPSG:%d" % EPSG_PLANE, plane_extent, "%.3f"))
    write_text(os.path.join(DEMO, "new_geographic.ttkproject"),
               project_text("新測量 (経緯度)", "new", "data/new_geographic.gpkg",
                            "data/sheets_geographic.shp", "EPSG:%d" % EPSG_GEO,
                            geographic_extent(), "%.8f"))

    for name, layers in (("old", old_layers), ("new", new_layers)):
        print("%s: %s" % (name, ", ".join("%s %d" % (l[0], len(l[3])) for l in layers)))
    for line in changes:
        print("change: " + line)
    # what the program's difference tool must find between the two building layers
    renamed = sum(1 for line in changes if line.startswith("building fid") and " renamed " in line)
    print("differences of buildings: added %d, removed %d, changed %d"
          % (len(built), len(demolished), renamed))


if __name__ == "__main__":
    main()
