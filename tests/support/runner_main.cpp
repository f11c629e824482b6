// The start of every test program: it holds the test files of one folder and runs the one its first argument
// names.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/harness.h"

namespace {

// The environment variable that names the running test file to a child started with the program's own path and
// a role or test function of that file as its first argument.
constexpr const char* kTestVariable = "KORVANE_TEST";

std::map<std::string, testsupport::TestEntry>& registry() {
  static std::map<std::string, testsupport::TestEntry> tests;
  return tests;
}

std::string fileBaseName(const char* file) {
  std::string name(file);
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

bool testsupport::registerTest(const char* file, TestEntry entry) {
  const std::string name = fileBaseName(file);
  if (!registry().emplace(name, entry).second) {
    std::fprintf(stderr, "two test files named %s in one program\n", name.c_str());
    std::abort();
  }
  return true;
}

int main(int argc, char** argv) {
  const auto& tests = registry();
  auto chosen = tests.end();
  if (argc > 1 && (chosen = tests.find(argv[1])) != tests.end()) {
    qputenv(kTestVariable, argv[1]);
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  } else if (qEnvironmentVariableIsSet(kTestVariable)) {
    chosen = tests.find(qgetenv(kTestVariable).toStdString());
  } else if (tests.size() == 1) {
    chosen = tests.begin();
  }
  if (chosen == tests.end()) {
    std::fprintf(stderr, "usage: %s TEST [Qt Test arguments]\ntests:", argv[0]);
    for (const auto& [name, entry] : tests) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  return chosen->second(argc, argv);
}
