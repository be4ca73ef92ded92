#!/usr/bin/env bash
# Builds the Debian package with CPack from the build folder and checks what it holds: both
# programs and the language files in the program folder, the marker, the command links, the
# desktop entry, the icon and the AppStream file, and dependencies computed by dpkg-shlibdeps.
# Usage: package_test.sh BUILD_DIR [CPACK]
set -euo pipefail
build=$1
cpack=${2:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
(cd "$build" && "$cpack" -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes, in $((SECONDS - start)) s"
dpkg-deb --contents "$deb" >"$work/contents"
failures=0
for entry in \
    ./usr/lib/quillon/Quillon_Ethernet_DeviceNetSlave \
    ./usr/lib/quillon/Ser_52816_Update \
    ./usr/lib/quillon/TCP_52816_Update \
    ./usr/lib/quillon/Ethernet_Update \
    ./usr/lib/quillon/installed \
    ./usr/lib/quillon/LANGUAGE/English.lng \
    ./usr/lib/quillon/LANGUAGE/Deutsch.lng \
    ./usr/lib/quillon/LANGUAGE/English.bmp \
    "./usr/bin/quillon-configurator -> ../lib/quillon/Quillon_Ethernet_DeviceNetSlave" \
    "./usr/bin/ser52816-update -> ../lib/quillon/Ser_52816_Update" \
    ./usr/share/applications/example.varnholt.QuillonConfigurator.desktop \
    ./usr/share/metainfo/example.varnholt.QuillonConfigurator.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/example.varnholt.QuillonConfigurator.svg \
    ./usr/share/icons/hicolor/256x256/apps/example.varnholt.QuillonConfigurator.png \
    ./usr/share/icons/hicolor/16x16/apps/example.varnholt.QuillonConfigurator.png; do
    grep -qF -- " $entry" "$work/contents" || { echo "FAIL: the package lacks $entry"; failures=$((failures + 1)); }
done
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libqt6network6 libpugixml1v5 libc6 qt6-qpa-plugins; do
    [[ $depends == *"$dependency"* ]] || { echo "FAIL: no dependency on $dependency"; failures=$((failures + 1)); }
done
if ((failures)); then
    cat "$work/contents"
    exit 1
fi
echo "package contents and dependencies passed"
