// Several files in one run: each is shown as a run of its own with the same
// options would show it, one after the other. What each leaves (standard
// output, the exit code, the screen file, the palette files) is compared
// with a chain of single runs over the same files from the same start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"

namespace {

// Every file a run may leave in the folder (the screen file, palette
// files, a stray temporary file), with its bytes; the fixtures left out.
using Leftovers = std::map<std::string, std::string>;

struct Outcome {
  std::string output;
  int exit_code;
  Leftovers files;
};

class SeveralFiles : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("colour.jpg"),
                   Cjpeg(SyntheticPhoto(64, 48, 3, 2), {"-quality", "80", "-sample", "2x2"}));
    WriteFileBytes(dir_.File("grey.jpg"), Cjpeg(SyntheticPhoto(40, 30, 1, 3), {"-quality", "70"}));
    const std::string wide = Cjpeg(SyntheticPhoto(80, 64, 3, 4), {"-quality", "90"});
    WriteFileBytes(dir_.File("cut.jpg"), wide.substr(0, wide.size() / 2));
    WriteFileBytes(dir_.File("text.jpg"), "not a picture\n");
    mkdir(dir_.File("folder.jpg").c_str(), 0755);
    for (const std::string& name : NamesIn(dir_.path())) fixtures_.push_back(name);
    // The palette file -p0 reads for colour.jpg; cut.jpg has none.
    palette_ = std::string(48, '\0');
    for (int i = 0; i < 48; ++i) palette_[i] = static_cast<char>((i * 7) % 16);
  }

  // The folder as each comparison starts from it: no screen file, the one
  // palette file.
  void StartAfresh() {
    for (const std::string& name : NamesIn(dir_.path())) {
      if (!IsFixture(name)) std::filesystem::remove_all(dir_.File(name));
    }
    WriteFileBytes(dir_.File("colour.rgb"), palette_);
  }

  bool IsFixture(const std::string& name) const {
    for (const std::string& fixture : fixtures_) {
      if (fixture == name) return true;
    }
    return false;
  }

  Leftovers FilesLeft() const {
    Leftovers files;
    for (const std::string& name : NamesIn(dir_.path())) {
      if (!IsFixture(name)) files[name] = ReadFileBytes(dir_.File(name));
    }
    return files;
  }

  std::vector<std::string> Command(const std::vector<std::string>& options,
                                   const std::vector<std::string>& names) const {
    std::vector<std::string> argv = {MIRUKA_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& name : names) argv.push_back(dir_.File(name));
    return argv;
  }

  std::vector<std::string> Environment() const {
    return EnvironmentWith({"MIRUKA_SCREEN=" + dir_.File("screen.png"), "MIRUKA_DISPLAY=none",
                            "MIRUKA_CONSOLE=sjis", "MIRUKA_SCREEN_SIZE"});
  }

  Outcome Run(const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& keys) {
    BoundedRun run = RunViewerBounded(Command(options, names), Environment(), keys);
    EXPECT_TRUE(run.finished);
    return Outcome{run.output, run.finished ? run.exit_code : -1, FilesLeft()};
  }

  TempDir dir_;
  std::vector<std::string> fixtures_;
  std::string palette_;
};

struct OptionCase {
  std::vector<std::string> options;
  char key;  // every key wait's answer
};

TEST_F(SeveralFiles, EachFileEndsAsARunOfItsOwnWouldEndIt) {
  // Bad files among good ones, and the screen carried from each to the next:
  // kept by ESC, or drawn on without a clear (-c0).
  const std::vector<std::string> names = {"colour.jpg", "missing.jpg", "grey.jpg", "cut.jpg",
                                          "folder.jpg", "text.jpg",    "colour.jpg"};
  const OptionCase cases[] = {
      {{}, '\x1b'},
      {{"-i0", "-c0", "-o-20"}, 'x'},
      {{"-m2", "-c1"}, '\x1b'},
      {{"-p0", "-f1"}, '\x1b'},
      {{"-m1", "-f1", "-i2"}, 'x'},
      {{"-m8", "-z3", "-c0"}, '\x1b'},
  };
  for (const OptionCase& c : cases) {
    const std::string keys(names.size(), c.key);
    std::string joined;
    for (const std::string& o : c.options) joined += o + " ";
    // The chain of single runs: what stands after each file.
    StartAfresh();
    std::vector<Outcome> singles;
    for (const std::string& name : names) singles.push_back(Run(c.options, {name}, keys));
    // One run of the first k files leaves what the chain left after k.
    std::string output;
    int exit_code = 0;
    for (std::size_t k = 1; k <= names.size(); ++k) {
      SCOPED_TRACE(joined + "first " + std::to_string(k) + " files");
      output += singles[k - 1].output;
      if (singles[k - 1].exit_code != 0) exit_code = singles[k - 1].exit_code;
      StartAfresh();
      Outcome several = Run(c.options, {names.begin(), names.begin() + k}, keys);
      EXPECT_EQ(several.output, output);
      EXPECT_EQ(several.exit_code, exit_code);
      EXPECT_EQ(several.files, singles[k - 1].files);
    }
  }
}

TEST_F(SeveralFiles, AThousandFilesAreShownEachInTurn) {
  const std::vector<std::string> options = {"-m8", "-i0"};
  StartAfresh();
  Outcome one = Run(options, {"grey.jpg"}, "");
  ASSERT_EQ(one.exit_code, 0);
  StartAfresh();
  Outcome thousand = Run(options, std::vector<std::string>(1000, "grey.jpg"), "");
  EXPECT_EQ(thousand.exit_code, 0);
  EXPECT_EQ(CountOf(thousand.output, one.output), 1000);
  EXPECT_EQ(thousand.output.size(), 1000 * one.output.size());
  EXPECT_EQ(thousand.files, one.files);
}

TEST_F(SeveralFiles, TheExitCodeIsTheLastFailuresOrZero) {
  struct CodeCase {
    std::vector<std::string> names;
    int exit_code;
  };
  const CodeCase cases[] = {
      {{"grey.jpg", "grey.jpg"}, 0},
      {{"missing.jpg", "grey.jpg"}, 2},
      {{"cut.jpg", "missing.jpg", "grey.jpg"}, 2},
      {{"missing.jpg", "cut.jpg", "grey.jpg"}, 3},
  };
  for (const CodeCase& c : cases) {
    StartAfresh();
    EXPECT_EQ(Run({"-i0"}, c.names, "").exit_code, c.exit_code) << c.names[0];
  }
}

TEST_F(SeveralFiles, CtrlCAtTheFirstKeyWaitEndsThemAllBySigint) {
  StartAfresh();
  ChildProcess viewer(Command({}, {"colour.jpg", "grey.jpg"}), Environment(),
                      ChildInput::kTerminal);
  ASSERT_TRUE(viewer.started()) << viewer.command();
  ASSERT_TRUE(WaitUntil(
      [&] {
        viewer.DrainOnce();
        return viewer.output().find('\a') != std::string::npos || !viewer.running();
      },
      milliseconds(15000), milliseconds(1)));
  // Asleep in the key read.
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_EQ(kill(viewer.pid(), SIGINT), 0);
  ASSERT_TRUE(viewer.Wait(milliseconds(15000)));
  EXPECT_EQ(viewer.end_signal(), SIGINT) << viewer.output();
  EXPECT_EQ(viewer.output().find("grey.jpg"), std::string::npos) << "the next file was shown";
  // The picture as a run of the first file alone leaves it.
  const Leftovers interrupted = FilesLeft();
  StartAfresh();
  EXPECT_EQ(Run({"-i0"}, {"colour.jpg"}, "").files, interrupted);
}

TEST_F(SeveralFiles, CtrlCAtAnyMomentLosesNothing) {
  WriteFileBytes(dir_.File("big.jpg"), Cjpeg(SyntheticPhoto(640, 480, 3, 5), {"-quality", "85"}));
  fixtures_.push_back("big.jpg");
  const std::vector<std::string> names = {"big.jpg", "missing.jpg", "big.jpg", "grey.jpg",
                                          "big.jpg"};
  StartAfresh();
  const Outcome whole = Run({}, names, "xxxxx");
  ASSERT_EQ(whole.exit_code, 2);
  for (int delay = 0; delay < 120; delay += 4) {
    SCOPED_TRACE("SIGINT after " + std::to_string(delay) + " ms");
    StartAfresh();
    ChildProcess viewer(Command({}, names), Environment(), ChildInput::kPipe);
    ASSERT_TRUE(viewer.started());
    viewer.Write("xxxxx");
    viewer.CloseInput();
    std::this_thread::sleep_for(milliseconds(delay));
    kill(viewer.pid(), SIGINT);
    ASSERT_TRUE(viewer.Wait(milliseconds(15000)));
    if (viewer.end_signal() == 0) {
      EXPECT_EQ(viewer.exit_code(), 2);  // it had ended before the signal came
      EXPECT_EQ(viewer.output(), whole.output);
      continue;
    }
    EXPECT_EQ(viewer.end_signal(), SIGINT);
    EXPECT_EQ(whole.output.rfind(viewer.output(), 0), 0u) << "not the beginning of the output";
    Leftovers left = FilesLeft();
    EXPECT_EQ(left["colour.rgb"], palette_);
    left.erase("colour.rgb");
    if (left.erase("screen.png") != 0) {
      EXPECT_TRUE(ReadScreenPng(dir_.File("screen.png")).ok);
    }
    EXPECT_TRUE(left.empty()) << left.begin()->first << " left behind";
  }
}

}  // namespace
