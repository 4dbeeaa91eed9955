#!/bin/sh
# Checks the Debian package that `cpack -G DEB -B BUILD_DIR/package` made:
# its control data, its file list against the build's application folder,
# lintian's verdict, and that the unpacked program prints --version and
# --help and refuses mistakes on its command line, all without any
# display. Prints what it checked; exits non-zero on the first fault.
# Installs nothing.
#
#   packaging/checkpackage.sh BUILD_DIR
set -eu
BUILD=$(cd "$1" && pwd)
fail() { echo "checkpackage: $*" >&2; exit 1; }

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
APP_ID=$(sed -n 's/^IMAGEPOS_APP_ID:STRING=//p' "$BUILD/CMakeCache.txt")
ARCH=$(dpkg --print-architecture)
DEB=$BUILD/package/imagepos_${VERSION}_${ARCH}.deb
[ -f "$DEB" ] || fail "$DEB is missing"
echo "== $DEB"

# --- control data
INFO=$(dpkg-deb -I "$DEB")
echo "$INFO"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = imagepos ] || fail "Package is not imagepos"
[ "$(field Version)" = "$VERSION" ] || fail "Version is $(field Version), the build says $VERSION"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
DEPENDS=$(field Depends)
# From the binaries (dpkg-shlibdeps), and the ones no binary links.
for wanted in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libjemalloc2 \
    fonts-noto-cjk qt6-translations-l10n libqt6svg6 fonts-liberation2 fonts-dejavu-core \
    fonts-crosextra-carlito fonts-crosextra-caladea fonts-arphic-ukai fonts-dejavu-extra fonts-urw-base35 \
    fonts-ebgaramond fonts-comic-neue fonts-open-sans fonts-symbola fonts-arphic-uming fonts-ipafont-gothic \
    fonts-ipafont-mincho; do
    echo "$DEPENDS" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$wanted" ||
        fail "Depends lacks $wanted: $DEPENDS"
done

# --- file list: the application folder exactly as the build has it, with
# its programs executable; the launcher; what the desktop reads.
LIST=$(dpkg-deb -c "$DEB")
echo "$LIST"
PACKAGED=$(echo "$LIST" | awk '$1 !~ /^d/ { print $6 }' | sed -n 's|^\./usr/lib/imagepos/||p' | sort)
BUILT=$(cd "$BUILD/app" && find . -type f | sed 's|^\./||' | sort)
[ "$PACKAGED" = "$BUILT" ] || fail "usr/lib/imagepos holds
$PACKAGED
but the build's application folder holds
$BUILT"
for program in $(cd "$BUILD/app" && find . -type f -perm -u+x | sed 's|^\./||'); do
    echo "$LIST" | grep -q "^-rwxr-xr-x .* \./usr/lib/imagepos/$program\$" ||
        fail "usr/lib/imagepos/$program is not an executable file in the package"
done
echo "$LIST" | grep -q ' \./usr/bin/imagepos -> \.\./lib/imagepos/imagepos$' || fail "no launcher link"
for file in "share/applications/$APP_ID.desktop" "share/metainfo/$APP_ID.metainfo.xml" \
    share/icons/hicolor/scalable/apps/imagepos.svg share/icons/hicolor/48x48/apps/imagepos.png \
    share/icons/hicolor/256x256/apps/imagepos.png share/man/man1/imagepos.1.gz \
    share/doc/imagepos/copyright share/doc/imagepos/changelog.gz; do
    echo "$LIST" | grep -q " \./usr/$file\$" || fail "usr/$file is missing"
done
echo "$LIST" | awk '{ print $2 }' | grep -qvx 'root/root' && fail "files not owned by root"

# --- apt would take it: every dependency resolves (a simulation only)
apt-get install --simulate --no-install-recommends "$DEB" 2>/dev/null | grep -q '^Inst imagepos ' ||
    fail "apt-get can't install it: $(apt-get install --simulate "$DEB" 2>&1 | tail -n 5)"

# --- lintian: no errors (warnings and notes are printed)
echo "== lintian"
LINTIAN=$(lintian --info "$DEB" 2>&1 | grep -v '^running with root privileges' || true)
echo "${LINTIAN:-(nothing to report)}"
echo "$LINTIAN" | grep -q '^E:' && fail "lintian reports errors"

# --- the unpacked program answers without a display
ROOTFS=$(mktemp -d)
trap 'rm -rf "$ROOTFS"' EXIT
dpkg-deb -x "$DEB" "$ROOTFS"
NODISPLAY="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
OUTPUT=$($NODISPLAY "$ROOTFS/usr/bin/imagepos" --version) || fail "--version failed"
[ "$OUTPUT" = "imagepos $VERSION" ] || fail "--version printed: $OUTPUT"
OUTPUT=$($NODISPLAY "$ROOTFS/usr/bin/imagepos" --help) || fail "--help failed"
echo "$OUTPUT" | grep -q -- '--version' || fail "--help printed: $OUTPUT"
echo "== imagepos --help"
echo "$OUTPUT"
# A mistake on the line: status 2 and the usage in Chinese on stderr,
# naming what is wrong, still without a display (the platform would abort).
mistake() {  # mistake WHAT_IS_NAMED ARGUMENT...
    NAMED=$1
    shift
    STATUS=0
    ERRORS=$($NODISPLAY "$ROOTFS/usr/bin/imagepos" "$@" 2>&1 >/dev/null) || STATUS=$?
    [ "$STATUS" -eq 2 ] || fail "imagepos $* exited with $STATUS: $ERRORS"
    echo "$ERRORS" | grep -qF -- "$NAMED" || fail "imagepos $* doesn't name $NAMED: $ERRORS"
    echo "$ERRORS" | grep -qF '用法' || fail "imagepos $* prints no Chinese usage: $ERRORS"
    echo "== imagepos $*"
    echo "$ERRORS" | head -n 1
}
mistake --bogus --bogus
mistake c.pos a.bmp b.pos c.pos
mistake -style a.bmp -style
mistake --nonsense -platform xcb -reverse --nonsense
echo "checkpackage: $DEB is complete"
