// "-": the picture on standard input is shown as the same bytes in a file
// would be, however soon the input ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"

namespace {

// Standard input of the test process reads `bytes` (a pipe its writer has
// closed) for as long as the object lives.
class InputFromBytes {
 public:
  explicit InputFromBytes(const std::string& bytes) : saved_(dup(STDIN_FILENO)) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~InputFromBytes() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  InputFromBytes(const InputFromBytes&) = delete;
  InputFromBytes& operator=(const InputFromBytes&) = delete;

 private:
  int saved_;
};

// What a run prints, its "ファイル名 = " line naming the file as `name`.
std::string NamedAs(const std::string& output, const std::string& path, const std::string& name) {
  const std::string line = Sjis("ファイル名 = ");
  std::string renamed = output;
  std::size_t at = renamed.find(line + path + "\n");
  if (at != std::string::npos) renamed.replace(at + line.size(), path.size(), name);
  return renamed;
}

TEST(StandardInput, EveryCutOfAPictureEndsAsTheSameCutInAFile) {
  // Two passes (a prescan, then the picture): both read the kept bytes.
  const std::string jpeg =
      Cjpeg(SyntheticPhoto(16, 16, 3, 7), {"-quality", "60", "-sample", "2x2"});
  ASSERT_LT(jpeg.size(), 4096u);  // the pipe holds it whole
  TempDir dir;
  const std::string path = dir.File("cut.jpg");
  std::vector<int> codes;
  for (std::size_t size = 0; size <= jpeg.size(); ++size) {
    const std::string cut = jpeg.substr(0, size);
    WriteFileBytes(path, cut);
    ViewerRun from_file = RunViewerInProcess({"-i0", path});
    InputFromBytes input(cut);
    ViewerRun from_input = RunViewerInProcess({"-i0", "-"});
    ASSERT_EQ(from_input.output, NamedAs(from_file.output, path, "-")) << size << " bytes";
    ASSERT_EQ(from_input.exit_code, from_file.exit_code) << size << " bytes";
    codes.push_back(from_file.exit_code);
  }
  EXPECT_EQ(codes.front(), 3);  // empty
  EXPECT_EQ(codes.back(), 0);   // whole
}

TEST(StandardInput, EachDashReadsWhatTheOneBeforeLeft) {
  const std::string jpeg = Cjpeg(SyntheticPhoto(8, 8, 1, 1), {"-quality", "50"});
  TempDir dir;
  WriteFileBytes(dir.File("g.jpg"), jpeg);
  ViewerRun alone = RunViewerInProcess({"-i0", dir.File("g.jpg")});
  WriteFileBytes(dir.File("empty.jpg"), "");
  ViewerRun empty = RunViewerInProcess({"-i0", dir.File("empty.jpg")});
  InputFromBytes input(jpeg);
  ViewerRun twice = RunViewerInProcess({"-i0", "-", "-"});
  EXPECT_EQ(twice.output, NamedAs(alone.output, dir.File("g.jpg"), "-") +
                              NamedAs(empty.output, dir.File("empty.jpg"), "-"));
  EXPECT_EQ(twice.exit_code, empty.exit_code);
}

}  // namespace
