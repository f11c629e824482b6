// The fuzz programs in the plain build: each program's entry point runs over its seed corpus and a few inputs made
// from each seed, without libFuzzer and its instrumentation. CTest runs every program so ("fuzz-smoke"), so a
// program that no longer builds, or a seed that now breaks one of its properties, fails the suite.
//   fuzz_<target> [FILE|FOLDER]...   (libFuzzer's "-flag=value" arguments are ignored)
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input being run, for the report of a crash or a broken property (which ends the program by abort()).
char g_current[1024] = "";

void reportCurrent(int signal) {
  constexpr char kPrefix[] = "fuzz-smoke: ended while running ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, g_current, std::strlen(g_current));
  (void)!write(STDERR_FILENO, "\n", 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setCurrent(const std::string& path, const char* variant) {
  std::snprintf(g_current, sizeof g_current, "%s (%s)", path.c_str(), variant);
}

std::vector<std::string> inputFiles(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    // Absolute: each program makes its working folder the current directory at its first input.
    const std::filesystem::path path = std::filesystem::absolute(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::string> inside;
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inside.push_back(entry.path().string());
      }
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(path.string());
    }
  }
  return files;
}

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, reportCurrent);
  // The tool's console lines would fill the test's log: standard output goes nowhere, as in scripts/fuzz.sh.
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;

  const std::vector<std::string> files = inputFiles(argc, argv);
  if (files.empty()) {
    std::fprintf(stderr, "fuzz-smoke: no input files\n");
    return 2;
  }
  size_t inputs = 0;
  uint32_t random = 12345;
  for (const std::string& file : files) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      std::fprintf(stderr, "fuzz-smoke: cannot read %s\n", file.c_str());
      return 2;
    }
    const std::string seed{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    setCurrent(file, "the seed");
    run(seed);
    // A few neighbours of the seed, the same ones every run: its two halves and one byte changed.
    setCurrent(file, "its first half");
    run(seed.substr(0, seed.size() / 2));
    setCurrent(file, "its second half");
    run(seed.substr(seed.size() / 2));
    inputs += 3;
    if (!seed.empty()) {
      random = random * 1103515245u + 12345u;
      std::string changed = seed;
      const size_t at = (random >> 8) % changed.size();
      changed[at] = static_cast<char>(changed[at] ^ (1 + (random >> 24) % 255));
      std::snprintf(g_current, sizeof g_current, "%s (byte %zu changed)", file.c_str(), at);
      run(changed);
      ++inputs;
    }
  }
  std::fprintf(stderr, "fuzz-smoke: %zu inputs from %zu files, no property broken\n", inputs, files.size());
  return 0;
}
