// The manual page: groff reads it without a warning, and it names every
// option, environment variable and exit code of the viewer.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "present_support.h"

namespace {

TEST(PresentManual, RendersWithoutWarnings) {
  if (!ProgramAvailable("groff")) GTEST_SKIP() << "groff is not installed";
  // -ww turns on all of groff's warnings and -z drops the formatted page, leaving only the
  // diagnostics to look at.
  BoundedRun run = RunBounded({"groff", "-man", "-ww", "-z", SourceDir() + "/miruka.1"},
                              EnvironmentWith({}), "");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  // Warnings alone need not change groff's exit code, so standard error must be empty too.
  EXPECT_EQ(run.errors, "");
}

TEST(PresentManual, NamesEveryOptionVariableAndExitCode) {
  std::string page = ReadFileBytes(SourceDir() + "/miruka.1");
  ASSERT_FALSE(page.empty());
  for (const char* option : {"m", "o", "c", "p", "s", "e", "v", "j", "f", "z", "i", "@"}) {
    // The page has to spell the option with an escaped minus and an argument n, as in ".BI \-m n".
    EXPECT_NE(page.find(std::string(".BI \\-") + option + " n"), std::string::npos) << option;
  }
  EXPECT_NE(page.find(".B \\-?"), std::string::npos);
  for (const char* variable : {"MIRUKA_SCREEN", "MIRUKA_SCREEN_SIZE", "MIRUKA_DISPLAY",
                               "MIRUKA_CONSOLE"}) {
    // The line feed ends the name, so MIRUKA_SCREEN_SIZE cannot pass for MIRUKA_SCREEN.
    EXPECT_NE(page.find(std::string(".B ") + variable + "\n"), std::string::npos) << variable;
  }
  std::size_t exit_status = page.find(".SH EXIT STATUS");
  ASSERT_NE(exit_status, std::string::npos);
  for (const char* code : {"0", "1", "2", "3", "4"}) {
    // Searching from the heading on keeps an earlier entry tagged with the same digit from
    // counting.
    EXPECT_NE(page.find(std::string(".TP\n.B ") + code + "\n", exit_status), std::string::npos)
        << code;
  }
}

}  // namespace
