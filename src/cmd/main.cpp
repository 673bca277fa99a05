#include "cmd/kit/cmd.h"

int main(int argc, char** argv) {
  return tamso::cmd::Main(argc, argv);
}
