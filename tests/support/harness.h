// Running the viewer, or a piece of it, in-process with everything it prints
// and the code it ends with captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/fault.h"
#include "stream/jpeg_input.h"

struct ViewerRun {
  std::string output;  // standard output bytes (Shift-JIS)
  int exit_code;       // -1 when the body returned without a fault or exit
  bool restores_text_screen = false;  // the fault asked for RestoreTextScreen
};

// Runs `body` with the platform reset: console captured, ExitProcess turned
// into a return, `keys` supplied to the key reads. The records the body
// works on are the test's own, left as the body left them.
ViewerRun RunCaptured(const std::function<void()>& body, const std::string& keys = "");

// The same for a stage that may fail: a fault it returns is printed as the
// driver prints it (PrintFault), and its exit code and whether it restores
// the text screen are reported.
ViewerRun RunStage(const std::function<Status()>& body, const std::string& keys = "");

// The whole viewer, argv = {"miruka", args...}.
ViewerRun RunViewerInProcess(const std::vector<std::string>& args, const std::string& keys = "");

// The Shift-JIS (code page 932) bytes of a UTF-8 text: expected messages are
// typed in UTF-8 in the tests and converted independently of the catalogue.
std::string Sjis(const std::string& utf8);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// Opens `path` as the JPEG input of `buffer`, with the buffer empty, as the
// driver does before a pass. The file stays open until CloseInput.
void OpenAsInput(ReadBuffer& buffer, const std::string& path);
void CloseInput(ReadBuffer& buffer);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_value_;
  bool had_value_;
};

// The result of running a program: its standard output and exit status.
struct ToolRun {
  std::string output;
  int exit_code;  // -1 when it did not exit normally
};

// Runs a program found on PATH (no shell) with `input` as standard input.
ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input = "",
                const std::vector<std::string>& extra_env = {});
