// The sample tree as a program, for the shell completion tests.
#include <iostream>
#include <string>
#include <vector>

#include "cli/sample_tree.h"

int main(int argc, char** argv) {
  auto tree = tamso::cli::testing::MakeSampleTree();
  std::vector<std::string> args(argv + 1, argv + argc);
  tamso::cli::ExecuteResult result = tree->root->Execute(args);
  tamso::cli::PrintError(result, std::cerr);
  return result.status.ok() ? 0 : 1;
}
