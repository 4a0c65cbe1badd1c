#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: make-seeds.py <output-folder>

One folder per target, a few small inputs each: archives made here, the
test licence files, command lines, progress records, version files and
package URLs. Text for the wide-character parsers is UTF-16LE."""
import io
import os
import sys
import zipfile

root = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def wide(text):
    return text.encode("utf-16-le")


def archive(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buffer.getvalue()


put("fuzz_unzip", "deflated.zip", archive([("a.txt", b"hello " * 50), ("dir/b.bin", bytes(range(256)))]))
put("fuzz_unzip", "stored.zip", archive([("BPTS.msi", b"\xd0\xcf\x11\xe0" + b"x" * 100)], zipfile.ZIP_STORED))
put("fuzz_unzip", "twice.zip", archive([("a.txt", b"first"), ("A.TXT", b"second")]))
put("fuzz_unzip", "climb.zip", archive([("../out.txt", b"outside"), ("ok.txt", b"inside")]))
# The extraction target takes the cap first: odd for none, else 64 bytes a step.
for name in os.listdir(os.path.join(root, "fuzz_unzip")):
    with open(os.path.join(root, "fuzz_unzip", name), "rb") as f:
        data = f.read()
    put("fuzz_extract", name, b"\x01" + data)
    put("fuzz_extract", "capped-" + name, b"\x08" + data)
put("fuzz_extract", "folders.zip", b"\x01" + archive([("a/", b""), ("a/b/c.txt", b"deep"), ("a\\d.txt", b"back"),
                                                       ("x. /y.txt", b"dots"), ("C:/z.txt", b"drive")]))

eula = os.path.join(here, "..", "packages", "eula")
with open(os.path.join(eula, "BltwLicense.ini"), "rb") as f:
    put("fuzz_licenseini", "BltwLicense.ini", b"\x10" + f.read())
put("fuzz_licenseini", "small.ini", b"\x03[US]\nCountry = United States\nLCID = 1033;4105\nLicenseFile = us.rtf\n")
for name in sorted(os.listdir(eula)):
    if name.endswith(".rtf"):
        with open(os.path.join(eula, name), "rb") as f:
            put("fuzz_rtf", name, b"\x40" + f.read())
put("fuzz_rtf", "nested.rtf", b"\x07{\\rtf1{\\fonttbl{\\f0 Arial;}}{{{{x}}}}\\bin4 {{{{ \\par}")

for i, line in enumerate(["/quiet /norestart /log \"C:\\x y\\s.log\"", "/passive /source \\\\srv\\share\\Tessal",
                          "/rsar /q -forcerestart /a", "/layout D:\\lay /quiet", "/v \"C:\\a b.exe\"", "/log /quiet",
                          "  \t/A  ", "-LOG x -Passive"]):
    put("fuzz_cmdline", "line%d" % i, wide(line))

put("fuzz_progress", "install", wide("1: 0 2: 416914 3: 0 4: 1\n1: 2 2: 24000 3: 0 4: 0 \n1: 2 2: 1000\n"
                                     "1: 0 2: 5000 3: 1 4: 0\n1: 2 2: 300\n1: 1 2: 10 3: 1\n"))

# The manifest target's records: a name's index (OPERATION, TESSALDB,
# BASEURL, MINIMUM_MSI, "1", "2", VC9_INSTALL, VC9_PROPERTIES,
# TESSAL_SHA256, SERVERORIGIN), a 16-bit byte count, the stored value.
def entry(index, value):
    return bytes([index]) + len(value).to_bytes(2, "little") + value


put("fuzz_manifest", "typical", entry(0, wide("DEFAULT\0")) + entry(2, wide("http://127.0.0.1:48080/esd/\0")) +
    entry(3, wide("301\0")) + entry(4, wide("MSI\0")) + entry(6, wide("VC9\\vcredist_x86.exe\0")) +
    entry(9, wide("https://downloads.example.com\0")))
put("fuzz_manifest", "damaged", entry(0, wide("install")) + entry(1, b"T\x00E\x00S") + entry(8, wide("0" * 64)))

# The package list's records name "1" to "4", then fields of packages A and
# B (see the target's table), and EULA_SHA256.
put("fuzz_packagelist", "two", entry(0, wide("A\0")) + entry(1, wide("B\0")) + entry(4, wide("Visual C++\0")) +
    entry(5, wide("VC9/vcredist_x86.exe\0")) + entry(7, wide("WIN32\0")) + entry(12, wide("Tessal\0")) +
    entry(13, wide("BPTS.zip\0")) + entry(15, wide("http://127.0.0.1/esd/en/tessal/other/\0")))
put("fuzz_packagelist", "remove", entry(1, wide("A\0")) + entry(4, wide("Old\0")) + entry(6, wide("2\0")) +
    entry(5, wide("../../x.exe\0")) + entry(9, wide("http://127.0.0.1/esd/en/tessal/installfiles/%2e%2e/\0")))

put("fuzz_resume", "partial", b"\x0a\x02" + wide("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10000-16383/16384\r\n"
                                             "ETag: \"v1-16384\"\r\nContent-Length: 6384\r\n\r\n"))
put("fuzz_resume", "busy", b"\x00\x01" + wide("HTTP/1.1 503 Busy\r\nRetry-After: 120\r\nLast-Modified: Sun, 13 Dec "
                                         "2026 10:00:00 GMT\r\nETag: W/\"x\"\r\n\r\n"))

put("fuzz_version", "update.txt", b"#2.0.0.0\n")
put("fuzz_version", "two", b"  rel#10.0.0.1 trailing\x00#9.99.0.0")

put("fuzz_urlpath", "package", wide("http://127.0.0.1:48080/esd/en/tessal/installfiles\nVC9/vcredist_x86.exe"))
put("fuzz_urlpath", "layout", wide("https://downloads.example.com/esd/en/tessal/\ninstallfiles/TESSAL%5CTESSAL.zip"))
