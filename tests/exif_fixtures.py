"""Makes the photographs the EXIF tests read: small JPEGs drawn by
ImageMagick's `convert`, tagged by `exiftool` in both TIFF byte orders, with
GPS positions in both hemispheres; plus a JPEG without EXIF, one whose APP1
segment carries XMP only, and PNG, GIF and TIFF images.

    /usr/bin/python3 tests/exif_fixtures.py OUTDIR

writes the images into OUTDIR and OUTDIR/manifest.tsv, exiftool's own
reading of them, one line per value:

    FILE <tab> GROUP <tab> TAG-NUMBER <tab> VALUE

GROUP is IFD0, ExifIFD or GPS; VALUE is exiftool's value without print
conversion (-n), list items separated by spaces.  One more line per GPS
photograph gives the signed position: FILE <tab> POSITION <tab> LAT <tab> LON.
"""
import json
import os
import subprocess
import sys

COMMON = [
    "-Make=Nerita", "-Model=Field Camera 2", "-Software=exif fixtures", "-Artist=Test Suite",
    "-DateTimeOriginal=2026:12:21 09:30:00", "-Orientation#=6", "-XResolution=72", "-YResolution=72",
    "-ResolutionUnit#=2", "-ExposureTime=0.004", "-FNumber=2.8", "-ExposureProgram#=3", "-ISO=200",
    "-ShutterSpeedValue=0.00390625", "-ApertureValue=4", "-ExposureCompensation=-0.5",
    "-MaxApertureValue=2.8", "-MeteringMode#=5", "-LightSource#=11", "-ExifIFD:Flash#=24", "-FocalLength=35",
    "-ColorSpace#=65535", "-ExifImageWidth=32", "-ExifImageHeight=24", "-SensingMethod#=2",
    "-ExposureMode#=1", "-WhiteBalance#=1", "-FocalLengthIn35mmFormat=50", "-SceneCaptureType#=2",
    "-GainControl#=1", "-Contrast#=2", "-Saturation#=1", "-Sharpness#=1", "-SubjectDistanceRange#=3",
    "-ImageUniqueID=0123456789abcdef0123456789abcdef",
]

GPS_EXTRA = ["-GPSAltitude=120.5", "-GPSAltitudeRef#=0", "-GPSTimeStamp=12:34:56", "-GPSDateStamp=2026:12:21",
             "-GPSMapDatum=WGS-84"]

# name, byte order, (lat, lat ref, lon, lon ref) or None
PHOTOS = [
    ("gps_ne_ii.jpg", "II", ("45 30 0", "N", "9 15 36", "E")),
    ("gps_ne_mm.jpg", "MM", ("51 28 38.4", "N", "0 0 5.31", "E")),
    ("gps_sw_ii.jpg", "II", ("33 51 24.12", "S", "70 40 12.5", "W")),
    ("gps_sw_mm.jpg", "MM", ("22 54 24.48", "S", "43 10 22.44", "W")),
    ("exif_ii.jpg", "II", None),
    ("exif_mm.jpg", "MM", None),
]

GROUPS = ("IFD0", "ExifIFD", "GPS")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def exiftool_reading(path):
    out = subprocess.run(["exiftool", "-n", "-j", "-G1", "-D", "-IFD0:all", "-ExifIFD:all", "-GPS:all",
                          "-Composite:GPSLatitude", "-Composite:GPSLongitude", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)[0]


def value_text(v):
    if isinstance(v, float):
        return repr(v)
    return str(v)


def make(outdir):
    os.makedirs(outdir, exist_ok=True)
    base = os.path.join(outdir, "plain.jpg")
    run("convert", "-size", "32x24", "gradient:skyblue-navy", base)
    for ext in ("png", "gif", "tif"):
        run("convert", "-size", "8x8", "xc:orange", os.path.join(outdir, "image." + ext))
    xmp = os.path.join(outdir, "xmp.jpg")
    run("cp", base, xmp)
    run("exiftool", "-q", "-overwrite_original", "-XMP:Title=no exif here", xmp)

    lines = []
    for name, order, gps in PHOTOS:
        path = os.path.join(outdir, name)
        run("cp", base, path)
        args = ["exiftool", "-q", "-overwrite_original", "-ExifByteOrder=" + order] + COMMON
        if gps:
            lat, lat_ref, lon, lon_ref = gps
            args += ["-GPSLatitude=" + lat, "-GPSLatitudeRef=" + lat_ref,
                     "-GPSLongitude=" + lon, "-GPSLongitudeRef=" + lon_ref] + GPS_EXTRA
        run(*args, path)
        reading = exiftool_reading(path)
        for key, entry in reading.items():
            group, _, _ = key.partition(":")
            if group in GROUPS and isinstance(entry, dict):
                lines.append(f"{name}\t{group}\t{entry['id']}\t{value_text(entry['val'])}")
        if gps:
            lat, lon = reading["Composite:GPSLatitude"]["val"], reading["Composite:GPSLongitude"]["val"]
            lines.append(f"{name}\tPOSITION\t{lat!r}\t{lon!r}")
    with open(os.path.join(outdir, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    make(sys.argv[1])
