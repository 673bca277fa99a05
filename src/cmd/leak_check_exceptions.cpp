// Built into the sanitizer build of the program only. libcurl, loaded on first
// use, brings its own shared OpenSSL; when a command ends while a background
// HTTP check still runs (the update notice), that thread's OpenSSL state is
// still allocated at exit. It is the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n";
}

// Keeps the report of used exceptions off standard error, which tests read.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
