// The entry of the programs that link a library alone against its
// dependencies (tamso_link_alone in cmake/TamsoTargets.cmake); never run.
int main() {
  return 0;
}
