#!/usr/bin/env bash
# Builds the .deb from a build tree with CPack, unpacks it into a temporary root and checks
# it as a user's system would see it: lintian, the launcher entry, the AppStream metadata,
# the icons, the man pages, and the unpacked lintoro-cli writing a file libltc decodes.
#   check-package.sh BUILD_DIR VERSION APP_ID DECODER
set -euo pipefail

build_dir=$1 version=$2 app_id=$3 decoder=$4

fail() { echo "FAILED: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli man gzip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --test installs it)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== cpack"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb="$work/cpack/lintoro_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb"); cpack made: $(ls "$work/cpack")"

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings (above)"

echo "== control fields"
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == lintoro ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ "$(field Section)" == sound ]] || fail "Section is '$(field Section)', not sound"
for name in Maintainer Homepage Description; do
    [[ -n "$(field "$name")" ]] || fail "no $name field"
done
# Computed by dpkg-shlibdeps: the C library and the image libraries the programs link.
for library in libc6 libstdc++6 libpng16-16 libfreetype6; do
    [[ ", $(field Depends)," == *", $library "* ]] || fail "Depends lacks $library: $(field Depends)"
done
# Opened at run time (X11 by JUCE, libjack by live play), so named by hand.
for library in "libx11-6" "libjack-jackd2-0 | libjack-0.125"; do
    [[ ", $(field Depends)," == *", $library,"* ]] || fail "Depends lacks $library: $(field Depends)"
done

echo "== unpacked"
root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
share="$usr/share"

expected_files=(
    bin/lintoro bin/lintoro-cli
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$app_id.svg"
    share/man/man1/lintoro.1.gz share/man/man1/lintoro-cli.1.gz
    share/bash-completion/completions/lintoro-cli
    share/doc/lintoro/README.md share/doc/lintoro/LICENSE
    share/doc/lintoro/copyright share/doc/lintoro/changelog.gz
)
for path in "${expected_files[@]}"; do
    [[ -f "$usr/$path" ]] || fail "the package has no /usr/$path"
done

for size in 16 22 24 32 48 64 128 256 512; do
    icon="$share/icons/hicolor/${size}x$size/apps/$app_id.png"
    [[ -f "$icon" ]] || fail "no ${size}x$size icon"
    [[ "$(file -b "$icon")" == "PNG image data, $size x $size,"* ]] || fail "$icon is $(file -b "$icon")"
done

for program in "$usr"/bin/*; do
    [[ "$(file -b "$program")" == *", stripped" ]] || fail "$program is not stripped: $(file -b "$program")"
done

echo "== launcher entry and metadata"
desktop_file="$share/applications/$app_id.desktop"
desktop-file-validate "$desktop_file" || fail "desktop-file-validate rejects $app_id.desktop"
grep -qx "Exec=lintoro %F" "$desktop_file" || fail "the launcher does not start lintoro with the files opened"
mime_types="audio/x-wav;audio/wav;audio/x-aiff;audio/flac;video/quicktime;video/mp4;application/mxf;audio/x-w64;"
grep -qx "MimeType=$mime_types" "$desktop_file" || fail "the launcher does not declare the types the reader opens"
grep -qx "Icon=$app_id" "$desktop_file" || fail "the launcher's icon is not $app_id"
grep -qx "Categories=AudioVideo;Audio;" "$desktop_file" || fail "the launcher's categories are not AudioVideo;Audio;"

appstreamcli validate --no-net --explain "$share/metainfo/$app_id.metainfo.xml" \
    || fail "appstreamcli rejects $app_id.metainfo.xml"
for mime_type in ${mime_types//;/ }; do
    grep -q "<mediatype>$mime_type</mediatype>" "$share/metainfo/$app_id.metainfo.xml" \
        || fail "the metainfo does not say Lintoro opens $mime_type"
done
# The whole tree: the metadata's launcher entry and icon must be there too.
appstreamcli validate-tree --no-net --explain "$root" || fail "appstreamcli rejects the unpacked tree"
grep -q "<release version=\"$version\"" "$share/metainfo/$app_id.metainfo.xml" \
    || fail "the metadata has no release $version"

echo "== man pages"
for page in lintoro lintoro-cli; do
    rendered="$work/$page.txt"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" > "$rendered" 2> "$work/man.err" \
        || fail "man cannot render $page.1: $(cat "$work/man.err")"
    [[ ! -s "$work/man.err" ]] || fail "man warns about $page.1: $(cat "$work/man.err")"
    grep -qE "^ *$page +- " "$rendered" || fail "$page.1 has no NAME line for $page"
done

# Every option the packaged lintoro-cli lists is documented in its man page.
"$usr/bin/lintoro-cli" --help > "$work/help.txt"
grep -oE '(^|[[:space:],|[(])--?[A-Za-z][-A-Za-z0-9]*' "$work/help.txt" | sed -E 's/^[^-]+//' | sort -u > "$work/options.txt"
grep -qx -- --help "$work/options.txt" || fail "found no options in lintoro-cli --help"
while read -r option; do
    grep -qE -- "(^|[^-[:alnum:]])$option([^-[:alnum:]]|$)" "$work/lintoro-cli.txt" || fail "the lintoro-cli man page lacks $option"
done < "$work/options.txt"

echo "== the unpacked lintoro-cli"
version_line="$("$usr/bin/lintoro-cli" --version)"
[[ "$version_line" == "lintoro-cli $version" ]] || fail "--version says '$version_line'"

# Two seconds at 25 fps from 01:00:00:00: 50 labels, 01:00:00:00 to 01:00:01:24.
job="$work/job.wav"
"$usr/bin/lintoro-cli" --fps 25 --sample-rate 48000 --bits 16 --start 01:00:00:00 --duration 00:00:02:00 \
    --quiet -o "$job" || fail "the unpacked lintoro-cli could not write $job"

expected="$work/expected.txt"
for second in 00 01; do
    for frame in $(seq -w 0 24); do echo "01:00:$second:$frame"; done
done > "$expected"

"$decoder" "$job" 25 > "$work/decoded.txt" || fail "could not decode $job"
diff -u "$expected" "$work/decoded.txt" || fail "libltc decodes other labels than written (diff above)"

echo "package OK: $(basename "$deb"), $(dpkg-deb -c "$deb" | wc -l) entries"
