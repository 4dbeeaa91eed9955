#!/bin/sh
# Installs the Debian packages that building, running and testing need.
# A no-op when everything is present; uses sudo when not run as root.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config locales
libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-qpa-plugins qt6-translations-l10n
libgl-dev
libgif-dev libwmf-dev libexpat1-dev libjpeg-dev libpng-dev
libseccomp-dev libjemalloc-dev
fonts-noto-cjk fonts-liberation2 fonts-dejavu-core fonts-crosextra-carlito fonts-crosextra-caladea fonts-arphic-ukai
fonts-dejavu-extra fonts-urw-base35 fonts-ebgaramond fonts-comic-neue fonts-open-sans fonts-symbola fonts-arphic-uming fonts-ipafont-gothic fonts-ipafont-mincho
xvfb openbox xdotool x11-utils imagemagick desktop-file-utils python3
dpkg-dev fakeroot lintian appstream qt6-l10n-tools
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
