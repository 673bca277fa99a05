// Shared objects opened on first use: a program that links a library only to
// call it from a few commands loads it when one of them runs, not at start-up.
//
// A package that loads a library declares a table of the functions it calls
// (a struct of typed pointers), a binder that fills it, and asks for it
// through LoadOnce:
//
//   #define TAMSO_ZIP_FUNCTIONS(X) X(zip_fdopen) X(zip_discard)
//   struct ZipLibrary { TAMSO_ZIP_FUNCTIONS(TAMSO_DYNLIB_MEMBER) };
//   base::Status BindZip(const dynlib::Library& lib, ZipLibrary& t) {
//     TAMSO_ZIP_FUNCTIONS(TAMSO_DYNLIB_BIND)
//     return base::Ok();
//   }
//   auto zip = TAMSO_TRY(dynlib::LoadOnce<ZipLibrary>("libzip.so.4", "...", BindZip));
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tamso::platform::dynlib {

// The payload of every error of this package: the library could not be
// loaded, lacks a function, or did not initialise.
struct LoadError {
  std::string library;     // its run-time name, "libzip.so.4"
  std::string needed_for;  // what the program needs it for, "HTTP"
  std::string reason;      // the dynamic loader's words, or ours
  // "cannot load <library> (needed for <needed_for>): <reason>"
  std::string Text() const;
};

// An opened shared object. Its handle is never closed: code and data of the
// library may be in use until the process exits.
class Library {
 public:
  // Opens the shared object by its run-time name (the dynamic loader's
  // search: LD_LIBRARY_PATH, the cache, the default folders).
  static base::Result<Library> Open(const char* name, const char* needed_for);

  // The address of the named function; an error when the library lacks it.
  base::Result<void*> Find(const char* function) const;

  // Stores the named function's address in `slot`, typed as the caller
  // declared it.
  template <class Fn>
  base::Status Bind(Fn*& slot, const char* function) const {
    auto address = Find(function);
    if (!address.ok()) return std::move(address).error();
    slot = reinterpret_cast<Fn*>(*address);
    return base::Ok();
  }

  // An error of this library: "cannot load <name> (needed for ...): reason".
  base::Error Fail(std::string reason) const;

  const char* name() const { return name_; }

 private:
  Library(void* handle, const char* name, const char* needed_for)
      : handle_(handle), name_(name), needed_for_(needed_for) {}

  void* handle_;
  const char* name_;
  const char* needed_for_;
};

// The result of one attempt to load a table, kept for the process.
template <class Table>
struct Loaded {
  Table table{};
  std::optional<base::Error> error;
};

// Opens the library and binds its table the first time it is asked for, once
// per process and thread-safe; later calls return the same table or the same
// error. Each Table type stands for one library: the name and binder of the
// first call are the ones used.
template <class Table>
base::Result<const Table*> LoadOnce(const char* name, const char* needed_for,
                                    base::Status (*bind)(const Library&, Table&)) {
  static const Loaded<Table>* loaded = [&] {
    auto* out = new Loaded<Table>();  // lives for the process
    auto library = Library::Open(name, needed_for);
    if (!library.ok()) {
      out->error = library.error();
    } else if (auto bound = bind(*library, out->table); !bound.ok()) {
      out->table = Table{};
      out->error = bound.error();
    }
    return out;
  }();
  if (loaded->error) return *loaded->error;
  return &loaded->table;
}

}  // namespace tamso::platform::dynlib

// A member of a function table: a pointer typed as the library's declaration.
#define TAMSO_DYNLIB_MEMBER(name) decltype(&::name) name = nullptr;
// One statement of a binder: binds member `name` of `table` from `library`,
// returning the error when the library lacks it.
#define TAMSO_DYNLIB_BIND(name) TAMSO_TRY(library.Bind(table.name, #name));
