// The source that carries the precompiled headers of cmake/TamsoTargets.cmake.
