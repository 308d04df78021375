// Replay driver for the fuzz targets in builds without libFuzzer (GCC).
// Feeds every file of the corpus folder given on the command line to
// LLVMFuzzerTestOneInput, then a fixed, repeatable set of mutations of each:
// truncations, single-bit flips and overwrites with boundary bytes. The seed of
// the mutations is constant so a failure reproduces exactly.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::vector<uint8_t>& input) {
  // Copy into an exact-size heap block so AddressSanitizer sees reads past
  // the end of the input.
  std::unique_ptr<uint8_t[]> block(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), block.get());
  LLVMFuzzerTestOneInput(block.get(), input.size());
}

void RunMutations(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  static const uint8_t kBoundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  for (size_t cut = 0; cut < seed.size(); cut += std::max<size_t>(1, seed.size() / 64)) {
    Run(std::vector<uint8_t>(seed.begin(), seed.begin() + cut));
  }
  if (seed.empty()) return;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> m = seed;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % m.size();
      if (rng() % 2)
        m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      else
        m[at] = kBoundary[rng() % sizeof kBoundary];
    }
    Run(m);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::mt19937 rng(20261214);
  Run({});
  size_t files = 0;
  for (int a = 1; a < argc; ++a) {
    std::filesystem::path dir(argv[a]);
    if (!std::filesystem::is_directory(dir)) continue;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Run(seed);
      RunMutations(seed, rng);
      ++files;
    }
  }
  std::printf("replayed %zu corpus files with mutations\n", files);
  return 0;
}
