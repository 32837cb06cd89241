#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders and says where they went.
set -euo pipefail

build=${1:-build}
artefacts="$build/Roadflare_artefacts/Release"

install_bundle() {
    local source=$1 target_dir=$2
    mkdir -p "$target_dir"
    rm -rf "$target_dir/$(basename "$source")"
    cp -r "$source" "$target_dir/"
    echo "  $target_dir/$(basename "$source")"
}

echo "Installed:"
install_bundle "$artefacts/VST3/Roadflare.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Roadflare.lv2" "$HOME/.lv2"
echo "Standalone app: $artefacts/Standalone/Roadflare"
