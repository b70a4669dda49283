// The command line: options and their values, the usage text, file names.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "driver/command_line.h"
#include "harness.h"
#include "messages.h"

namespace {

// Checks how command-line arguments turn into viewer options, file names, messages and exit codes.
// Parse runs ParseCommandLine alone and hands back the options, the first file name and the file
// count, with no banner in the output. RunViewerInProcess goes through the viewer itself, so its
// expected output starts with the banner and can hold the usage text or a file error. An exit code
// of -1 from Parse means that parsing ended without a fault, 1 goes with the usage text and 2 with
// a refused argument or an unusable file.
const std::string kBanner = msg::kBanner;

// A test name made of the letters and digits of an argument.
std::string ParamName(const std::string& text) {
  // GoogleTest accepts only letters, digits and underscores in a parameter name, and no empty one.
  // "-e-1" becomes "minuseminus1" and "-@0" becomes "minus_0". Different arguments can map to the
  // same text, so the callers append the case index.
  std::string name;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c == '-') {
      name += "minus";
    } else {
      name += '_';
    }
  }
  return name.empty() ? "empty" : name;
}

// Only the fixed text goes through Sjis; the argument is expected back byte for byte.
std::string BadParameter(const std::string& argument) {
  return Sjis("パラメタ（") + argument + Sjis("）の指定が間違っています．\n");
}

// What the arguments alone give (no file is opened).
struct Parsed {
  ViewerRun run;
  ViewerOptions options;
  std::string file_name;  // the first argument named as a file, "" for none
  int file_count = 0;
};

Parsed Parse(const std::vector<std::string>& args) {
  // The strings own the writable characters that argv points to, so storage must be complete
  // before the first data() is taken: a later insertion could reallocate it and leave the pointers
  // dangling. The program name fills slot 0, as in main.
  std::vector<std::string> storage = {"miruka"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  // Closes the array as main's argv does; the count passed on is storage.size(), which leaves this
  // entry out.
  argv.push_back(nullptr);
  Parsed parsed{{}, DefaultOptions(), {}};
  CommandLine line;
  parsed.run = RunStage(
      [&] { return ParseCommandLine(static_cast<int>(storage.size()), argv.data(), parsed.options, line); });
  // The parser reports an index into argv, which is the same index in storage. Index 0 is the
  // program name, so it can stand for "no file".
  if (line.file_argument != 0) parsed.file_name = storage[line.file_argument];
  parsed.file_count = line.file_count;
  return parsed;
}

TEST(CommandLine, UsageTextLinesAreSeventyFourBytes) {
  ViewerRun run = RunViewerInProcess({});
  EXPECT_EQ(run.exit_code, 1);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // is an ASSERT because the substr below relies on the banner being there.
  ASSERT_EQ(run.output.rfind(kBanner, 0), 0u);
  std::string usage = run.output.substr(kBanner.size());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < usage.size();) {
    std::size_t end = usage.find('\n', start);
    // The piece keeps its newline, so the 74 bytes checked below are 73 of text and the line end.
    lines.push_back(usage.substr(start, end - start + 1));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], Sjis("使用法 : MIRUKA [options] filename\n"));
  EXPECT_EQ(lines[1], Sjis("options:  -m数字 = 出力モード [0:ｶﾗｰ,1:ﾓﾉｸﾛ,2:1/2縮小,8:1/8ｸｲｯｸ縮小]  (0)\n"));
  EXPECT_EQ(lines[6], Sjis("          -e数字 = 減色時の誤差限界 [0:ﾃﾞｨｻﾞﾅｼ - 800 - ･･･ :ﾃﾞｨｻﾞ強](800)\n"));
  // Starts at 1 because the first line, the usage heading, is exempt from the fixed width. Sizes
  // are counted in bytes of the encoded output, not in characters.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 74u) << i;
}

TEST(CommandLine, BannerIsOneLineWithTheVersion) {
  EXPECT_NE(kBanner.find("Ver 1.04\n"), std::string::npos);
  // The first newline is also the last byte, which rules out a second line and a missing line end
  // at once.
  EXPECT_EQ(kBanner.find('\n'), kBanner.size() - 1);
}

TEST(CommandLine, QuestionMarkPrintsUsageUnlessAnEarlierArgumentIsFaulty) {
  // Arguments are handled from left to right and the first one that ends the run decides. A file
  // name before -? does not matter, and -m9 after /? is not reported, but -m9 before -? gives code
  // 2 and no usage text.
  EXPECT_EQ(RunViewerInProcess({"photo.jpg", "-?"}).exit_code, 1);
  EXPECT_EQ(RunViewerInProcess({"/?", "-m9"}).exit_code, 1);
  ViewerRun faulty = RunViewerInProcess({"-m9", "-?"});
  EXPECT_EQ(faulty.exit_code, 2);
  EXPECT_EQ(faulty.output, kBanner + BadParameter("-m9"));
}

struct RefusedCase {
  const char* argument;
};

class RefusedOption : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOption, IsReportedWithExitCodeTwo) {
  // The exact match on the output means that the valid -m1 before the tested argument adds
  // nothing, and that parsing stops at the fault, since -c9 leaves no trace.
  ViewerRun run = Parse({"-m1", GetParam().argument, "-c9"}).run;
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.output, BadParameter(GetParam().argument));
}

// The table mixes values out of range, options without a value, unknown letters and a bare "--".
// -j16 lies just under the accepted -j17 of the next table. /x and -M7 show that the slash and
// capital letters are read as options too.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedOption,
    testing::Values(RefusedCase{"-m5"}, RefusedCase{"-c3"}, RefusedCase{"-p7"}, RefusedCase{"-s3"},
                    RefusedCase{"-f2"}, RefusedCase{"-z0"}, RefusedCase{"-@0"}, RefusedCase{"-e-1"},
                    RefusedCase{"-v-1"}, RefusedCase{"-j16"}, RefusedCase{"-m"}, RefusedCase{"-o"},
                    RefusedCase{"-z  "}, RefusedCase{"--"}, RefusedCase{"-q1"}, RefusedCase{"/x"},
                    RefusedCase{"-M7"}, RefusedCase{"-m-4"}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
      return ParamName(info.param.argument) + "_" + std::to_string(info.index);
    });

struct AcceptedCase {
  std::vector<std::string> args;
  // A pointer to member lets one table check different options, each case naming the field its
  // arguments should set.
  int16_t ViewerOptions::*field;
  int16_t expected;
};

class AcceptedOption : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedOption, StoresTheValue) {
  Parsed parsed = Parse(GetParam().args);
  EXPECT_EQ(parsed.run.exit_code, -1) << parsed.run.output;
  // Member access binds tighter than .*, so GetParam().field is fetched first and then applied to
  // the parsed options.
  EXPECT_EQ(parsed.options.*GetParam().field, GetParam().expected);
}

// Digits are read up to the first other character, so -m2x gives 2. With no digits at all, as in
// -mx, the field keeps its value: 0 by default, 8 after -m8. Values are stored in 16 bits, so
// -e70000 wraps to 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Values, AcceptedOption,
    testing::Values(AcceptedCase{{"-j17"}, &ViewerOptions::region_selection, 17},
                    AcceptedCase{{"-s2"}, &ViewerOptions::reduction_algorithm, 2},
                    AcceptedCase{{"-o-50"}, &ViewerOptions::left_offset, -50},
                    AcceptedCase{{"-i"}, &ViewerOptions::info_level, 1},
                    AcceptedCase{{"-i3", "-i"}, &ViewerOptions::info_level, 1},
                    AcceptedCase{{"-i-3"}, &ViewerOptions::info_level, 1},
                    AcceptedCase{{"-I0"}, &ViewerOptions::info_level, 0},
                    AcceptedCase{{"-mx"}, &ViewerOptions::output_mode, 0},
                    AcceptedCase{{"-m8", "-mx"}, &ViewerOptions::output_mode, 8},
                    AcceptedCase{{"-m2x"}, &ViewerOptions::output_mode, 2},
                    AcceptedCase{{"-m3"}, &ViewerOptions::output_mode, 3},
                    AcceptedCase{{"-M4"}, &ViewerOptions::output_mode, 4},
                    AcceptedCase{{"/m1"}, &ViewerOptions::output_mode, 1},
                    AcceptedCase{{"-Z 3"}, &ViewerOptions::zoom, 3},
                    AcceptedCase{{"-z+4"}, &ViewerOptions::zoom, 4},
                    AcceptedCase{{"-@7"}, &ViewerOptions::axis_weight, 7},
                    AcceptedCase{{"-e70000"}, &ViewerOptions::error_limit, 4464},
                    AcceptedCase{{"/photo.jpg"}, &ViewerOptions::palette_selection, 5}),
    [](const testing::TestParamInfo<AcceptedCase>& info) {
      // The arguments are joined without a separator: {"-i3", "-i"} gives "minusi3minusi_4".
      std::string joined;
      for (const std::string& a : info.param.args) joined += a;
      return ParamName(joined) + "_" + std::to_string(info.index);
    });

TEST(CommandLine, DefaultsAreTheDesignsOwn) {
  // An empty list is no fault for the parser, although the full viewer answers it with the usage
  // text and code 1. The values seen are therefore those of DefaultOptions, untouched.
  Parsed parsed = Parse({});
  ASSERT_EQ(parsed.run.exit_code, -1);
  const ViewerOptions& o = parsed.options;
  EXPECT_EQ(o.left_offset, 0);
  EXPECT_EQ(o.palette_selection, 5);
  EXPECT_EQ(o.reduction_algorithm, 0);
  EXPECT_EQ(o.output_file, 0);
  EXPECT_EQ(o.cutoff_rate, 2000);
  EXPECT_EQ(o.region_selection, 700);
  EXPECT_EQ(o.error_limit, 800);
  EXPECT_EQ(o.axis_weight, 1);
  EXPECT_EQ(o.output_mode, 0);
  EXPECT_EQ(o.zoom, 1);
  EXPECT_EQ(o.info_level, 1);
  EXPECT_EQ(o.clear_condition, 2);
}

TEST(CommandLine, EveryArgumentThatIsNoOptionNamesAFile) {
  // Options count wherever they stand: -z2 takes effect after two file names. The four names are
  // a.jpg, the lone dash, the absolute path and c. A file whose name starts with a dash can be
  // given as ./-m1.
  Parsed parsed = Parse({"-m1", "a.jpg", "-", "-z2", "/home/me/b", "c"});
  EXPECT_EQ(parsed.run.exit_code, -1) << parsed.run.output;
  EXPECT_EQ(parsed.file_name, "a.jpg");
  EXPECT_EQ(parsed.file_count, 4);
  EXPECT_EQ(parsed.options.output_mode, 1);
  EXPECT_EQ(parsed.options.zoom, 2);
  for (const char* file : {"a.jpg", "-", "/home/me/b", "./-m1"}) {
    EXPECT_TRUE(NamesFile(file)) << file;
  }
  for (const char* option : {"-m1", "/m1", "-?"}) EXPECT_FALSE(NamesFile(option)) << option;
}

TEST(CommandLine, AFaultyArgumentAfterFileNamesStopsBeforeTheFirstFile) {
  TempDir dir;
  ViewerRun run = RunViewerInProcess({dir.File("a.jpg"), dir.File("b.jpg"), "-m5"});
  EXPECT_EQ(run.exit_code, 2);
  // A file that cannot be opened also gives code 2, so only the output proves that the arguments
  // were checked before a.jpg was tried.
  EXPECT_EQ(run.output, kBanner + BadParameter("-m5"));
}

TEST(CommandLine, NoFileNameNamed) {
  // The parser accepts options without a file name; the refusal comes from the viewer afterwards.
  ViewerRun run = RunViewerInProcess({"-m1"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.output, kBanner + Sjis("ＪＰＥＧファイルが指定されてません。"));
}

TEST(CommandLine, AbsolutePathIsAFileNameNotAnOption) {
  Parsed parsed = Parse({"/home/me/beach.jpg"});
  EXPECT_EQ(parsed.run.exit_code, -1);
  EXPECT_EQ(parsed.file_name, "/home/me/beach.jpg");
}

struct CompletionCase {
  const char* typed;
  const char* opened;
};

class FileNameCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(FileNameCompletion, AppendsJpgOnlyWithoutAnExtension) {
  // The name goes through Parse first, which also proves that it is taken as a file name and not
  // as an option.
  Parsed parsed = Parse({GetParam().typed});
  ASSERT_EQ(parsed.run.exit_code, -1);
  std::string completed;
  ASSERT_TRUE(CompleteFileName(parsed.file_name.c_str(), completed));
  EXPECT_EQ(completed, GetParam().opened);
}

// Only a dot after the last separator counts, and both slash and backslash separate:
// photos.2024/beach still gets .jpg. A trailing dot counts as an extension, so "PHOTO." stays as
// typed. A lone dash is left alone, while ./- is completed like an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameCompletion,
    testing::Values(CompletionCase{"PHOTO", "PHOTO.jpg"}, CompletionCase{"PHOTO.JPG", "PHOTO.JPG"},
                    CompletionCase{"PHOTO.", "PHOTO."},
                    CompletionCase{"OLD.DIR\\PHOTO", "OLD.DIR\\PHOTO.jpg"},
                    CompletionCase{"A.B\\PHOTO", "A.B\\PHOTO.jpg"},
                    CompletionCase{"C:PHOTO", "C:PHOTO.jpg"}, CompletionCase{"./beach", "./beach.jpg"},
                    CompletionCase{"photos.2024/beach", "photos.2024/beach.jpg"},
                    CompletionCase{"/home/me/beach.jpg", "/home/me/beach.jpg"},
                    CompletionCase{"-", "-"}, CompletionCase{"./-", "./-.jpg"}),
    [](const testing::TestParamInfo<CompletionCase>& info) {
      return ParamName(info.param.typed) + "_" + std::to_string(info.index);
    });

TEST(CommandLine, NamesUpToThePathLimitAreTakenAndALongerOneStopsEveryFile) {
  // PATH_MAX counts the terminating null, so the longest path has one byte less. The limit applies
  // to the completed name: fits plus ".jpg" reaches it exactly, and one more letter exceeds it.
  const std::size_t longest = PATH_MAX - 1;
  std::string fits(longest - 4, 'a');  // + ".jpg" = the longest path
  std::string too_long = fits + "a";
  ViewerRun ok = RunViewerInProcess({fits});
  EXPECT_EQ(ok.exit_code, 2);  // fits, but there is no such file
  EXPECT_EQ(ok.output, kBanner + Sjis("ＪＰＥＧファイルをオープンできません。\n"));
  // missing.jpg comes first, yet no open error for it appears, so the lengths of the names are
  // checked before a file is opened.
  ViewerRun refused = RunViewerInProcess({"missing.jpg", too_long});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.output, kBanner + BadParameter(too_long));
  std::string huge(10000, 'b');
  EXPECT_EQ(RunViewerInProcess({huge}).output, kBanner + BadParameter(huge));
}

TEST(CommandLine, ALongNameIsOpenedAndListedByItsEnd) {
  TempDir dir;
  std::string folder = dir.path();
  // Adds three nested folders of 100 letters each, which makes the path long while each part stays
  // short enough for common file systems.
  for (int i = 0; i < 3; ++i) folder.append("/").append(100, static_cast<char>('p' + i));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + std::string(60, 'n') + ".jpg";
  WriteFileBytes(path, Cjpeg(SyntheticPhoto(8, 8, 1, 1)));
  ViewerRun run = RunViewerInProcess({"-i0", path});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The three dots count towards the limit, so that many fewer bytes of the path's end remain.
  const std::string shown = "..." + path.substr(path.size() - (kLongestListedName - 3));
  EXPECT_NE(run.output.find(Sjis("ファイル名 = ") + shown + "\n"), std::string::npos) << run.output;
}

struct ShownNameCase {
  std::string name;
  std::string shown;
};

TEST(CommandLine, TheListingShortensANameLongerThanTheOriginalsField) {
  // A name of 127 bytes is shown whole; one of 128 becomes three dots and its last 124 bytes. In
  // the last case the name has 130 bytes, so the cut would fall at byte 6, inside the character at
  // bytes 5 to 7. It moves to byte 8 and leaves 122 letters, 125 bytes in all.
  const std::string tail(124, 't');
  const std::string kana = "\xE3\x81\x82";  // one character, three bytes
  const ShownNameCase cases[] = {
      {std::string(127, 'a'), std::string(127, 'a')},
      {"xxxx" + tail, "..." + tail},
      {std::string(3000, 'a') + "/" + tail, "..." + tail},
      {"zzzz" + kana + kana + std::string(118, 'c'), "..." + kana + kana + std::string(118, 'c')},
      // The cut would fall inside a character: it moves on to the next one.
      {"zzzzz" + kana + std::string(122, 'b'), "..." + std::string(122, 'b')},
  };
  for (const ShownNameCase& c : cases) {
    std::string shown = ShownFileName(c.name);
    EXPECT_EQ(shown, c.shown) << c.name.size();
    EXPECT_LE(shown.size(), kLongestListedName);
  }
}

}  // namespace
