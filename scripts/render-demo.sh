#!/usr/bin/env bash
# Renders the synthesised demo vocal through every factory route into one folder: a WAV and a
# plot of the render per route, named after the route.
set -euo pipefail

build=${1:-build}
demo="$build/demo"
render="$build/tools/roadflare-render"

mkdir -p "$demo"
"$build/tools/roadflare-demo-vocal" "$demo/demo-vocal.wav"

# --list-routes prints "INDEX  NAME" lines, each followed by an indented description.
pattern='^ ?([0-9]+)  (.+)$'
while IFS= read -r line; do
    if [[ $line =~ $pattern ]]; then
        index=${BASH_REMATCH[1]}
        slug=$(printf '%s' "${BASH_REMATCH[2]}" | tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' '-')
        name=$(printf '%02d-%s' "$index" "${slug%-}")
        "$render" "$demo/demo-vocal.wav" "$demo/$name.wav" --route "$index" --plot "$demo/$name.png"
    fi
done < <("$render" --list-routes)

echo "Demo renders (a WAV and a plot per factory route): $(cd "$demo" && pwd)/"
