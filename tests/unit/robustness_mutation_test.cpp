// Broken files: every mutation of a valid file ends with one of the system's
// exit codes, never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"

namespace {

// Flips, overwrites, inserts or cuts a few bytes, the same way for a seed.
std::string Mutate(const std::string& original, std::mt19937& random) {
  std::string bytes = original;
  // One to six edits, each applied to the result of the one before.
  int edits = 1 + static_cast<int>(random() % 6);
  // A cut at position 0 empties the string. The loop must stop then, since the modulo below would
  // divide by zero.
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    std::size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
      case 1: bytes[at] = static_cast<char>(random()); break;
      // 0xFF begins every JPEG marker, so this plants false markers in headers and scan data.
      case 2: bytes[at] = '\xFF'; break;
      // An insertion shifts all that follows, so the length words before it no longer fit their
      // segments.
      case 3: bytes.insert(at, 1, static_cast<char>(random())); break;
      default: bytes.resize(at); break;
    }
  }
  return bytes;
}

void RunMutations(const std::string& original, unsigned seed, int count) {
  static const std::vector<std::vector<std::string>> kOptions = {
      {"-i0"}, {"-i5", "-m1"}, {"-i3", "-m2"}, {"-i4", "-m8", "-z3"}, {"-i2", "-p3", "-o100"}};
  TempDir dir;
  std::string path = dir.File("mutant.jpg");
  // One generator runs through all mutants: mutant i depends on the draws of those before it, so
  // repeating it means starting again from the seed.
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    WriteFileBytes(path, Mutate(original, random));
    // The option lists take turns: mutant 7 gets list 7 % 5 = 2, which is -i3 -m2.
    std::vector<std::string> args = kOptions[static_cast<std::size_t>(i) % kOptions.size()];
    args.push_back(path);
    ViewerRun run = RunViewerInProcess(args);
    // Allowed are 0, 2, 3 and 4.
    EXPECT_TRUE(run.exit_code >= 0 && run.exit_code <= 4 && run.exit_code != 1)
        << "seed " << seed << " mutant " << i << " exit " << run.exit_code;
  }
}

TEST(Robustness, MutatedColourFilesEndCleanly) {
  RunMutations(Cjpeg(SyntheticPhoto(48, 40, 3, 2), {"-quality", "70", "-sample", "2x2",
                                                     "-restart", "1"}),
               11, 400);
}

TEST(Robustness, MutatedGreyFilesEndCleanly) {
  RunMutations(Cjpeg(SyntheticPhoto(40, 24, 1, 4), {"-quality", "90"}), 23, 300);
}

TEST(Robustness, MutatedHandBuiltHeadersEndCleanly) {
  JpegBuilder b;
  // At 1x1 sampling 16 x 16 pixels make four MCUs, and the restart interval is 2, yet the raw data
  // holds no 0xFF and so no restart marker.
  b.Soi().App0Jfif().Dqt8(0, 4).StandardLuminanceTables(0).Dri(2).Com("x").Zepha(4, std::string(48, '\x22'));
  b.Sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}});
  b.Sos({{1, 0x00}, {2, 0x00}, {3, 0x00}}).Raw(std::string(40, '\x55')).Eoi();
  RunMutations(b.bytes(), 37, 400);
}

}  // namespace
