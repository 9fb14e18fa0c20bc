# Sourced by the build scripts: when ccache is installed, every build of this tree compiles
# through it, with paths inside the tree hashed relative to it. Builds that share flags (the
# Release tests' build and the package build) then compile each file once per machine.
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
