#!/usr/bin/env bash
# Feeds scripts/check-structure a small tree of two modules with an order of folders each: includes
# down the order and into a linked module pass; an include up the order, a folder left out of the
# order, an exception no include needs and an include of a module not linked fail.
set -euo pipefail
source_dir=$(cd "${1:?usage: $0 <source folder>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# file <path> <included header...>
file() {
  local path=$1
  shift
  mkdir -p "$(dirname "$work/$path")"
  { echo '#pragma once'; for header in "$@"; do echo "#include \"$header\""; done; } >"$work/$path"
}
# listing <folders of Views> <exceptions of Views>: the model and the views, views on top
listing() {
  local model="Model/Text/Text.h;Model/Hosts/Draft.h" views="Views/Widgets/Chrome.h;Views/Hosts/Editor.h"
  for extra in "$work"/Views/*/Extra.h; do
    [ -e "$extra" ] && views="$views;${extra#"$work"/}"
  done
  printf 'Model\tlibrary\t\t%s\n' "${model//Model\//$work/Model/}" >"$work/structure.txt"
  printf 'Views\tlibrary\tModel\t%s\n' "${views//Views\//$work/Views/}" >>"$work/structure.txt"
  printf 'Model\torder\t\tText;Hosts\nModel\torder-exceptions\t\t\n' >>"$work/structure.txt"
  printf 'Views\torder\t\t%s\nViews\torder-exceptions\t\t%s\n' "$1" "${2:-}" >>"$work/structure.txt"
}

# expect <exit code> <description> [text the output must hold]
expect() {
  local want=$1 what=$2 text=${3:-}
  local got=0
  python3 "$source_dir/scripts/check-structure" "$work/structure.txt" "$work" >"$work/out" 2>&1 || got=$?
  if [ "$got" = "$want" ] && { [ -z "$text" ] || grep -qF -- "$text" "$work/out"; }; then
    echo "ok: $what"
  else
    echo "FAILED: $what (exit $got, wanted $want)"; cat "$work/out"; failures=$((failures + 1))
  fi
}

file Model/Text/Text.h
file Model/Hosts/Draft.h Model/Text/Text.h
file Views/Widgets/Chrome.h Model/Text/Text.h
file Views/Hosts/Editor.h Views/Widgets/Chrome.h Model/Hosts/Draft.h
listing "Widgets;Hosts"
expect 0 "includes down each order and into the linked model pass" "Views: 1 edges between 2 folders"

file Views/Widgets/Chrome.h Views/Hosts/Editor.h
expect 1 "an include up the views' order fails" \
  "Views/Widgets/Chrome.h: includes Views/Hosts/Editor.h, which runs up Views's folder order (Widgets is below Hosts)"
listing "Widgets;Hosts" "Widgets -> Hosts: the chrome shows an editor"
expect 0 "an include up the order named as an exception passes"
listing "Widgets;Hosts" "Widgets -> Hosts"
expect 1 "an exception without its reason fails" "is not 'From -> To: reason'"

file Views/Widgets/Chrome.h Model/Text/Text.h
listing "Widgets;Hosts" "Widgets -> Hosts: the chrome shows an editor"
expect 1 "an exception no include needs fails" "the exception Widgets -> Hosts is no longer needed"

file Model/Text/Text.h Model/Hosts/Draft.h
listing "Widgets;Hosts"
expect 1 "an include up the model's order fails" "runs up Model's folder order (Text is below Hosts)"
file Model/Text/Text.h

file Model/Hosts/Draft.h Views/Hosts/Editor.h
expect 1 "the model including a view fails" "includes Views/Hosts/Editor.h of Views, which Model does not link"
file Model/Hosts/Draft.h Model/Text/Text.h

file Views/Sync/Extra.h Views/Widgets/Chrome.h
listing "Widgets;Hosts"
expect 1 "a folder left out of the order fails" "Views/Sync/Extra.h: Sync is not in Views's folder order"

[ "$failures" -eq 0 ]
