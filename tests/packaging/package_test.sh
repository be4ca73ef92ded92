#!/usr/bin/env bash
# Builds the Debian package with CPack from the build folder and checks what it holds: the
# programs and the language files in the program folder, the marker, the command links, their
# manual pages and bash completion, the desktop entry, the icon, the AppStream file, copyright,
# changelog and the guides, and dependencies computed by dpkg-shlibdeps. lintian must find no
# error and no warning in it.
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
    ./usr/lib/quillon/quillon-simulator \
    ./usr/lib/quillon/installed \
    ./usr/lib/quillon/LANGUAGE/English.lng \
    ./usr/lib/quillon/LANGUAGE/Deutsch.lng \
    ./usr/lib/quillon/LANGUAGE/English.bmp \
    "./usr/bin/quillon-configurator -> ../lib/quillon/Quillon_Ethernet_DeviceNetSlave" \
    "./usr/bin/ser52816-update -> ../lib/quillon/Ser_52816_Update" \
    "./usr/bin/tcp52816-update -> ../lib/quillon/TCP_52816_Update" \
    "./usr/bin/eth52816-update -> ../lib/quillon/Ethernet_Update" \
    "./usr/bin/quillon-simulator -> ../lib/quillon/quillon-simulator" \
    ./usr/share/applications/example.varnholt.QuillonConfigurator.desktop \
    ./usr/share/metainfo/example.varnholt.QuillonConfigurator.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/example.varnholt.QuillonConfigurator.svg \
    ./usr/share/icons/hicolor/256x256/apps/example.varnholt.QuillonConfigurator.png \
    ./usr/share/icons/hicolor/16x16/apps/example.varnholt.QuillonConfigurator.png \
    ./usr/share/man/man1/quillon-configurator.1.gz \
    ./usr/share/man/man1/ser52816-update.1.gz \
    ./usr/share/man/man1/tcp52816-update.1.gz \
    ./usr/share/man/man1/eth52816-update.1.gz \
    ./usr/share/man/man1/quillon-simulator.1.gz \
    ./usr/share/bash-completion/completions/quillon-configurator \
    ./usr/share/bash-completion/completions/ser52816-update \
    ./usr/share/bash-completion/completions/tcp52816-update \
    ./usr/share/bash-completion/completions/eth52816-update \
    ./usr/share/bash-completion/completions/quillon-simulator \
    ./usr/share/doc/quillon/copyright \
    ./usr/share/doc/quillon/changelog.gz \
    ./usr/share/doc/quillon/README.md \
    ./usr/share/doc/quillon/docs/ethernet-update.md \
    ./usr/share/doc/quillon/docs/production-station.md \
    ./usr/share/doc/quillon/docs/walkthrough-update.png; do
    grep -qF -- " $entry" "$work/contents" || { echo "FAIL: the package lacks $entry"; failures=$((failures + 1)); }
done
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libqt6network6 libpugixml1v5 libc6 qt6-qpa-plugins; do
    [[ $depends == *"$dependency"* ]] || { echo "FAIL: no dependency on $dependency"; failures=$((failures + 1)); }
done
# lintian's findings go to stdout, one a line; with --fail-on it ends with non-zero for any error
# or warning, and for a failure of its own (stderr).
lintian_rc=0
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>"$work/lintian-err" || lintian_rc=$?
cat "$work/lintian"
if ((lintian_rc)); then
    echo "FAIL: lintian ended with $lintian_rc"
    grep -v 'running with root privileges' "$work/lintian-err" || true
    failures=$((failures + 1))
fi
if ((failures)); then
    cat "$work/contents"
    exit 1
fi
echo "package contents, dependencies and lintian passed"
