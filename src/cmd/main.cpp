/*
 * Passes the process arguments to tamso::cmd::Main and returns its result as exit status.
 */
#include "cmd/program.h"

int main(int argc, char** argv) {
  return tamso::cmd::Main(argc, argv);
}
