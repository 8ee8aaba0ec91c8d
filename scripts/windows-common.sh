# shellcheck shell=bash
# Shared by the scripts that cross-build for Windows; sourced, not run.

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# deb-src entries for every deb entry this machine's apt is configured with (the
# same archives, suites, components and keys), so sources come from whichever
# mirror the machine uses. Disabled files (other extensions) are left out.
# Prints the files it wrote.
write_source_entries() {
    local dir=/etc/apt/sources.list.d
    shopt -s nullglob
    local sources=("$dir"/*.sources) lists=(/etc/apt/sources.list "$dir"/*.list)
    shopt -u nullglob
    local existing=()
    for f in "${lists[@]}"; do [ -f "$f" ] && existing+=("$f"); done
    if ((${#sources[@]})); then
        # One stanza a paragraph, each line a field; only the Types field
        # changes, continuation lines (an inline key) stay as they are.
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 binary = 0; stanza = ""
                 for (i = 1; i <= NF; ++i) {
                     if ($i ~ /^#/) continue
                     if ($i ~ /^Types:/) {
                         binary = (" " substr($i, 7) " ") ~ /[ \t]deb[ \t]/
                         $i = "Types: deb-src"
                     }
                     stanza = stanza $i "\n"
                 }
                 if (binary) print stanza
             }' "${sources[@]}" | as_root tee "$dir/loaders-deb-src.sources" >/dev/null
        echo "$dir/loaders-deb-src.sources"
    fi
    if ((${#existing[@]})); then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${existing[@]}" |
            as_root tee "$dir/loaders-deb-src.list" >/dev/null
        echo "$dir/loaders-deb-src.list"
    fi
}

# Debian's source of package $1, unpacked once under folder $2; prints its
# folder (the one holding CMakeLists.txt). Source entries that apt lacks are
# added for the download only: apt is left configured as it was.
debian_source() {
    local package=$1 parent=$2 added=() status=0
    mkdir -p "$parent"
    if ! compgen -G "$parent/$package-*/CMakeLists.txt" >/dev/null; then
        if ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
            mapfile -t added < <(write_source_entries)
            as_root apt-get update -qq >&2
        fi
        # stdout carries only the source folder
        (cd "$parent" && apt-get source "$package") >&2 || status=$?
        if ((${#added[@]})); then
            as_root rm -f "${added[@]}"
            as_root apt-get update -qq >&2
        fi
        ((status == 0)) || return "$status"
    fi
    local found
    found=$(compgen -G "$parent/$package-*/CMakeLists.txt" | head -n1)
    [ -n "$found" ] || { echo "no source of $package in $parent" >&2; return 1; }
    dirname "$found"
}

# CMake options that keep the folders of a build (its source and build
# folders, whatever their names) and the time of linking out of the binaries
# it makes: the same source gives the same bytes from any folder, on any day.
# The path maps come from reproducible_build.cmake in folder $1 (the
# checkout's cmake/ when not given).
reproducible_options() {
    local link=-Wl,--no-insert-timestamp cmake_dir=${1:-}
    [ -n "$cmake_dir" ] || cmake_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake
    printf '%s\n' "-DCMAKE_PROJECT_TOP_LEVEL_INCLUDES=$cmake_dir/reproducible_build.cmake" \
        "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" \
        "-DCMAKE_MODULE_LINKER_FLAGS=$link"
}

# The project's version as the build folder $1 was configured with.
project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# The version the programs of the build folder $1 name themselves by (as
# --version prints it), worked out as its configuring did from the source
# in $2.
programs_version() {
    local script=$1/programs_version.cmake
    printf '%s\n' "include(\"$2/cmake/loaders_version.cmake\")" \
        "loaders_version(version SOURCE_DIR \"$2\" FALLBACK \"$(project_version "$1")\")" \
        'message(NOTICE "${version}")' >"$script"
    cmake -P "$script" 2>&1
}
