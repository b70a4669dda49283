// The real binary with MIRUKA_CONVERT=1: a progressive, arithmetic-coded,
// separate-scan, turned, RGB, CMYK or YCCK file is shown as its twin made by
// the reference tool (jpegtran, djpeg | cjpeg) is without it (the same
// standard output, exit code, screen pixels and registers), with one note a
// conversion; without the variable the refusal is as it always was; a
// picture too large to convert ends as a memory shortage; a damaged file
// never crashes the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blackbox_support.h"
#include "camera_jpeg.h"
#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"

namespace {

// The four things one run can be judged by. Two of these records, one from the picture with the
// variable set to 1 and one from its twin without it, are compared member by member; the notes on
// standard error are left out of that comparison because the twin's run has no conversion to
// report.
struct ConvertRun {
  std::string output;
  std::string errors;
  int exit_code;
  ScreenPng screen;
};

// Runs miruka on dir/pic.jpg with MIRUKA_CONVERT unset, then set to
// `convert` when it is given.
ConvertRun RunOnPicture(const TempDir& dir, std::vector<std::string> args, const char* convert) {
  // The run starts inside the directory, so the viewer prints a bare pic.jpg and runs in two
  // different directories can give identical output. The -u drops a value inherited from the
  // caller's environment, and exec replaces the shell so that it does not stay around as a parent
  // process.
  std::string command = "cd '" + dir.path() + "' && exec env -u MIRUKA_CONVERT ";
  // This text lands after "env -u MIRUKA_CONVERT", so env takes it as an assignment. With "1" the
  // command reads: env -u MIRUKA_CONVERT MIRUKA_CONVERT=1, then the binary.
  if (convert != nullptr) command += std::string("MIRUKA_CONVERT=") + convert + " ";
  command += MIRUKA_BINARY;
  // The name goes last, after the options, and without its extension; the viewer's output shows it
  // as pic.jpg.
  args.push_back("pic");
  // Each argument is put in single quotes for the shell, so an argument must not hold a single
  // quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  BoundedRun run = RunViewerBounded(
      {"sh", "-c", command},
      EnvironmentWith({"MIRUKA_SCREEN=" + dir.File("screen.png"), "MIRUKA_DISPLAY=none"}),
      "\x1b");
  return ConvertRun{run.output, run.errors, run.exit_code, ReadScreenPng(dir.File("screen.png"))};
}

// The last argument to SyntheticPhoto is fixed, so photos of the same size and channel count start
// from the same call and differ just in the cjpeg options.
std::string Photo(int width, int height, int channels, const std::vector<std::string>& options) {
  return Cjpeg(SyntheticPhoto(width, height, channels, 11), options);
}

// A source file and the label for its failure messages. The twin is not stored here; the test
// makes it from jpeg with Jpegtran.
struct TwinFile {
  const char* what;
  std::string jpeg;
};

TEST(ViewerConversion, ShowsAConvertedFileAsItsJpegtranTwinWithoutTheVariable) {
  const std::vector<TwinFile> files = {
      {"progressive 4:2:0", Photo(160, 120, 3, {"-progressive"})},
      {"progressive greyscale", Photo(96, 64, 1, {"-progressive"})},
      {"arithmetic", Photo(160, 120, 3, {"-arithmetic"})},
      {"arithmetic progressive 4:4:4", Photo(96, 72, 3, {"-arithmetic", "-progressive", "-sample", "1x1"})},
  };
  // The first option of a set labels its failures, so the sets should begin with different
  // options. Four files by four sets give 16 comparisons of two runs each.
  const std::vector<std::vector<std::string>> option_sets = {
      {"-i3"}, {"-m1", "-i2"}, {"-m2", "-p3"}, {"-m8", "-z2"}};
  for (const TwinFile& f : files) {
    TempDir converted_dir;
    TempDir twin_dir;
    WriteFileBytes(converted_dir.File("pic.jpg"), f.jpeg);
    WriteFileBytes(twin_dir.File("pic.jpg"), Jpegtran(f.jpeg));
    for (const std::vector<std::string>& options : option_sets) {
      const std::string what = std::string(f.what) + ", " + options[0];
      ConvertRun converted = RunOnPicture(converted_dir, options, "1");
      // The twin runs with the variable unset, so its result is the viewer's plain handling of a
      // file that jpegtran already made baseline.
      ConvertRun twin = RunOnPicture(twin_dir, options, nullptr);
      EXPECT_EQ(converted.exit_code, 0) << what << ": " << converted.errors;
      EXPECT_EQ(converted.exit_code, twin.exit_code) << what;
      EXPECT_EQ(converted.output, twin.output) << what;
      // rfind with position 0 tests a prefix: the result is 0 only when the note begins the
      // errors. The prefix stops at "a" so that both "a progressive" and "an ..." match.
      EXPECT_EQ(converted.errors.rfind("miruka: converted pic.jpg, a", 0), 0u) << what << converted.errors;
      EXPECT_NE(converted.errors.find("JPEG file, losslessly in memory to a baseline stream\n"),
                std::string::npos)
          << what << converted.errors;
      // One newline means one note; a second message of any kind on standard error fails here.
      EXPECT_EQ(std::count(converted.errors.begin(), converted.errors.end(), '\n'), 1) << what;
      // An assertion that ends the test, since two screens that could not be read might otherwise
      // compare as equal.
      ASSERT_TRUE(converted.screen.ok && twin.screen.ok) << what;
      EXPECT_EQ(converted.screen.pixels, twin.screen.pixels) << what;
      // The pixels are palette indices, so equal pixels alone do not prove equal colours; the
      // registers have to match as well.
      EXPECT_EQ(converted.screen.palette, twin.screen.palette) << what;
    }
    // The listing shows the converted stream: a baseline frame.
    ConvertRun listed = RunOnPicture(converted_dir, {"-i2"}, "1");
    EXPECT_NE(listed.output.find(Sjis("SOF0: Baseline DCT\n")), std::string::npos) << f.what;
  }
}

TEST(ViewerConversion, WithoutTheVariableTheRefusalIsUnchanged) {
  struct Case {
    const char* what;
    std::string jpeg;
    const char* message;
  };
  // The two kinds are refused with different messages: the progressive frame is found and rejected
  // by its marker code (194 is 0xC2), while for the arithmetic one the viewer reports that it
  // found no frame.
  const std::vector<Case> cases = {
      {"progressive", Photo(64, 48, 3, {"-progressive"}), "未サポートのｊｐｅｇフォーマット(194)です。\n"},
      {"arithmetic", Photo(64, 48, 3, {"-arithmetic"}), "フレームが見つかりません(201)。\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("pic.jpg"), c.jpeg);
    // The cast gives the list's elements one type, const char*; a bare nullptr beside string
    // literals would leave the loop's list without a deducible type. The values "0" and "yes" must
    // behave like an unset variable.
    for (const char* convert : {static_cast<const char*>(nullptr), "0", "yes"}) {
      const std::string what = std::string(c.what) + ", MIRUKA_CONVERT=" + (convert ? convert : "(unset)");
      ConvertRun run = RunOnPicture(dir, {"-i0"}, convert);
      EXPECT_EQ(run.exit_code, 3) << what;
      // The whole standard output is compared, so any extra line fails. The hint about the
      // variable is looked for on standard error instead.
      EXPECT_EQ(run.output, Sjis("ＪＰＥＧビューア MIRUKA for FM-R (Linux版)  Ver 1.04\n"
                                 "ファイル名 = pic.jpg\n") +
                                Sjis(c.message))
          << what;
      EXPECT_NE(run.errors.find("MIRUKA_CONVERT=1 shows it"), std::string::npos) << what;
    }
  }
  // A baseline file is the same with the variable or without.
  TempDir dir;
  // With no options cjpeg writes a baseline file, which gives the conversion nothing to do.
  WriteFileBytes(dir.File("pic.jpg"), Photo(64, 48, 3, {}));
  ConvertRun plain = RunOnPicture(dir, {"-i3"}, nullptr);
  ConvertRun with_variable = RunOnPicture(dir, {"-i3"}, "1");
  EXPECT_EQ(with_variable.output, plain.output);
  EXPECT_EQ(with_variable.exit_code, plain.exit_code);
  EXPECT_EQ(with_variable.screen.pixels, plain.screen.pixels);
  // Nothing was converted, so no note may appear even though the variable is set.
  EXPECT_EQ(with_variable.errors, "");
}

TEST(ViewerConversion, APictureTooLargeToConvertEndsAsAMemoryShortage) {
  TempDir dir;
  JpegBuilder b;
  // Headers with no scan: the file is tiny, but its frame claims 60000 x 60000 at 4:2:0. That is
  // 7500 x 7500 luma blocks and twice 3750 x 3750 chroma blocks, 84375000 in all. At 64
  // coefficients of 2 bytes each they need 10.8 billion bytes, the 10300 MiB named in the note
  // below.
  b.Soi().App0Jfif().Dqt8(0, 1).Sof(0xC2, 8, 60000, 60000, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).Eoi();
  WriteFileBytes(dir.File("pic.jpg"), b.bytes());
  ConvertRun run = RunOnPicture(dir, {"-i2"}, "1");
  // A memory shortage has its own exit code, 4, apart from the 3 of a refused format.
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.output, Sjis("ＪＰＥＧビューア MIRUKA for FM-R (Linux版)  Ver 1.04\n"
                             "メモリーが足りません。\n"));
  EXPECT_EQ(run.errors,
            "miruka: cannot convert pic.jpg to a baseline stream: its coefficients would need 10300 MiB "
            "of memory, more than the conversion's limit of 256 MiB\n");
}

// A damaged progressive file: the conversion passes over what libjpeg can
// (the picture is shown, exit code 0) or fails with a note, and the file is
// then refused as a progressive one (exit code 3); never a crash.
TEST(ViewerConversion, ADamagedProgressiveFileEndsWithAPictureOrANoteAndExitCode3) {
  const std::string jpeg = Photo(96, 64, 3, {"-progressive"});
  std::size_t sof = jpeg.find("\xFF\xC2");
  std::size_t first_dht = jpeg.find("\xFF\xC4");
  // The length is stored high byte first and counts its own two bytes but not the marker, so the
  // whole segment takes 2 + dht_length bytes.
  std::size_t dht_length = static_cast<uint8_t>(jpeg[first_dht + 2]) << 8 |
                           static_cast<uint8_t>(jpeg[first_dht + 3]);
  // A progressive file has several scans, so the first and the last are found separately.
  // Searching past coded data works because an 0xFF byte there is followed by a stuffed 0, and so
  // cannot look like a scan marker.
  std::size_t last_scan = jpeg.rfind("\xFF\xDA");
  // Works on a copy, so the mutations do not add up. The mask is XORed in: 0xFF inverts the byte,
  // and a mask equal to the byte makes it 0.
  auto flipped = [&](std::size_t at, int mask) {
    std::string bytes = jpeg;
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
  };
  struct Mutation {
    const char* what;
    std::string jpeg;
    int exit_code;  // -1: either 0 or 3
  };
  // Offsets count from the marker. A three-component frame header is 2 marker bytes and 17 of
  // segment, hence sof + 19. Its first sampling byte is at 11, after marker, length, precision,
  // height, width, count and component number; cjpeg's default there is 0x22, which the mask turns
  // into 0. In a scan header the first component number is at 5. The first scan's header takes 14
  // bytes, so offsets 20 and 40 fall in its coded data.
  const std::vector<Mutation> mutations = {
      {"cut after the frame header", jpeg.substr(0, sof + 19), 3},
      {"cut inside the last scan", jpeg.substr(0, (last_scan + jpeg.size()) / 2), 0},
      {"cut inside the first scan", jpeg.substr(0, jpeg.find("\xFF\xDA") + 40), 0},
      {"end of image missing", jpeg.substr(0, jpeg.size() - 2), 0},
      {"no Huffman tables", jpeg.substr(0, first_dht) + jpeg.substr(first_dht + 2 + dht_length), 3},
      {"sampling factors 0", flipped(sof + 11, 0x22), 3},
      {"byte flipped in the first scan", flipped(jpeg.find("\xFF\xDA") + 20, 0xFF), -1},
      {"byte flipped in the last scan", flipped(jpeg.size() - 40, 0x55), -1},
      {"scan header's component unknown", flipped(jpeg.find("\xFF\xDA") + 5, 0x40), -1},
  };
  for (const Mutation& m : mutations) {
    TempDir dir;
    WriteFileBytes(dir.File("pic.jpg"), m.jpeg);
    ConvertRun run = RunOnPicture(dir, {"-i0"}, "1");
    // A negative expectation means that the decoder may either pass over the damage or give up on
    // it; the checks below then follow the exit code that came out.
    if (m.exit_code >= 0) {
      EXPECT_EQ(run.exit_code, m.exit_code) << m.what << ": " << run.errors;
    } else {
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3) << m.what << ": " << run.exit_code;
    }
    if (run.exit_code == 3) {
      // The reason after the colon depends on the damage, so just the fixed beginning is compared.
      EXPECT_EQ(run.errors.rfind("miruka: cannot convert pic.jpg to a baseline stream: ", 0), 0u)
          << m.what << ": " << run.errors;
      EXPECT_NE(run.output.find(Sjis("未サポートのｊｐｅｇフォーマット(194)です。\n")), std::string::npos)
          << m.what;
    } else if (run.exit_code == 0) {
      // A damaged file that still converts gets the same single note as an intact one, with no
      // extra warning.
      EXPECT_EQ(run.errors,
                "miruka: converted pic.jpg, a progressive JPEG file, losslessly in memory to a baseline "
                "stream\n")
          << m.what;
      EXPECT_TRUE(run.screen.ok) << m.what;
    }
  }
}

// Unlike TwinFile this carries its twin, because the kinds need different tools to make it:
// Jpegtran, DjpegThenCjpeg95 or both in turn.
struct CameraFile {
  const char* what;
  std::string jpeg;
  std::string twin;    // what the reference tools make of it
  std::string notes;   // the lines after "miruka: ", "@" for the file's name
};

// The order of the list matters: the size check in the test below picks entries 1 (orientation 6)
// and 6 (RGB, orientation 8) by index. Calling the function again runs the whole construction
// again.
std::vector<CameraFile> CameraFiles() {
  const std::string wide = Photo(160, 120, 3, {});
  const std::string separate = CjpegSeparateScans(SyntheticPhoto(160, 120, 3, 11));
  const std::string rgb = Photo(160, 120, 3, {"-rgb"});
  const std::string cmyk = EncodeFourComponents(SyntheticCmyk(160, 120, 11), false);
  const std::string ycck = EncodeFourComponents(SyntheticCmyk(96, 64, 12), true, 75);
  const std::string turned = WithExifOrientation(wide, 6);
  const std::string mirrored = WithExifOrientation(Photo(120, 90, 3, {"-progressive"}), 7);
  const std::string rgb_turned = WithExifOrientation(rgb, 8, true);
  // The tail of a sentence that the entries begin with "converted @ from RGB " and the like. Their
  // first piece is wrapped in std::string because two plain C strings cannot be joined with +.
  const char* lossy = "to YCbCr 4:4:4 at quality 95, in memory; this conversion is not lossless\n";
  // The trimmed amounts are counted in the turned picture, with 16 x 16 units at 4:2:0. For
  // orientation 6, the 120 rows are 7 units and 8 rows over, which become 8 columns less. For
  // orientation 7 the source is 120 x 90: 90 rows leave 10 over, giving 10 columns less, and 120
  // columns leave 8 over, giving 8 rows less. At 4:4:4 the units are 8 x 8 and 120 divides evenly,
  // so nothing is trimmed.
  return {
      {"separate scans", separate, Jpegtran(separate),
       "converted @ losslessly in memory: its 3 components, in scans of their own, rewritten as one "
       "interleaved scan\n"},
      {"orientation 6", turned, Jpegtran(turned, JpegtranOrientation(6)),
       "applied the EXIF orientation of @ losslessly in memory (6: turned 90 degrees clockwise), the "
       "partial edge blocks trimmed as jpegtran -trim does (8 columns and 0 rows less)\n"},
      {"progressive, orientation 7", mirrored, Jpegtran(mirrored, JpegtranOrientation(7)),
       "converted @, a progressive JPEG file, losslessly in memory to a baseline stream\n"
       "miruka: applied the EXIF orientation of @ losslessly in memory (7: mirrored across its "
       "top-right to bottom-left diagonal), the partial edge blocks trimmed as jpegtran -trim does "
       "(10 columns and 8 rows less)\n"},
      {"RGB", rgb, DjpegThenCjpeg95(rgb), std::string("converted @ from RGB ") + lossy},
      {"CMYK", cmyk, DjpegThenCjpeg95(cmyk), std::string("converted @ from CMYK ") + lossy},
      {"YCCK", ycck, DjpegThenCjpeg95(ycck), std::string("converted @ from YCCK ") + lossy},
      // The EXIF segment comes along with the new encoding; cjpeg's has none.
      {"RGB, orientation 8", rgb_turned,
       Jpegtran(WithExifOrientation(DjpegThenCjpeg95(rgb_turned), 8, true), JpegtranOrientation(8)),
       std::string("converted @ from RGB ") + lossy +
           "miruka: applied the EXIF orientation of @ losslessly in memory (8: turned 90 degrees "
           "counter-clockwise), no partial edge block to trim\n"},
  };
}

TEST(ViewerConversion, ShowsCameraFilesAsTheReferenceToolsConvertThem) {
  const std::vector<std::vector<std::string>> option_sets = {{"-i1"}, {"-m1", "-i2"}, {"-m2", "-p3"}};
  for (const CameraFile& f : CameraFiles()) {
    TempDir converted_dir;
    TempDir twin_dir;
    WriteFileBytes(converted_dir.File("pic.jpg"), f.jpeg);
    WriteFileBytes(twin_dir.File("pic.jpg"), f.twin);
    // Just the first line gets its prefix here; an entry with two notes carries the second
    // "miruka: " in its own text.
    std::string notes = "miruka: " + f.notes;
    // Replaces one "@" at a time until none is left. The loop ends because the name put in holds
    // no "@" itself.
    for (std::size_t at; (at = notes.find('@')) != std::string::npos;) notes.replace(at, 1, "pic.jpg");
    for (const std::vector<std::string>& options : option_sets) {
      const std::string what = std::string(f.what) + ", " + options[0];
      ConvertRun converted = RunOnPicture(converted_dir, options, "1");
      ConvertRun twin = RunOnPicture(twin_dir, options, nullptr);
      EXPECT_EQ(converted.exit_code, 0) << what << ": " << converted.errors;
      EXPECT_EQ(converted.output, twin.output) << what;
      // The full text is compared, so the notes must come in this order, conversion before
      // orientation, with nothing else between or after them.
      EXPECT_EQ(converted.errors, notes) << what;
      ASSERT_TRUE(converted.screen.ok && twin.screen.ok) << what;
      EXPECT_EQ(converted.screen.pixels, twin.screen.pixels) << what;
      EXPECT_EQ(converted.screen.palette, twin.screen.palette) << what;
    }
    // The conversion works in memory, so the user's file must still hold its original bytes after
    // the runs with all option sets.
    EXPECT_EQ(ReadFileBytes(converted_dir.File("pic.jpg")), f.jpeg) << f.what << ": the file untouched";
  }
  // The orientation is seen: the 160 x 120 picture turned is 112 x 160 (the
  // 8 rows of its partial bottom unit trimmed), the RGB one 120 x 160.
  for (const auto& [index, size] : {std::pair{1, "112 X 160"}, std::pair{6, "120 X 160"}}) {
    TempDir dir;
    WriteFileBytes(dir.File("pic.jpg"), CameraFiles()[index].jpeg);
    ConvertRun run = RunOnPicture(dir, {"-i1"}, "1");
    EXPECT_NE(run.output.find(Sjis(std::string("画像サイズ = ") + size + "\n")), std::string::npos)
        << CameraFiles()[index].what;
  }
}

TEST(ViewerConversion, WithoutTheVariableCameraFilesAreAsTheyWereAndRgbGetsANote) {
  for (const CameraFile& f : CameraFiles()) {
    TempDir dir;
    WriteFileBytes(dir.File("pic.jpg"), f.jpeg);
    ConvertRun run = RunOnPicture(dir, {"-i1"}, nullptr);
    // A prefix test that holds for both "RGB" and "RGB, orientation 8", the two entries whose
    // samples are RGB.
    const bool rgb = std::string(f.what).rfind("RGB", 0) == 0;
    // For RGB files the warning must stand at the very start of the errors (position 0); for the
    // others it must not occur at all.
    EXPECT_EQ(run.errors.find("miruka: pic.jpg holds RGB samples, which the viewer decodes as YCbCr: its "
                              "colours will be wrong; MIRUKA_CONVERT=1 shows them right"),
              rgb ? 0u : std::string::npos)
        << f.what << ": " << run.errors;
    EXPECT_EQ(run.errors.find("miruka: converted"), std::string::npos) << f.what;
    EXPECT_EQ(run.errors.find("miruka: applied"), std::string::npos) << f.what;
  }
}

// A damaged file of each kind: a picture, or the refusal the file always
// met (after the conversion's note); never a crash, nothing of the user's
// touched.
TEST(ViewerConversion, DamagedCameraFilesEndWithAPictureOrANoteAndTheDocumentedExitCode) {
  for (const CameraFile& f : CameraFiles()) {
    // The start of the first scan is the reference point for the cuts below: cutting right at it
    // leaves headers with no scan, and cutting 60 bytes on leaves a scan that breaks off early.
    const std::size_t scan = f.jpeg.find("\xFF\xDA");
    const std::size_t sof = f.jpeg.find(std::string("\xFF\xC", 2));
    std::string zero_sampling = f.jpeg;
    zero_sampling[f.jpeg.find("\xFF\xC0") != std::string::npos ? f.jpeg.find("\xFF\xC0") + 11 : sof + 11] = 0;
    const std::vector<std::pair<const char*, std::string>> mutations = {
        {"cut inside the first scan", f.jpeg.substr(0, scan + 60)},
        {"cut after the frame header", f.jpeg.substr(0, scan)},
        {"sampling factors 0", zero_sampling},
        {"byte flipped in the scan", f.jpeg.substr(0, scan + 30) + '\x5A' + f.jpeg.substr(scan + 31)},
    };
    for (const auto& [how, jpeg] : mutations) {
      const std::string what = std::string(f.what) + ", " + how;
      TempDir dir;
      WriteFileBytes(dir.File("pic.jpg"), jpeg);
      ConvertRun run = RunOnPicture(dir, {"-i0"}, "1");
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3) << what << ": " << run.exit_code;
      // Checked before the exit code is looked at, so the file must be unchanged whether the run
      // showed it or refused it.
      EXPECT_EQ(ReadFileBytes(dir.File("pic.jpg")), jpeg) << what;
      if (run.exit_code == 3) {
        // The same damaged file is run without the variable: a failed conversion may add a note on
        // standard error, but standard output must be exactly that of the ordinary refusal.
        ConvertRun refused = RunOnPicture(dir, {"-i0"}, nullptr);
        EXPECT_EQ(run.output, refused.output) << what << ": the refusal it always met";
      }
    }
  }
}

}  // namespace
