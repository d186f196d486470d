#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the tree from the outside: the
# files a desktop needs are there and valid, the programs start from it, and the console
# loads its plug-in from the installed folder, never from the build tree.
set -u
build=$1
work=$(mktemp -d)
prefix=$work/prefix
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "cmake --install failed"; }

app=eu.vantrelle.Console
expect_file() { [ -f "$prefix/$1" ] || fail "missing $1"; }
for program in vantrelle-console vantrelle-cli stepbox-sim; do
    [ -x "$prefix/bin/$program" ] || fail "missing bin/$program"
done
expect_file share/applications/$app.desktop
expect_file share/metainfo/$app.metainfo.xml
for size in 16 24 32 48 64 128 256 512; do
    expect_file share/icons/hicolor/${size}x${size}/apps/$app.png
done
expect_file share/icons/hicolor/scalable/apps/$app.svg
expect_file lib/udev/rules.d/70-vantrelle-console.rules
expect_file share/bash-completion/completions/vantrelle-cli
expect_file share/zsh/vendor-completions/_vantrelle-cli
bash -n "$prefix/share/bash-completion/completions/vantrelle-cli" \
    || fail "the bash completion does not parse"
expect_file share/doc/vantrelle-console/copyright
for page in vantrelle-console vantrelle-cli stepbox-sim; do
    expect_file share/man/man1/$page.1.gz
    gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
plugin=$(find "$prefix" -name libdfulink_plugin.so)
[ -n "$plugin" ] || fail "the plug-in library was not installed"
[ -f "$(dirname "$plugin")/libvantrelle_plugin_host.so" ] || fail "the plug-in's host library is not beside it"

# The desktop's own validators.
desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "desktop-file-validate"
grep -q "^Exec=vantrelle-console$" "$prefix/share/applications/$app.desktop" \
    || fail "the menu entry does not start vantrelle-console"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$prefix/share/metainfo/$app.metainfo.xml" \
        || fail "appstreamcli validate"
else
    echo "appstreamcli not installed: metainfo not validated"
fi

# Nothing installed may point back into the build tree.
for binary in "$prefix"/bin/* "$plugin"; do
    if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qv '\$ORIGIN'; then
        fail "$binary has a library search path other than \$ORIGIN: $(readelf -d "$binary" | grep PATH)"
    fi
done

# Everyone starts from the installed tree.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
# --version needs no display, as over SSH.
for program in vantrelle-console vantrelle-cli stepbox-sim; do
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version 2>&1) \
        || fail "$program --version failed: $version"
    [[ "$version" == *"$program "[0-9]* ]] || fail "$program --version printed: $version"
done

# The bash completion from the installed tree: commands, devices from a listing that opens
# no port, preset names from the shared library folder.
complete_line() {
    (
        # shellcheck disable=SC1091
        source "$prefix/share/bash-completion/completions/vantrelle-cli"
        COMP_WORDS=("$prefix/bin/vantrelle-cli" "$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _vantrelle_cli
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
[ "$(complete_line pre)" = preset ] || fail "bash completion of 'pre': $(complete_line pre)"
[ "$(complete_line --no-serial --connect 127.0.0.1:9 info "")" = tcp:127.0.0.1:9 ] \
    || fail "bash completion of a device: $(complete_line --no-serial --connect 127.0.0.1:9 info "")"
presets="$XDG_DATA_HOME/Vantrelle/Vantrelle Console/presets"
mkdir -p "$presets"
printf '{}' >"$presets/Stage left.json"
[ "$(complete_line preset delete St)" = 'Stage\ left' ] \
    || fail "bash completion of a preset: $(complete_line preset delete St)"

# The console loads its plug-in at start-up; the dynamic loader says from where.
QT_QPA_PLATFORM=offscreen LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld \
    "$prefix/bin/vantrelle-console" --no-serial >"$work/console.log" 2>&1 &
pid=$!
loaded=""
for _ in $(seq 1 150); do
    loaded=$(cat "$work"/ld.* 2>/dev/null | grep -o "calling init: .*libdfulink_plugin.so" | head -1)
    [ -n "$loaded" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
[ -n "$loaded" ] || { cat "$work/console.log"; fail "the console never loaded its plug-in"; }
[[ "$loaded" == "calling init: $plugin" ]] || fail "plug-in loaded from elsewhere: $loaded"
grep -q "could not be loaded" "$work/console.log" && { cat "$work/console.log"; fail "load failure logged"; }
if cat "$work"/ld.* | grep "file=" | grep -q "$(realpath "$build")"; then
    fail "a library was loaded from the build tree: $(cat "$work"/ld.* | grep "file=" | grep "$(realpath "$build")" | head -1)"
fi
echo "PASS: installed tree under a temporary prefix; plug-in from $plugin"
