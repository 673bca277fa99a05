# Every library here comes from a Debian package that scripts/setup installs.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# The program itself links the libraries that Debian also ships as static
# archives statically, and its C++ runtime too: every shared object costs each
# start (even `tamso version`, or a Tab in the user's shell) its loading and
# its symbol relocations. A target links the archives when its
# TAMSO_STATIC_DEPS property is on (the `tamso` executable); test programs keep
# the shared objects, since the stand-in service links Debian's shared
# cpp-httplib and through it shared OpenSSL, which must not meet a second,
# static copy. Each target below is made before the find module that would
# otherwise make it, so the find module keeps it.
function(tamso_shared_or_static target name)
  cmake_parse_arguments(ARG "" "" "STATIC_DEPS;SHARED_DEPS" ${ARGN})
  find_library(TAMSO_${name}_SHARED NAMES lib${name}.so REQUIRED)
  find_library(TAMSO_${name}_STATIC NAMES lib${name}.a)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  if(TAMSO_${name}_STATIC)
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES
      "$<IF:$<BOOL:$<TARGET_PROPERTY:TAMSO_STATIC_DEPS>>,${TAMSO_${name}_STATIC};${ARG_STATIC_DEPS},${TAMSO_${name}_SHARED};${ARG_SHARED_DEPS}>")
  else()
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES
      "${TAMSO_${name}_SHARED};${ARG_SHARED_DEPS}")
  endif()
endfunction()
tamso_shared_or_static(ZLIB::ZLIB z)
# OpenSSL is the exception: the program links neither its archives nor its
# shared objects but platform/openssl, which loads the system's libssl on first
# use (the one libcurl loads too), so a start relocates none of OpenSSL's
# tables and a process never holds two copies.
find_library(TAMSO_crypto_SHARED NAMES libcrypto.so REQUIRED)
find_library(TAMSO_ssl_SHARED NAMES libssl.so REQUIRED)
add_library(OpenSSL::Crypto INTERFACE IMPORTED GLOBAL)
set_property(TARGET OpenSSL::Crypto PROPERTY INTERFACE_LINK_LIBRARIES
  "$<IF:$<BOOL:$<TARGET_PROPERTY:TAMSO_STATIC_DEPS>>,tamso_platform_openssl,${TAMSO_crypto_SHARED}>")
add_library(OpenSSL::SSL INTERFACE IMPORTED GLOBAL)
set_property(TARGET OpenSSL::SSL PROPERTY INTERFACE_LINK_LIBRARIES
  "$<IF:$<BOOL:$<TARGET_PROPERTY:TAMSO_STATIC_DEPS>>,tamso_platform_openssl,${TAMSO_ssl_SHARED};OpenSSL::Crypto>")
tamso_shared_or_static(protobuf::libprotobuf-lite protobuf-lite STATIC_DEPS Threads::Threads)
tamso_shared_or_static(PkgConfig::RE2 re2 STATIC_DEPS Threads::Threads)
tamso_shared_or_static(PkgConfig::YAML yaml)
tamso_shared_or_static(PkgConfig::UTF8PROC utf8proc)
# SHA-256 of small documents (libmd-dev), so that hashing a configuration
# loads no OpenSSL.
tamso_shared_or_static(MD::MD md)
# The image decoders and the PNG encoder (platform/image).
tamso_shared_or_static(PNG::PNG png16 STATIC_DEPS ZLIB::ZLIB m SHARED_DEPS ZLIB::ZLIB)
tamso_shared_or_static(JPEG::JPEG jpeg)

find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(Protobuf REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# Debian builds cpp-httplib as a shared library; its pkg-config file carries
# the feature macros the library was compiled with.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  target_link_libraries(httplib::httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
# The benchmarks drive the stand-in service of tests/support, which uses GTest.
if(TAMSO_BUILD_TESTS OR TAMSO_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
if(TAMSO_BUILD_BENCH OR TAMSO_BUILD_TESTS)
  find_package(benchmark REQUIRED)
endif()
